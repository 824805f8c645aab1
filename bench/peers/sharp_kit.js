#!/usr/bin/env node
// The icon kit with sharp, the way its users write it at their best: the source read once, every
// size rendered from a clone of it and encoded concurrently (Lanczos, PNG at maximum compression
// with adaptive filtering), an SVG wrapper around each PNG, and one ICO per source holding PNG
// entries scaled from the largest icon size.
//
// usage: sharp_kit.js --sizes 32,64 --fit contain|cover --naming fixed|source -o OUT SOURCE...
'use strict';

const fs = require('fs');
const path = require('path');
const sharp = require('sharp');

function parseArgs(argv) {
  const args = { fit: 'contain', naming: 'fixed', sources: [] };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--sizes') args.sizes = argv[++i].split(',').map(Number);
    else if (arg === '--fit') args.fit = argv[++i];
    else if (arg === '--naming') args.naming = argv[++i];
    else if (arg === '-o' || arg === '--output') args.output = argv[++i];
    else args.sources.push(arg);
  }
  return args;
}

function kitName(source, naming) {
  return naming === 'source' ? path.parse(source).name : 'icon';
}

function svgDocument(title, size, png) {
  const uri = 'data:image/png;base64,' + png.toString('base64');
  return '<?xml version="1.0" encoding="UTF-8"?>\n' +
    `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"` +
    ` width="${size}" height="${size}" viewBox="0 0 ${size} ${size}" role="img"` +
    ` aria-labelledby="title">\n` +
    `  <title id="title">${title}</title>\n` +
    `  <image width="${size}" height="${size}" href="${uri}" xlink:href="${uri}"/>\n` +
    '</svg>\n';
}

// An ICO file whose entries are PNG images.
function icoFile(entries) {
  const header = Buffer.alloc(6 + 16 * entries.length);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2);
  header.writeUInt16LE(entries.length, 4);
  let offset = header.length;
  entries.forEach(({ size, png }, i) => {
    const at = 6 + 16 * i;
    header.writeUInt8(size >= 256 ? 0 : size, at);
    header.writeUInt8(size >= 256 ? 0 : size, at + 1);
    header.writeUInt16LE(1, at + 4);
    header.writeUInt16LE(32, at + 6);
    header.writeUInt32LE(png.length, at + 8);
    header.writeUInt32LE(offset, at + 12);
    offset += png.length;
  });
  return Buffer.concat([header, ...entries.map((e) => e.png)]);
}

function pngOptions() {
  return { compressionLevel: 9, adaptiveFiltering: true, force: true };
}

// `source` is the sharp instance of the decoded file; each size works on a clone of it, so that the
// file is read once for all sizes.
async function render(source, size, fit) {
  return source
    .clone()
    .rotate()
    .ensureAlpha()
    .resize(size, size, {
      fit: fit === 'cover' ? 'cover' : 'contain',
      kernel: 'lanczos3',
      background: { r: 0, g: 0, b: 0, alpha: 0 },
    })
    .png(pngOptions())
    .toBuffer();
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  for (const folder of ['PNG', 'ICO', 'SVG']) {
    fs.mkdirSync(path.join(args.output, folder), { recursive: true });
  }
  for (const source of args.sources) {
    const base = kitName(source, args.naming);
    const input = sharp(fs.readFileSync(source));
    const pngs = await Promise.all(args.sizes.map((size) => render(input, size, args.fit)));
    args.sizes.forEach((size, i) => {
      fs.writeFileSync(path.join(args.output, 'PNG', `${base}_${size}x${size}.png`), pngs[i]);
    });
    const small = args.sizes.filter((s) => s <= 256);
    if (small.length > 0) {
      const master = pngs[args.sizes.indexOf(Math.max(...small))];
      const entries = await Promise.all(small.map(async (size) => ({
        size,
        png: await sharp(master).resize(size, size, { kernel: 'lanczos3' }).png(pngOptions()).toBuffer(),
      })));
      fs.writeFileSync(path.join(args.output, 'ICO', `${base}.ico`), icoFile(entries));
    }
    args.sizes.forEach((size, i) => {
      const name = `${base}_${size}x${size}`;
      fs.writeFileSync(path.join(args.output, 'SVG', `${name}.svg`), svgDocument(name, size, pngs[i]));
    });
  }
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
