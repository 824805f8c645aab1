#!/usr/bin/python3
"""The bytes zopflipng makes of the given PNG files with the colour type kept at 8-bit RGBA.

zopflipng has no flag for keeping the colour type: an sBIT chunk 8,8,8,8 is put right after IHDR,
kept with --keepchunks=sBIT, and its 16 bytes are taken off the result. Each figure is cached by the
rendering's pixels, so that it is computed once per rendering.

usage: zopfli_reference.py CACHE.json FILE...   (prints the total)
"""

import hashlib
import json
import os
import struct
import subprocess
import sys
import tempfile
import zlib

from PIL import Image

SBIT_CHUNK = struct.pack(">I4s4sI", 4, b"sBIT", b"\x08" * 4, zlib.crc32(b"sBIT" + b"\x08" * 4))
IHDR_END = 8 + 25  # signature, then IHDR's length, type, 13 bytes of data and checksum


def pixels_digest(path):
    with Image.open(path) as image:
        return hashlib.sha256(repr(image.size).encode() +
                              image.convert("RGBA").tobytes()).hexdigest()


def zopfli_size(path, scratch):
    with open(path, "rb") as f:
        png = f.read()
    marked = os.path.join(scratch, "in.png")
    result = os.path.join(scratch, "out.png")
    with open(marked, "wb") as f:
        f.write(png[:IHDR_END] + SBIT_CHUNK + png[IHDR_END:])
    if os.path.exists(result):
        os.remove(result)
    subprocess.run(["zopflipng", "-y", "--keepchunks=sBIT", marked, result], check=True,
                   capture_output=True)
    return os.path.getsize(result) - len(SBIT_CHUNK)


def main():
    cache_path, files = sys.argv[1], sys.argv[2:]
    cache = {}
    if os.path.exists(cache_path):
        with open(cache_path, encoding="utf-8") as f:
            cache = json.load(f)
    total = 0
    with tempfile.TemporaryDirectory() as scratch:
        for path in files:
            key = pixels_digest(path)
            if key not in cache:
                cache[key] = zopfli_size(path, scratch)
                with open(cache_path + ".part", "w", encoding="utf-8") as f:
                    json.dump(cache, f)
                os.replace(cache_path + ".part", cache_path)
            total += cache[key]
    print(total)


if __name__ == "__main__":
    main()
