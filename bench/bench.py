#!/usr/bin/python3
"""Icon-kit benchmark: Brimvane against the peers, each making the whole kit (PNG, SVG, ICO).

Makes the three workloads' inputs, runs every tool on every workload `--rounds` times, alternating
the tools within each round, and writes bench/RESULTS.md and bench/results.png: median wall time,
PNG bytes, median peak memory, and how far Brimvane's renderings are from a plain full-resolution
Lanczos rendering.

Run through `make bench`, which installs the peers first. Options: --rounds N (default 5),
--workloads W1,W3 (default all), --tools brimvane,pillow (default every tool that is installed),
--brimvane PATH (default build/brimvane).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
WORK = os.path.join(BENCH, "work")
INPUTS = os.path.join(WORK, "inputs")
PEERS = os.path.join(BENCH, "peers")

FULL_PACK = [32, 64, 128, 256, 512, 800, 1024]
WEB_PACK = [32, 48, 64, 128, 256, 512]
PHOTO = "/usr/share/wallpapers/Volna/contents/images/5120x2880.jpg"
ICON_DIR = "/usr/share/icons/oxygen/base/256x256/apps"
ICON_COUNT = 20

WORKLOADS = {
    "W1": {"title": "W1: 1024x1024 RGBA logo, Full Development Pack, contain",
           "preset": "Full Development Pack", "sizes": FULL_PACK, "fit": "contain",
           "naming": "fixed", "mad_bound": 1.0},
    "W2": {"title": "W2: 5120x2880 JPEG photo, Full Development Pack, cover",
           "preset": "Full Development Pack", "sizes": FULL_PACK, "fit": "cover",
           "naming": "fixed", "mad_bound": 2.5},
    "W3": {"title": "W3: twenty 256x256 RGBA app icons, Web Pack, --naming source",
           "preset": "Web Pack", "sizes": WEB_PACK, "fit": "contain", "naming": "source",
           "mad_bound": 1.0},
}

BRIMVANE = os.path.join(ROOT, "build", "brimvane")

TOOL_NAMES = {"brimvane": "Brimvane", "pillow": "Pillow script", "magick": "ImageMagick 6",
              "sharp": "sharp (Node)"}


# ---- inputs ----------------------------------------------------------------------------------

def make_inputs():
    os.makedirs(INPUTS, exist_ok=True)
    logo = os.path.join(INPUTS, "logo.png")
    if not os.path.exists(logo):
        subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "sample_logo.py"),
                        logo + ".part", "1024"], check=True)
        os.replace(logo + ".part", logo)
    photo = os.path.join(INPUTS, "photo.jpg")
    if not os.path.exists(photo):
        shutil.copyfile(PHOTO, photo)
    icon_dir = os.path.join(INPUTS, "icons")
    os.makedirs(icon_dir, exist_ok=True)
    icons = sorted(f for f in os.listdir(ICON_DIR) if f.endswith(".png"))[:ICON_COUNT]
    for name in icons:
        target = os.path.join(icon_dir, name)
        if not os.path.exists(target):
            shutil.copyfile(os.path.join(ICON_DIR, name), target)
    return {"W1": [logo], "W2": [photo],
            "W3": [os.path.join(icon_dir, name) for name in icons]}


# ---- running one tool ------------------------------------------------------------------------

def command_for(tool, workload, sources, out):
    sizes = ",".join(str(s) for s in workload["sizes"])
    if tool == "brimvane":
        return [BRIMVANE, *sources, "-p", workload["preset"],
                "--fit", workload["fit"], "--naming", workload["naming"], "-o", out]
    common = ["--sizes", sizes, "--fit", workload["fit"], "--naming", workload["naming"],
              "-o", out, *sources]
    if tool == "pillow":
        return ["/usr/bin/python3", os.path.join(PEERS, "pillow_kit.py"), *common]
    if tool == "magick":
        return ["/usr/bin/python3", os.path.join(PEERS, "magick_kit.py"), *common]
    if tool == "sharp":
        return ["node", os.path.join(PEERS, "sharp_kit.js"), *common]
    raise ValueError(tool)


def run_once(command):
    """Wall seconds and peak resident memory (MiB) of the command and the processes it waited for."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if process.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({process.returncode}): {error.strip()}")
    return wall, usage.ru_maxrss / 1024.0


def png_bytes(out):
    folder = os.path.join(out, "PNG")
    return sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder))


# ---- quality ---------------------------------------------------------------------------------

def vips(*args):
    return subprocess.run(["vips", *[str(a) for a in args]], check=True, capture_output=True,
                          text=True).stdout.strip()


def header(path, field):
    return int(subprocess.run(["vipsheader", "-f", field, path], check=True,
                              capture_output=True, text=True).stdout.strip())


