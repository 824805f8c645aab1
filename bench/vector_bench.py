#!/usr/bin/python3
"""Vector sources: whole kits from real SVG files of Debian packages, each size drawn from the vector.

The corpus is 32 SVGs: scalable app icons of papirus-icon-theme, breeze-icon-theme and
elementary-icon-theme, and the logos and a wallpaper of desktop-base. For each, with the Full
Development Pack and the Web Pack sizes, it times Brimvane given the SVG, Brimvane given a PNG of
the largest size (drawn beforehand by rsvg-convert, not timed: what a user without SVG input does),
sharp given the SVG and ImageMagick given the SVG, alternating the tools within each round. It
measures wall time, peak memory and PNG bytes (medians over the rounds), the fidelity of the 16, 32
and 48 pixel renderings as the mean difference from `rsvg-convert -w N -h N` at that exact size (in
levels of 0 to 255, over the premultiplied RGBA channels of every pixel), and zopflipng's bytes on
our own Web Pack renderings (kept by pixels in bench/references/vector-ours-zopflipng.json).
Writes bench/VECTOR_RESULTS.md.

Run through `make bench` (after bench.py) or alone: options --rounds N (default 3), --cpus LIST
(pin every timed command, e.g. 10,11), --limit N (the first N inputs), --no-zopfli, --brimvane PATH
(default build/brimvane), --reuse-timing (the last run's timings, with fidelity and bytes
measured again).
"""

import argparse
import concurrent.futures
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import optimisers

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
WORK = os.path.join(BENCH, "work", "vector")
PEERS = os.path.join(BENCH, "peers")
BRIMVANE = os.path.join(ROOT, "build", "brimvane")
RESULTS = os.path.join(BENCH, "VECTOR_RESULTS.md")
ZOPFLI_FIGURES = os.path.join(BENCH, "references", "vector-ours-zopflipng.json")

PACKS = {"full": ("Full Development Pack", [32, 64, 128, 256, 512, 800, 1024]),
         "web": ("Web Pack", [32, 48, 64, 128, 256, 512])}
FIDELITY_SIZES = [16, 32, 48]

# (set name, folder, how many, spread over the folder's sorted regular files)
ICON_FOLDERS = [
    ("papirus", "/usr/share/icons/Papirus/64x64/apps", 12),
    ("breeze", "/usr/share/icons/breeze/apps/48", 8),
    ("elementary", "/usr/share/icons/elementary/apps/128", 8),
]
DESKTOP_BASE = [
    "/usr/share/desktop-base/debian-logos/logo.svg",
    "/usr/share/desktop-base/debian-logos/logo-text.svg",
    "/usr/share/desktop-base/debian-logos/logo-text-version.svg",
    "/usr/share/desktop-base/emerald-theme/wallpaper/contents/images/1920x1080.svg",
]
TOOLS = ["brimvane", "brimvane-png", "sharp", "magick"]
TOOL_NAMES = {"brimvane": "Brimvane (SVG)", "brimvane-png": "Brimvane (PNG of the largest size)",
              "sharp": "sharp (SVG)", "magick": "ImageMagick 6 (SVG)"}
CPUS = None


