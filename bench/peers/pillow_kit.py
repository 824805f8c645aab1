#!/usr/bin/python3
"""The icon kit as a Pillow user would write it: Lanczos renderings, PNG at maximum compression,
an SVG wrapper around each PNG and one ICO per source.

usage: pillow_kit.py --sizes 32,64 --fit contain|cover --naming fixed|source -o OUT SOURCE...
"""

import argparse
import base64
import io
import os

from PIL import Image

from kit_common import ico_sizes, kit_name, svg_document


def render(source, size, fit):
    if fit == "cover":
        side = min(source.width, source.height)
        left = (source.width - side) // 2
        top = (source.height - side) // 2
        return source.resize((size, size), Image.LANCZOS, box=(left, top, left + side, top + side))
    longer = max(source.width, source.height)
    width = max(1, round(source.width * size / longer))
    height = max(1, round(source.height * size / longer))
    fitted = source.resize((width, height), Image.LANCZOS)
    canvas = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    canvas.alpha_composite(fitted, ((size - width) // 2, (size - height) // 2))
    return canvas


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", required=True)
    parser.add_argument("--fit", default="contain")
    parser.add_argument("--naming", default="fixed")
    parser.add_argument("-o", "--output", required=True)
    parser.add_argument("sources", nargs="+")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    for folder in ("PNG", "ICO", "SVG"):
        os.makedirs(os.path.join(args.output, folder), exist_ok=True)
    for path in args.sources:
        base = kit_name(path, args.naming)
        with Image.open(path) as opened:
            source = opened.convert("RGBA")
        renderings = {size: render(source, size, args.fit) for size in sizes}
        encoded = {}
        for size, image in renderings.items():
            buffer = io.BytesIO()
            image.save(buffer, "PNG", optimize=True)
            encoded[size] = buffer.getvalue()
            with open(os.path.join(args.output, "PNG", f"{base}_{size}x{size}.png"), "wb") as f:
                f.write(encoded[size])
        small = ico_sizes(sizes)
        if small:
            master = renderings[max(small)]
            master.save(os.path.join(args.output, "ICO", f"{base}.ico"),
                        sizes=[(s, s) for s in small])
        for size, png in encoded.items():
            name = f"{base}_{size}x{size}"
            with open(os.path.join(args.output, "SVG", name + ".svg"), "w", encoding="utf-8") as f:
                f.write(svg_document(name, size, base64.b64encode(png).decode("ascii")))


if __name__ == "__main__":
    main()
