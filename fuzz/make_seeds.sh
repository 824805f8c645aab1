#!/usr/bin/env bash
# Makes the seed corpus of every fuzz target under $1 (one folder per target). Everything is
# generated here, with the vips command-line tool and icotool: no sample file is stored.
set -euo pipefail
out=${1:?usage: make_seeds.sh <folder>}
rm -rf "$out"
mkdir -p "$out"/{fuzz_preset_file,fuzz_text_rules,fuzz_command_line,fuzz_decode,fuzz_ico_writer,fuzz_icns_writer}
mkdir -p "$out"/fuzz_source_readers
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seed() {  # seed <target> <name> <printf format> [args...]
    local target=$1 name=$2 format=$3
    shift 3
    # shellcheck disable=SC2059
    printf -- "$format" "$@" >"$out/$target/$name"
}

# ---- preset file ----
seed fuzz_preset_file first_start '{\n  "Application Pack": {\n    "description": "Compact desktop application icon set.",\n    "formats": [\n      "png",\n      "ico"\n    ],\n    "sizes": [\n      32,\n      48,\n      64\n    ]\n  }\n}'
seed fuzz_preset_file messy '{"Web Pack": {"sizes": [64, "32", 0, -16, 64, 48.9, true], "formats": ["SVG", "png", " ico", "gif"]}, "Zeta": {"description": 5}, "Alpha": {}, "n": 1}'
seed fuzz_preset_file escapes '{"\\u00e9t\\u00e9 \\ud83d\\ude00": {"description": "\\"q\\" \\\\ \\t", "formats": [], "sizes": [1e3, 1e400, 9999999999]}}'
seed fuzz_preset_file not_object '[{"sizes": [1]}]'
seed fuzz_preset_file truncated '{"My Kit": {"sizes": [16'
seed fuzz_preset_file nested '{"Deep": {"sizes": [[[[1]]]], "formats": {"png": 1}, "description": {"a": [null]}}}'
seed fuzz_preset_file duplicate '{"Kit": {"sizes": [1]}, "Other": {}, "Kit": {"sizes": [2]}}'
seed fuzz_preset_file hostile '{"Mine": {"sizes": [16, 1e999, -1e999, 123456789012345678901234567890123456789012345678901234567890e999]}, "x": 1e-999, "\\ud800": {"description": "\\udc00\\ud83d\\ude00"}, "d": [[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]}'
seed fuzz_preset_file nul_after '{"Kit": {"sizes": [16]}}\0'

# ---- text rules ----
seed fuzz_text_rules sizes '16, 32;48  64'
seed fuzz_text_rules signed '+32 016 -8 0'
seed fuzz_text_rules huge '99999999999999999999,1'
seed fuzz_text_rules colour '##00ff0080'
seed fuzz_text_rules transparent 'TRANSPARENT'
seed fuzz_text_rules name '  My Logo (final)!  '
seed fuzz_text_rules unicode '\xc3\xbcber-icon\xe2\x80\x83'
seed fuzz_text_rules edges '--..__a__b..--'

# ---- command line (arguments separated by NUL bytes) ----
seed fuzz_command_line preset 'logo.png\0-p\0Web Pack'
seed fuzz_command_line prefixes '--pre=Application Pack\0--si\0016,32\0--form\0png,ICO\0a.png'
seed fuzz_command_line naming '--naming\0sequence\0--name\0My App\0a.png\0b.png\0--flat\0--no-overwrite'
seed fuzz_command_line short '-oout\0-p=Web Pack\0--fit\0cover\0--background\0#ff0000\0x.gif'
seed fuzz_command_line separator '--\0-x\0--sizes'
seed fuzz_command_line help '-h'
seed fuzz_command_line usage '--naming\0Fixed\0--fit'

# ---- decoding: one byte for the suffix (index into the eleven, plus 11 for cover and 22 for
# stretch), then the file ----
vips black "$work/black.v" 13 7 --bands 4
vips linear "$work/black.v" "$work/rgba.png" "1 1 1 1" "200 40 90 180" --uchar
vips linear "$work/black.v" "$work/rgb.jpg" "1 1 1" "200 40 90" --uchar 2>/dev/null ||
    vips extract_band "$work/rgba.png" "$work/rgb.jpg" 0 --n 3