def corpus():
    """(name, path) of every input, copied into the work folder, in a fixed order."""
    picked = []
    for name, folder, count in ICON_FOLDERS:
        files = sorted(f for f in os.listdir(folder) if f.endswith(".svg")
                       and not os.path.islink(os.path.join(folder, f)))
        step = max(1, len(files) // count)
        picked += [(f"{name}_{f[:-4]}", os.path.join(folder, f)) for f in files[::step][:count]]
    picked += [("desktop-base_" + ("wallpaper" if "wallpaper" in p else os.path.basename(p)[:-4]), p)
               for p in DESKTOP_BASE]
    inputs = os.path.join(WORK, "inputs")
    os.makedirs(inputs, exist_ok=True)
    copied = []
    for name, path in picked:
        target = os.path.join(inputs, name + ".svg")
        if not os.path.exists(target):
            shutil.copyfile(path, target)
        copied.append((name, target))
    return copied


def pinned(command):
    return ["taskset", "-c", CPUS, *command] if CPUS else command


def run_once(command):
    """Wall seconds and peak resident memory (MiB) of the command and what it waited for."""
    start = time.perf_counter()
    process = subprocess.Popen(pinned(command), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{command[0]} failed: {error.strip()}")
    return wall, usage.ru_maxrss / 1024.0


def largest_png(svg, size):
    """A PNG of `size` pixels on its longer side, drawn by rsvg-convert (the aspect kept)."""
    png = os.path.join(WORK, "largest", f"{os.path.basename(svg)[:-4]}_{size}.png")
    if not os.path.exists(png):
        os.makedirs(os.path.dirname(png), exist_ok=True)
        subprocess.run(["rsvg-convert", "-a", "-w", str(size), "-h", str(size), svg, "-o", png],
                       check=True)
    return png


def command_for(tool, svg, sizes, out):
    text = ",".join(str(s) for s in sizes)
    if tool == "brimvane":
        return [BRIMVANE, svg, "--sizes", text, "-o", out]
    if tool == "brimvane-png":
        return [BRIMVANE, largest_png(svg, max(sizes)), "--sizes", text, "-o", out]
    common = ["--sizes", text, "--fit", "contain", "--naming", "fixed", "-o", out, svg]
    if tool == "sharp":
        return ["node", os.path.join(PEERS, "sharp_kit.js"), *common]
    return ["/usr/bin/python3", os.path.join(PEERS, "magick_kit.py"), *common]


def png_files(out):
    folder = os.path.join(out, "PNG")
    return [os.path.join(folder, f) for f in sorted(os.listdir(folder))]


def timed(inputs, tools, rounds):
    """figures[name][pack][tool] = {"wall", "memory", "bytes"}: medians over the rounds."""
    samples = {}
    for round_index in range(rounds):
        for name, svg in inputs:
            for pack, (_, sizes) in PACKS.items():
                order = tools[round_index % len(tools):] + tools[:round_index % len(tools)]
                for tool in order:
                    out = os.path.join(WORK, "out", name, pack, tool)
                    shutil.rmtree(out, ignore_errors=True)
                    wall, memory = run_once(command_for(tool, svg, sizes, out))
                    entry = samples.setdefault(name, {}).setdefault(pack, {}).setdefault(
                        tool, {"wall": [], "memory": [], "bytes": 0})
                    entry["wall"].append(wall)
                    entry["memory"].append(memory)
                    entry["bytes"] = sum(os.path.getsize(p) for p in png_files(out))
        print(f"round {round_index + 1} of {rounds} done", file=sys.stderr)
    for packs in samples.values():
        for tools_of in packs.values():
            for entry in tools_of.values():
                entry["wall"] = statistics.median(entry["wall"])
                entry["memory"] = statistics.median(entry["memory"])
    return samples


def premultiplied(path, size):
    from PIL import Image

    with Image.open(path) as image:
        rgba = image.convert("RGBA")
    if rgba.size != (size, size):
        raise RuntimeError(f"{path} is {rgba.size}, not {size}x{size}")
    data = rgba.tobytes()
    values = []
    for i in range(0, len(data), 4):
        alpha = data[i + 3]
        values += [data[i] * alpha / 255, data[i + 1] * alpha / 255, data[i + 2] * alpha / 255,
                   alpha]
    return values


def contained(width, height, size):
    """The picture's sides in a square of `size`, rounded as a kit rounds them."""
    longer = max(width, height)
    return (max(1, (2 * width * size + longer) // (2 * longer)),
            max(1, (2 * height * size + longer) // (2 * longer)))


def reference(svg, size, scratch):
    """rsvg-convert's drawing at `size`: `-w N -h N` for a square document; for any other, drawn
    at the sides a kit gives it (-w W -h H) and centred on the transparent square."""
    from PIL import Image

    natural = os.path.join(scratch, "natural.png")
    subprocess.run(["rsvg-convert", svg, "-o", natural], check=True)
    with Image.open(natural) as image:
        width, height = contained(*image.size, size)
    drawn = os.path.join(scratch, f"reference_{size}.png")
    subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), svg, "-o", drawn],
                   check=True)
    with Image.open(drawn) as image:
        picture = image.convert("RGBA")
    if picture.size != (size, size):
        square = Image.new("RGBA", (size, size), (0, 0, 0, 0))
        square.paste(picture, ((size - width) // 2, (size - height) // 2))
        picture = square
    placed = os.path.join(scratch, f"placed_{size}.png")
    picture.save(placed)
    return placed


def fidelity(inputs, tools):
    """differences[name][tool][size]: mean difference from the reference at that size."""
    differences = {}
    with tempfile.TemporaryDirectory() as scratch:
        for name, svg in inputs:
            references = {s: premultiplied(reference(svg, s, scratch), s) for s in FIDELITY_SIZES}
            for tool in tools:
                out = os.path.join(scratch, tool)
                shutil.rmtree(out, ignore_errors=True)
                subprocess.run(command_for(tool, svg, FIDELITY_SIZES, out), check=True,
                               stdout=subprocess.DEVNULL)
                for size in FIDELITY_SIZES:
                    ours = premultiplied(os.path.join(out, "PNG", f"icon_{size}x{size}.png"), size)
                    mean = sum(abs(a - b) for a, b in zip(ours, references[size])) / len(ours)
                    differences.setdefault(name, {}).setdefault(tool, {})[size] = mean
    return differences


def zopfli_ratios(inputs):
    """ratio[name]: our Web Pack PNG bytes over zopflipng's bytes for the same pixels."""
    figures = optimisers.FiguresFile(ZOPFLI_FIGURES, optimisers.zopflipng, keep_seconds=False)
    ratios = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        for name, _ in inputs:
            files = png_files(os.path.join(WORK, "out", name, "web", "brimvane"))
            ours = sum(os.path.getsize(p) for p in files)
            theirs = sum(pool.map(figures.figure_of, files))
            ratios[name] = ours / theirs
    return ratios


# ---- the report --------------------------------------------------------------------------------

def fmt(value, digits=3):
    return "–" if value is None else f"{value:.{digits}f}"


def ratio_line(values):
    return f"median {fmt(statistics.median(values))}, max {fmt(max(values))}"


def report(inputs, timing, differences, zopfli, rounds):
    names = [name for name, _ in inputs]
    tools = [t for t in TOOLS if t in next(iter(timing.values()))["full"]]
    lines = ["# Vector sources: benchmark results", "",
             f"{len(names)} SVG files from Debian packages (papirus-icon-theme, breeze-icon-theme, "
             "elementary-icon-theme, desktop-base); written by `bench/vector_bench.py`, "
             f"medians of {rounds} rounds"
             + (f", every timed command pinned to CPUs {CPUS}" if CPUS else "") + ".", "",
             "## Goals", ""]
    # Fidelity.
    lines += ["Fidelity: mean difference from `rsvg-convert` at that exact size, levels of 255 "
              "(premultiplied RGBA), mean and worst over the corpus. Goal: ours < 0.5.", "",
              "| tool | 16 px mean | 16 px worst | 32 px mean | 32 px worst | 48 px mean | 48 px worst |",
              "|---|---|---|---|---|---|---|"]
    for tool in [t for t in tools if t in next(iter(differences.values()))]:
        row = [TOOL_NAMES[tool]]
        for size in FIDELITY_SIZES:
            values = [differences[n][tool][size] for n in names]
            row += [fmt(statistics.mean(values)), fmt(max(values))]
        lines.append("| " + " | ".join(row) + " |")
    lines.append("")
    # Speed, memory, bytes.
    lines += ["| pack | figure | result | goal |", "|---|---|---|---|"]
    for pack, (title, _) in PACKS.items():
        def ratios(tool, key, of=timing, base="brimvane"):
            return [of[n][pack][tool][key] / of[n][pack][base][key] for n in names]
        vector_cost = [timing[n][pack]["brimvane"]["wall"] / timing[n][pack]["brimvane-png"]["wall"]
                       for n in names]
        within = sum(1 for r in vector_cost if r <= 1.10)
        missed = ", ".join(n for n, r in zip(names, vector_cost) if r > 1.10)
        lines.append(f"| {title} | wall time, SVG / PNG of the largest size | "
                     f"{ratio_line(vector_cost)}; ≤ 1.10 on {within} of {len(names)}"
                     + (f" (not: {missed})" if missed else "") + " | ≤ 1.10 |")
        own_memory = [timing[n][pack]["brimvane"]["memory"] /
                      timing[n][pack]["brimvane-png"]["memory"] for n in names]
        lines.append(f"| {title} | peak memory, SVG / PNG of the largest size | "
                     f"{ratio_line(own_memory)} | |")
        if "sharp" in tools:
            memory = [timing[n][pack]["brimvane"]["memory"] / timing[n][pack]["sharp"]["memory"]
                      for n in names]
            below = sum(1 for r in memory if r < 1)
            lines.append(f"| {title} | peak memory, ours / sharp's | {ratio_line(memory)}; "
                         f"below on {below} of {len(names)} | < 1 |")
        for tool in tools[2:]:
            lines.append(f"| {title} | wall time, {TOOL_NAMES[tool]} / ours | "
                         f"{ratio_line(ratios(tool, 'wall'))} | |")
            lines.append(f"| {title} | PNG bytes, {TOOL_NAMES[tool]} / ours | "
                         f"{ratio_line(ratios(tool, 'bytes'))} | |")
    if zopfli:
        values = list(zopfli.values())
        within = sum(1 for r in values if r <= 1.02)
        lines.append(f"| Web Pack | PNG bytes, ours / zopflipng on the same pixels | "
                     f"{ratio_line(values)}; ≤ 1.02 on {within} of {len(values)} | ≤ 1.02 |")
    lines += ["", "## Per input", "",
              "Wall time (s) and peak memory (MiB) of each tool for the Full Development Pack; "
              "fidelity at 16 px of ours and of the peers.", "",
              "| input | " + " | ".join(f"{TOOL_NAMES[t]} s / MiB" for t in tools) +
              " | 16 px: ours / sharp / ImageMagick | ours / zopflipng (Web) |",
              "|---|" + "---|" * (len(tools) + 2)]
    for name in names:
        cells = [f"{fmt(timing[name]['full'][t]['wall'], 2)} / {timing[name]['full'][t]['memory']:.0f}"
                 for t in tools]
        fid = " / ".join(fmt(differences[name][t][16], 2) if t in differences[name] else "–"
                         for t in ("brimvane", "sharp", "magick"))
        lines.append(f"| {name} | " + " | ".join(cells) + f" | {fid} | "
                     f"{fmt(zopfli.get(name) if zopfli else None)} |")
    lines.append("")
    with open(RESULTS, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def main():
    global CPUS, BRIMVANE
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cpus")
    parser.add_argument("--limit", type=int)
    parser.add_argument("--no-zopfli", action="store_true")
    parser.add_argument("--brimvane", default=BRIMVANE)
    parser.add_argument("--reuse-timing", action="store_true")
    args = parser.parse_args()
    CPUS = args.cpus
    BRIMVANE = os.path.abspath(args.brimvane)
    inputs = corpus()[:args.limit]
    tools = [t for t in TOOLS if t != "sharp" or
             os.path.isdir(os.path.join(BENCH, "node_modules", "sharp"))]
    timing_file = os.path.join(WORK, "timing.json")
    if args.reuse_timing:
        with open(timing_file, encoding="utf-8") as f:
            timing = json.load(f)
    else:
        timing = timed(inputs, tools, args.rounds)
        with open(timing_file, "w", encoding="utf-8") as f:
            json.dump(timing, f)
    differences = fidelity(inputs, [t for t in tools if t != "brimvane-png"])
    zopfli = None if args.no_zopfli or not optimisers.installed("zopflipng") else zopfli_ratios(inputs)
    report(inputs, timing, differences, zopfli, args.rounds)
    print(f"wrote {RESULTS}")


if __name__ == "__main__":
    main()
