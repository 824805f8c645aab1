"""The bytes zopflipng makes of our PNG renderings with the colour type kept at 8-bit RGBA.

zopflipng has no flag for keeping the colour type: an sBIT chunk 8,8,8,8 is put right after IHDR,
kept with --keepchunks=sBIT, and its 16 bytes are taken off the result. zopflipng takes seconds to
a minute per rendering and its result depends on the pixels alone, so each figure is kept in a
file of figures by the rendering's pixels (bench/zopfli-reference.json, kept in the repository)
and computed only for renderings not seen before.
"""

import hashlib
import json
import os
import struct
import subprocess
import tempfile
import threading
import zlib

SBIT_CHUNK = struct.pack(">I4s4sI", 4, b"sBIT", b"\x08" * 4, zlib.crc32(b"sBIT" + b"\x08" * 4))
IHDR_END = 8 + 25  # signature, then IHDR's length, type, 13 bytes of data and checksum


def pixels_digest(path):
    from PIL import Image

    with Image.open(path) as image:
        return hashlib.sha256(repr(image.size).encode() +
                              image.convert("RGBA").tobytes()).hexdigest()


def zopfli_size(path):
    with open(path, "rb") as f:
        png = f.read()
    with tempfile.TemporaryDirectory() as scratch:
        marked = os.path.join(scratch, "in.png")
        result = os.path.join(scratch, "out.png")
        with open(marked, "wb") as f:
            f.write(png[:IHDR_END] + SBIT_CHUNK + png[IHDR_END:])
        subprocess.run(["zopflipng", "-y", "--keepchunks=sBIT", marked, result], check=True,
                       capture_output=True)
        return os.path.getsize(result) - len(SBIT_CHUNK)


class ReferenceFigures:
    """The figures file, shared by the threads that compute figures. Each new figure is written
    at once, so that an interrupted run keeps what it computed."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.used = set()
        try:
            with open(path, encoding="utf-8") as f:
                self.sizes = json.load(f)
        except FileNotFoundError:
            self.sizes = {}

    def size_of(self, rendering):
        key = pixels_digest(rendering)
        with self.lock:
            self.used.add(key)
            if key in self.sizes:
                return self.sizes[key]
        size = zopfli_size(rendering)
        with self.lock:
            self.sizes[key] = size
            self.save()
        return size

    def keep_only_used(self):
        """Drops the figures of renderings the corpus no longer makes."""
        with self.lock:
            self.sizes = {key: size for key, size in self.sizes.items() if key in self.used}
            self.save()

    def save(self):
        """Writes the figures; called with the lock held."""
        with open(self.path + ".part", "w", encoding="utf-8") as f:
            json.dump(dict(sorted(self.sizes.items())), f, indent=0)
            f.write("\n")
        os.replace(self.path + ".part", self.path)
