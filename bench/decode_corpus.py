#!/usr/bin/env python3
"""Runs the built program on every picture of one format that a set of Debian packages ships
(wallpapers, backgrounds, pictures in documentation), to show that a decoding rule refuses no real
file. Installs the packages itself. Not part of the tests: run it by hand after changing a rule.

    bench/decode_corpus.py PROGRAM [--format jpeg] [--package NAME ...] [-- PROGRAM OPTIONS...]

Prints every file the program refused with its error line, then the counts. Exits 1 when any
file was refused. Files are recognised by their content, whatever their name.
"""

import argparse
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Packages rich in real photographs and drawings from many encoders and cameras.
PACKAGES = [
    "plasma-workspace-wallpapers",  # KDE wallpapers, some progressive
    "mate-backgrounds",
    "ukui-wallpapers",
    "lomiri-wallpapers",
    "gnome-backgrounds",
    "kdegames-mahjongg-data-kf5",  # game backgrounds
    "imagemagick-6-doc",  # pictures in documentation
]

MAGIC = {
    "jpeg": [b"\xff\xd8\xff"],
    "png": [b"\x89PNG\r\n\x1a\n"],
    "gif": [b"GIF87a", b"GIF89a"],
    "tiff": [b"II*\0", b"MM\0*"],
    "webp": [b"RIFF"],
}


def install(packages):
    subprocess.run([os.path.join(ROOT, "scripts", "install-deps.sh"), *packages], check=True)


def files_of(packages, kind):
    """Every regular file of the packages whose content starts like `kind`, once each."""
    found = {}
    for package in packages:
        listing = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True,
                                 check=True).stdout.split("\n")
        for path in listing:
            if not os.path.isfile(path) or os.path.islink(path):
                continue
            with open(path, "rb") as file:
                head = file.read(12)
            if any(head.startswith(magic) for magic in MAGIC[kind]) and (
                    kind != "webp" or head[8:12] == b"WEBP"):
                found.setdefault(os.path.realpath(path), package)
    return sorted(found.items())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", help="the built brimvane program")
    parser.add_argument("--format", default="jpeg", choices=sorted(MAGIC))
    parser.add_argument("--package", action="append", help="a package to take files from "
                        "(repeatable; the default is a set of wallpaper and documentation packages)")
    parser.add_argument("options", nargs="*", help="options for the program after --")
    args = parser.parse_args()
    packages = args.package or PACKAGES
    program = os.path.abspath(args.program)
    options = args.options or ["--sizes", "16", "--formats", "png"]

    install(packages)
    files = files_of(packages, args.format)
    refused = 0
    per_package = {}
    with tempfile.TemporaryDirectory() as out:
        for path, package in files:
            run = subprocess.run([program, path, "-o", out, *options], capture_output=True,
                                 text=True)
            counts = per_package.setdefault(package, [0, 0])
            counts[0] += 1
            if run.returncode != 0:
                refused += 1
                counts[1] += 1
                print(f"refused: {path}: {run.stderr.strip()}")
    for package, (seen, failed) in sorted(per_package.items()):
        print(f"{package}: {seen} files, {failed} refused")
    print(f"{args.format}: {len(files)} files from {len(per_package)} packages, "
          f"{len(files) - refused} converted, {refused} refused")
    return 1 if refused else 0


if __name__ == "__main__":
    sys.exit(main())