vips copy "$work/rgba.png" "$work/image.gif"
vips copy "$work/rgba.png" "$work/image.tif"
vips copy "$work/rgba.png" "$work/image.webp"
vips copy "$work/rgba.png" "$work/grey.png[bitdepth=1]" 2>/dev/null || true
vips magicksave "$work/rgba.png" "$work/image.bmp" --format bmp
vips resize "$work/rgba.png" "$work/square.png" 1 --vscale 1.857
icotool -c -o "$work/image.ico" "$work/square.png"
decode_seed() {  # decode_seed <index> <file>
    { printf "\\x$(printf %02x "$1")"; cat "$2"; } >"$out/fuzz_decode/$(basename "$2")"
}
decode_seed 0 "$work/image.bmp"
decode_seed 1 "$work/image.gif"
decode_seed 2 "$work/image.ico"
decode_seed 14 "$work/rgb.jpg"      # .jpeg, cover
decode_seed 5 "$work/rgba.png"
decode_seed 31 "$work/image.tif"    # .tiff, stretch
decode_seed 10 "$work/image.webp"
[ -f "$work/grey.png" ] && decode_seed 16 "$work/grey.png"
# SVG documents (6 is .svg, 7 .svgz): the shapes, paint servers, references, filters and units
# librsvg takes different paths for, and the document kinds it refuses.
svg_open='<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"'
svg_seed() {  # svg_seed <index> <name> <text>
    printf '%s' "$3" >"$work/$2"
    decode_seed "$1" "$work/$2"
}
svg_seed 6 logo.svg "<?xml version=\"1.0\"?>$svg_open viewBox=\"0 0 48 48\"><defs><radialGradient id=\"g\"><stop offset=\"0\" stop-color=\"#7fd4ff\"/><stop offset=\"1\" stop-color=\"#1a3c8f\"/></radialGradient></defs><circle cx=\"24\" cy=\"24\" r=\"20\" fill=\"url(#g)\"/><path d=\"M10 38 L38 10\" stroke=\"#fff\" stroke-width=\"1.5\"/></svg>"
svg_seed 17 sized.svg "$svg_open width=\"20mm\" height=\"10mm\" preserveAspectRatio=\"xMidYMid slice\" viewBox=\"0 0 4 4\"><rect width=\"4\" height=\"4\" fill=\"red\" transform=\"rotate(30 2 2)\"/></svg>"
svg_seed 28 uses.svg "$svg_open width=\"32\" height=\"16\"><defs><symbol id=\"s\"><polygon points=\"0,0 8,0 4,8\"/></symbol><g id=\"u\"><use href=\"#s\"/><use href=\"#s\" x=\"8\"/></g></defs><use xlink:href=\"#u\"/><use href=\"#u\" y=\"8\"/><text x=\"2\" y=\"14\" font-size=\"6\">Ab</text></svg>"
svg_seed 6 filters.svg "$svg_open width=\"40\" height=\"40\"><filter id=\"f\" x=\"-1\" y=\"-1\" width=\"3\" height=\"3\"><feGaussianBlur stdDeviation=\"3\"/><feMorphology radius=\"2\"/></filter><clipPath id=\"c\"><circle cx=\"20\" cy=\"20\" r=\"15\"/></clipPath><pattern id=\"p\" width=\"4\" height=\"4\" patternUnits=\"userSpaceOnUse\"><rect width=\"2\" height=\"2\"/></pattern><rect width=\"40\" height=\"40\" fill=\"url(#p)\" filter=\"url(#f)\" clip-path=\"url(#c)\"/></svg>"
svg_seed 6 image.svg "$svg_open viewBox=\"0 0 8 8\"><image width=\"8\" height=\"8\" href=\"data:image/png;base64,$(base64 -w0 "$work/rgba.png")\"/><image href=\"beside.png\" width=\"8\" height=\"8\"/></svg>"
svg_seed 6 entities.svg "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]>$svg_open width=\"9\" height=\"9\"><text y=\"8\">&b;</text></svg>"
svg_seed 6 percent.svg "$svg_open width=\"100%\" height=\"50%\" viewBox=\"-4 -4 8 4\"><ellipse rx=\"4\" ry=\"2\" fill-opacity=\"0.5\"/></svg>"
gzip -9 -c "$work/logo.svg" >"$work/logo.svgz"
decode_seed 18 "$work/logo.svgz"    # .svgz, cover

# ---- icon files: bytes that steer the renderings, plus icon files for the reader ----
seed fuzz_ico_writer one_small '\x00\x01\x11\x22\x33\x44'
seed fuzz_ico_writer three '\x02\x02\x0f\x05\x00\x40\x80\xc0\xff\x10\x20'
seed fuzz_ico_writer big '\x01\x00\x02\x05\x1f\x7f\xfe'
cp "$work/image.ico" "$out/fuzz_ico_writer/icotool.ico"
# The first byte picks 16 to 128 pixel sizes by bits, the second one of 256, 512 or 1024.
seed fuzz_icns_writer small_pair '\x30\x00\x11\x22\x33\x44'
seed fuzz_icns_writer every_small '\xf0\x07\x00\x40\x80\xc0\xff'
seed fuzz_icns_writer with_256 '\x10\x01\x7f\x7f\x01\x02'

# ---- own readers: one byte for the reader (0 BMP, 1 icon, 2 GIF, 3 PNG, 4 TIFF, 5 WebP, 6 JPEG),
# then the file ----
reader_seed() {  # reader_seed <index> <file> <name>
    { printf "\\x$(printf %02x "$1")"; cat "$2"; } >"$out/fuzz_source_readers/$3"
}
reader_seed 0 "$work/image.bmp" image.bmp
reader_seed 1 "$work/image.ico" icotool.ico
reader_seed 2 "$work/image.gif" image.gif
reader_seed 3 "$work/rgba.png" rgba.png
reader_seed 4 "$work/image.tif" image.tif
reader_seed 5 "$work/image.webp" image.webp
reader_seed 6 "$work/rgb.jpg" rgb.jpg
vips copy "$work/rgb.jpg" "$work/progressive.jpg[interlace]" 2>/dev/null &&
    reader_seed 6 "$work/progressive.jpg" progressive.jpg
# A 4x2 run-length BMP of two colours: a run, a literal run of three and a run, end of bitmap.
seed fuzz_source_readers rle8.bmp '\x00BM\x4c\0\0\0\0\0\0\0\x3e\0\0\0\x28\0\0\0\x04\0\0\0\x02\0\0\0\x01\0\x08\0\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x02\0\0\0\0\0\0\0\0\0\xff\0\xff\0\0\0\x04\x01\0\0\0\x03\0\x01\0\0\x01\x01\0\x01'