def reference_source(source, fit, tmp):
    """The source as 8-bit RGBA, centre-cropped to a square for "cover", premultiplied."""
    rgba = os.path.join(tmp, "rgba.v")
    if header(source, "bands") == 3:
        vips("bandjoin_const", source, rgba, "255")
    else:
        vips("copy", source, rgba)
    width, height = header(rgba, "width"), header(rgba, "height")
    if fit == "cover":
        side = min(width, height)
        cropped = os.path.join(tmp, "crop.v")
        vips("extract_area", rgba, cropped, (width - side) // 2, (height - side) // 2, side, side)
        rgba = cropped
    premultiplied = os.path.join(tmp, "pre.v")
    vips("premultiply", rgba, premultiplied)
    return premultiplied


def mean_abs_difference(rendering, premultiplied, size, tmp):
    """Mean absolute difference per channel between a square rendering and a plain Lanczos3
    rendering (no pre-shrink) of the same square source. Both are compared premultiplied: the
    colour hidden under a fully transparent pixel is not part of the picture."""
    scale = size / header(premultiplied, "width")
    steps = [("resize", premultiplied, "r.v", scale, "--kernel", "lanczos3", "--gap", "0"),
             ("unpremultiply", "r.v", "u.v"), ("linear", "u.v", "l.v", "1", "0.5"),
             ("cast", "l.v", "c.v", "uchar"), ("premultiply", "c.v", "cp.v"),
             ("premultiply", rendering, "rp.v"), ("subtract", "rp.v", "cp.v", "d.v"),
             ("abs", "d.v", "a.v")]
    for name, *args in steps:
        vips(name, *[a if not str(a).endswith(".v") or os.path.isabs(str(a))
                     else os.path.join(tmp, a) for a in args])
    return float(vips("avg", os.path.join(tmp, "a.v")))


def quality(workload, sources, out):
    """The largest mean absolute difference over all Brimvane renderings of a square source."""
    worst = 0.0
    for source in sources:
        with tempfile.TemporaryDirectory(dir=WORK) as tmp:
            premultiplied = reference_source(source, workload["fit"], tmp)
            base = "icon" if workload["naming"] == "fixed" else \
                os.path.splitext(os.path.basename(source))[0]
            for size in workload["sizes"]:
                rendering = os.path.join(out, "PNG", f"{base}_{size}x{size}.png")
                worst = max(worst, mean_abs_difference(rendering, premultiplied, size, tmp))
    return worst


# ---- report ----------------------------------------------------------------------------------

def tools_available(requested):
    tools = ["brimvane", "pillow", "magick"]
    if os.path.isdir(os.path.join(BENCH, "node_modules", "sharp")):
        tools.append("sharp")
    if requested:
        tools = [t for t in requested.split(",") if t in tools]
    return tools


def run_workload(key, sources, tools, rounds):
    workload = WORKLOADS[key]
    samples = {tool: [] for tool in tools}
    sizes = {}
    for round_index in range(rounds):
        order = tools[round_index % len(tools):] + tools[:round_index % len(tools)]
        for tool in order:
            out = os.path.join(WORK, "out", key, tool)
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            wall, peak = run_once(command_for(tool, workload, sources, out))
            samples[tool].append((wall, peak))
            sizes[tool] = png_bytes(out)
            print(f"  {key} round {round_index + 1} {tool:9s} {wall:7.3f} s {peak:7.1f} MiB "
                  f"{sizes[tool]:>10,d} B", flush=True)
    result = {tool: {"wall": statistics.median(w for w, _ in samples[tool]),
                     "peak": statistics.median(p for _, p in samples[tool]),
                     "bytes": sizes[tool]} for tool in tools}
    if "brimvane" in tools:
        result["brimvane"]["mad"] = quality(workload, sources,
                                            os.path.join(WORK, "out", key, "brimvane"))
    return result


def load_average():
    with open("/proc/loadavg", encoding="ascii") as f:
        return f.read().split()[0]


def markdown(results, tools, rounds, load_at_start):
    lines = ["# Icon-kit benchmark", "",
             f"Written by `make bench` (bench/bench.py) on {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, "
             f"{os.cpu_count()} cores, load average {load_at_start} at the start and {load_average()} at "
             f"the end (other work on the machine slows every tool alike). Median of {rounds} "
             "runs per tool, tools alternating within each round. Every tool makes the whole kit: "
             "PNG at maximum compression (8-bit RGBA), the SVG wrapper and the ICO. Peak memory is "
             "the largest resident set of the tool's processes.", "",
             "![Wall time per workload](results.png)", ""]
    for key, result in results.items():
        workload = WORKLOADS[key]
        lines += [f"## {workload['title']}", "",
                  "| tool | wall (s) | PNG bytes | peak memory (MiB) |", "|---|---:|---:|---:|"]
        for tool in tools:
            r = result[tool]
            lines.append(f"| {TOOL_NAMES[tool]} | {r['wall']:.3f} | {r['bytes']:,d} | "
                         f"{r['peak']:.0f} |")
        lines.append("")
        if "brimvane" in tools:
            ours = result["brimvane"]
            peers = [t for t in tools if t != "brimvane"]
            goals = []
            if "sharp" in peers:
                sharp = result["sharp"]
                ratio = ours["wall"] / sharp["wall"]
                goals.append(f"- wall time / sharp's: {ratio:.2f} (goal at most 0.50: "
                             f"{'met' if ratio <= 0.5 else 'not met'})")
                goals.append(f"- peak memory {ours['peak']:.0f} MiB vs sharp's "
                             f"{sharp['peak']:.0f} MiB (goal below: "
                             f"{'met' if ours['peak'] < sharp['peak'] else 'not met'})")
            for peer in peers:
                goals.append(f"- wall time / {TOOL_NAMES[peer]}'s: "
                             f"{ours['wall'] / result[peer]['wall']:.2f}")
            if peers:
                smallest = min(result[p]["bytes"] for p in peers)
                ratio = ours["bytes"] / smallest
                goals.append(f"- PNG bytes / smallest peer's: {ratio:.4f} (goal at most 0.95: "
                             f"{'met' if ratio <= 0.95 else 'not met'})")
            bound = workload["mad_bound"]
            goals.append(f"- largest mean absolute difference per channel against a plain "
                         f"full-resolution Lanczos rendering: {ours['mad']:.3f} (bound {bound}: "
                         f"{'met' if ours['mad'] < bound else 'not met'})")
            lines += goals + [""]
    return "\n".join(lines)


def chart(results, tools, path):
    from PIL import Image, ImageDraw, ImageFont

    colours = {"brimvane": (220, 38, 38), "pillow": (96, 165, 250), "magick": (167, 139, 250),
               "sharp": (52, 211, 153)}
    bar, gap, label_width, plot_width = 22, 26, 170, 560
    height = 40 + len(results) * (len(tools) * bar + gap + 24)
    image = Image.new("RGB", (label_width + plot_width + 90, height), (24, 24, 27))
    draw = ImageDraw.Draw(image)
    font = ImageFont.load_default()
    draw.text((10, 10), "Wall time for the whole kit (s), median; shorter is better", fill=(228, 228, 231),
              font=font)
    y = 40
    for key, result in results.items():
        longest = max(result[t]["wall"] for t in tools)
        draw.text((10, y), WORKLOADS[key]["title"], fill=(228, 228, 231), font=font)
        y += 20
        for tool in tools:
            wall = result[tool]["wall"]
            width = max(2, int(plot_width * wall / longest))
            draw.text((10, y + 5), TOOL_NAMES[tool], fill=(212, 212, 216), font=font)
            draw.rectangle([label_width, y + 2, label_width + width, y + bar - 2],
                           fill=colours[tool])
            draw.text((label_width + width + 6, y + 5), f"{wall:.2f}", fill=(212, 212, 216),
                      font=font)
            y += bar
        y += gap
    image.save(path, optimize=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--workloads", default="W1,W2,W3")
    parser.add_argument("--tools", default="")
    parser.add_argument("--brimvane", default=os.path.join(ROOT, "build", "brimvane"), help="the program to measure")
    parser.add_argument("--results", default=os.path.join(BENCH, "RESULTS.md"))
    args = parser.parse_args()
    global BRIMVANE
    BRIMVANE = os.path.abspath(args.brimvane)
    tools = tools_available(args.tools)
    inputs = make_inputs()
    load_at_start = load_average()
    results = {}
    for key in args.workloads.split(","):
        print(f"{WORKLOADS[key]['title']}", flush=True)
        results[key] = run_workload(key, inputs[key], tools, args.rounds)
    kept = kept_sections(args.results)
    with open(args.results, "w", encoding="utf-8") as f:
        f.write(markdown(results, tools, args.rounds, load_at_start) + kept)
    chart(results, tools, os.path.join(os.path.dirname(args.results), "results.png"))
    print(f"Wrote {args.results}")


# Sections of RESULTS.md written by other measurements; a new run keeps them after its own.
KEPT_FROM = "## Shrink-on-load margin"


def kept_sections(path):
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except FileNotFoundError:
        return ""
    at = text.find(KEPT_FROM)
    return "" if at < 0 else "\n" + text[at:]


if __name__ == "__main__":
    main()
