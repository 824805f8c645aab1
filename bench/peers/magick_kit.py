#!/usr/bin/python3
"""The icon kit with ImageMagick 6 doing all the image work: one `convert` per source renders every
size with the Lanczos filter and writes each PNG at maximum compression (level 9, adaptive
filtering, always 8-bit RGBA), a second one writes the ICO from the largest icon-sized rendering.
This script only wraps the PNGs into SVG documents.

usage: magick_kit.py --sizes 32,64 --fit contain|cover --naming fixed|source -o OUT SOURCE...
"""

import argparse
import base64
import os
import subprocess

from kit_common import ico_sizes, kit_name, svg_document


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
        png = {s: os.path.join(args.output, "PNG", f"{base}_{s}x{s}.png") for s in sizes}
        # A transparent background is set before the source is read, where it counts for SVG.
        command = ["convert", "-background", "none", path + "[0]", "-auto-orient", "-alpha", "on", "-filter", "Lanczos",
                   "-background", "none", "-gravity", "center", "-quality", "95"]
        for size in sizes:
            geometry = f"{size}x{size}^" if args.fit == "cover" else f"{size}x{size}"
            command += ["(", "+clone", "-resize", geometry, "-extent", f"{size}x{size}",
                        "-write", "PNG32:" + png[size], "+delete", ")"]
        command += ["null:"]
        subprocess.run(command, check=True)
        small = ico_sizes(sizes)
        if small:
            entries = ",".join(str(s) for s in sorted(set(small), reverse=True))
            subprocess.run(["convert", png[max(small)], "-define", f"icon:auto-resize={entries}",
                            os.path.join(args.output, "ICO", f"{base}.ico")], check=True)
        for size in sizes:
            name = f"{base}_{size}x{size}"
            with open(png[size], "rb") as f:
                payload = base64.b64encode(f.read()).decode("ascii")
            with open(os.path.join(args.output, "SVG", name + ".svg"), "w", encoding="utf-8") as f:
                f.write(svg_document(name, size, payload))


if __name__ == "__main__":
    main()
