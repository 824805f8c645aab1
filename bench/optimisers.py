"""The PNG optimisers of the benchmark (zopflipng, optipng) and the files that keep their figures.

Every optimiser keeps the colour type, 8-bit RGBA, as every tool of the benchmark writes it: optipng
with -nx (no reductions); zopflipng, which has no flag for it, by an sBIT chunk 8,8,8,8 put right
after IHDR, kept with --keepchunks=sBIT and its 16 bytes taken off the result. An optimiser's result
depends on the pixels alone and takes seconds to minutes per rendering, so each figure is kept in a
file of figures by the rendering's pixels (bench/references/, in the repository) and computed only
for renderings not seen before.
"""

import hashlib
import json
import os
import shutil
import struct
import subprocess
import tempfile
import threading
import time
import zlib

SBIT_CHUNK = struct.pack(">I4s4sI", 4, b"sBIT", b"\x08" * 4, zlib.crc32(b"sBIT" + b"\x08" * 4))
IHDR_END = 8 + 25  # signature, then IHDR's length, type, 13 bytes of data and checksum


def installed(program):
    return shutil.which(program) is not None


def pixels_digest(path):
    from PIL import Image

    with Image.open(path) as image:
        return hashlib.sha256(repr(image.size).encode() +
                              image.convert("RGBA").tobytes()).hexdigest()


def processor_seconds(command):
    """Runs the command to its end; its user and system time in seconds."""
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{command[0]} failed on {command[-1]}: {error.strip()}")
    return usage.ru_utime + usage.ru_stime


def zopflipng(path):
    """zopflipng's bytes for the PNG file, colour type kept, and its processor seconds."""
    with open(path, "rb") as f:
        png = f.read()
    with tempfile.TemporaryDirectory() as scratch:
        marked = os.path.join(scratch, "in.png")
        result = os.path.join(scratch, "out.png")
        with open(marked, "wb") as f:
            f.write(png[:IHDR_END] + SBIT_CHUNK + png[IHDR_END:])
        seconds = processor_seconds(["zopflipng", "-y", "--keepchunks=sBIT", marked, result])
        return os.path.getsize(result) - len(SBIT_CHUNK), seconds


def optipng(level, own_encoding=False):
    """The optimiser `optipng -o LEVEL` without reductions: bytes and processor seconds. optipng
    keeps the file as it is when its own encoding comes out larger; `own_encoding` asks for its own
    encoding all the same (-force), to compare encoders."""
    def optimise(path):
        with tempfile.TemporaryDirectory() as scratch:
            result = os.path.join(scratch, "out.png")
            force = ["-force"] if own_encoding else []
            seconds = processor_seconds(["optipng", "-quiet", f"-o{level}", "-nx", *force,
                                         "-out", result, path])
            return os.path.getsize(result), seconds
    return optimise


class FiguresFile:
    """One optimiser's figures by rendering pixels, shared by the threads that compute them. Each new
    figure is written at once, so that an interrupted run keeps what it computed. `keep_seconds`
    stores [bytes, processor seconds] (the time of a pipeline), otherwise only the bytes."""

    def __init__(self, path, optimise, keep_seconds):
        self.path = path
        self.optimise = optimise
        self.keep_seconds = keep_seconds
        self.lock = threading.Lock()
        self.used = set()
        self.computed = 0  # figures not kept before, and the wall seconds they took
        self.computing_seconds = 0.0
        try:
            with open(path, encoding="utf-8") as f:
                self.figures = json.load(f)
        except FileNotFoundError:
            self.figures = {}

    def figure_of(self, rendering):
        """The kept figure of the rendering's pixels, computed now if there is none."""
        key = pixels_digest(rendering)
        with self.lock:
            self.used.add(key)
            if key in self.figures:
                return self.figures[key]
        started = time.perf_counter()
        size, seconds = self.optimise(rendering)
        figure = [size, round(seconds, 3)] if self.keep_seconds else size
        with self.lock:
            self.figures[key] = figure
            self.computed += 1
            self.computing_seconds += time.perf_counter() - started
            self.save()
        return figure

    def keep_only_used(self):
        """Drops the figures of renderings the corpus no longer makes."""
        with self.lock:
            self.figures = {key: f for key, f in self.figures.items() if key in self.used}
            self.save()

    def save(self):
        """Writes the figures; called with the lock held."""
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        lines = [f"{json.dumps(key)}: {json.dumps(figure)}"
                 for key, figure in sorted(self.figures.items())]
        with open(self.path + ".part", "w", encoding="utf-8") as f:
            f.write("{\n" + ",\n".join(lines) + "\n}\n")
        os.replace(self.path + ".part", self.path)
