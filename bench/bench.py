#!/usr/bin/python3
"""Icon-kit benchmark: Brimvane against the peers, each making the whole kit (PNG, SVG, ICO).

Makes the corpus (bench/corpus.py: eight or more logos, photos and icon sets), runs every tool on
every input `--rounds` times, alternating the tools within each round, and writes bench/RESULTS.md
and bench/results.png: per input and per kind the median wall time, PNG bytes against the smallest
peer's and against zopflipng's recompression of our own renderings, median peak memory, and how far
Brimvane's renderings are from a plain full-resolution Lanczos rendering. The tools are timed
first, one at a time; the references are computed afterwards on all cores.

Run through `make bench`, which installs the peers first. Options: --rounds N (default 2),
--kinds logo,photo,icons (default all), --inputs NAME,... (only inputs whose name contains one of
these), --tools brimvane,pillow (default every tool that is installed), --brimvane PATH (default
build/brimvane), --no-zopfli (skip the zopflipng reference).
"""

import argparse
import json
import os
import re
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

KINDS = {
    "logo": {"title": "Logos (RGBA, Full Development Pack, contain)",
             "preset": "Full Development Pack", "sizes": FULL_PACK, "fit": "contain",
             "naming": "fixed", "mad_bound": 1.0},
    "photo": {"title": "Photos (Full Development Pack, cover)",
              "preset": "Full Development Pack", "sizes": FULL_PACK, "fit": "cover",
              "naming": "fixed", "mad_bound": 1.0},
    "icons": {"title": "Icon sets (ten icons each, Web Pack, --naming source)",
              "preset": "Web Pack", "sizes": WEB_PACK, "fit": "contain", "naming": "source",
              "mad_bound": 1.0},
}
# Old workload names, still accepted by --kinds.
KIND_ALIASES = {"W1": "logo", "W2": "photo", "W3": "icons"}

BRIMVANE = os.path.join(ROOT, "build", "brimvane")

TOOL_NAMES = {"brimvane": "Brimvane", "pillow": "Pillow script", "magick": "ImageMagick 6",
              "sharp": "sharp (Node)"}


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
    """The source as 8-bit RGBA, centre-cropped to a square for "cover", premultiplied, and the
    side of that square."""
    # 16-bit and grey sources as 8-bit sRGB first, as the program reads them.
    srgb = os.path.join(tmp, "srgb.v")
    vips("colourspace", source, srgb, "srgb")
    rgba = os.path.join(tmp, "rgba.v")
    if header(srgb, "bands") == 3:
        vips("bandjoin_const", srgb, rgba, "255")
    else:
        vips("copy", srgb, rgba)
    width, height = header(rgba, "width"), header(rgba, "height")
    if fit == "cover":
        side = min(width, height)
        cropped = os.path.join(tmp, "crop.v")
        vips("extract_area", rgba, cropped, (width - side) // 2, (height - side) // 2, side, side)
        rgba = cropped
        width = side
    premultiplied = os.path.join(tmp, "pre.v")
    vips("premultiply", rgba, premultiplied)
    return premultiplied, width


def mean_abs_difference(rendering, premultiplied, side, size, tmp):
    """Mean absolute difference per channel between a square rendering and a plain Lanczos3
    rendering (no pre-shrink) of the same square source, made by libvips."""
    import numpy as np

    resampled = os.path.join(tmp, f"r{size}.raw")
    vips("resize", premultiplied, resampled, size / side,
         "--kernel", "lanczos3", "--gap", "0")
    pixels = np.fromfile(resampled, dtype=np.float32).reshape(size, size, 4)
    return difference_from(rendering, pixels.astype(np.float64))


def difference_from(rendering, resampled):
    """Mean absolute difference per channel between a rendering and the premultiplied `resampled`
    reference, which is first unpremultiplied by its unclamped alpha, rounded and clamped to eight
    bits, as a rendering is. Both are compared premultiplied: the colour hidden under a fully
    transparent pixel is not part of the picture."""
    import numpy as np
    from PIL import Image

    alpha = resampled[..., 3:4]
    with np.errstate(divide="ignore", invalid="ignore"):
        colour = np.where(alpha > 0, resampled[..., :3] * 255 / alpha, 0)
    reference = np.clip(np.floor(np.concatenate([colour, alpha], axis=2) + 0.5), 0, 255)
    with Image.open(rendering) as image:
        ours = np.asarray(image.convert("RGBA"), dtype=np.float64)
    difference = [np.abs(a - b) for a, b in zip(split_premultiplied(ours),
                                                split_premultiplied(reference))]
    return float((difference[0].sum() + difference[1].sum()) / ours.size)


def lanczos3_weights(source_size, size):
    """The size x source_size matrix of a centred Lanczos3 resampling (pixel centres aligned, the
    kernel widened by the factor when reducing, edge pixels repeated beyond the border), each row
    summing to one."""
    import numpy as np
    ratio = source_size / size
    widen = max(ratio, 1.0)
    reach = int(np.ceil(3 * widen)) + 1
    centres = (np.arange(size) + 0.5) * ratio - 0.5
    taps = np.arange(-reach, source_size + reach)
    x = (taps[None, :] - centres[:, None]) / widen
    kernel = np.where(np.abs(x) < 3, np.sinc(x) * np.sinc(x / 3), 0.0)
    weights = np.zeros((size, source_size))
    for column, tap in enumerate(np.clip(taps, 0, source_size - 1)):
        weights[:, tap] += kernel[:, column]
    return weights / weights.sum(axis=1, keepdims=True)


def split_premultiplied(rgba):
    return rgba[..., :3] * (rgba[..., 3:4] / 255), rgba[..., 3:4]


def enlarged_difference(rendering, source, fit, size):
    """mean_abs_difference for an enlargement, where libvips' resize interpolates instead of
    applying the kernel: the plain Lanczos3 reference is computed here in double precision."""
    import numpy as np
    from PIL import Image

    with Image.open(source) as image:
        rgba = np.asarray(image.convert("RGBA"), dtype=np.float64)
    if fit == "cover":
        height, width = rgba.shape[:2]
        side = min(width, height)
        top, left = (height - side) // 2, (width - side) // 2
        rgba = rgba[top:top + side, left:left + side]
    colour, alpha = split_premultiplied(rgba)
    pixels = np.concatenate([colour, alpha], axis=2)
    rows = lanczos3_weights(pixels.shape[0], size)
    columns = lanczos3_weights(pixels.shape[1], size)
    resampled = np.einsum("xj,yjc->yxc", columns, np.einsum("yi,ixc->yxc", rows, pixels))
    return difference_from(rendering, resampled)


def enlarged_differences_apart(renderings, source, fit, sizes):
    """enlarged_difference for each of `renderings` and `sizes`, in a process of its own, so that
    several run on the cores at once."""
    done = subprocess.run([sys.executable, os.path.abspath(__file__), "--enlarged-differences",
                           source, fit, *[f"{r}={s}" for r, s in zip(renderings, sizes)]],
                          check=True, capture_output=True, text=True)
    return [float(line) for line in done.stdout.split()]


def file_name_safe(text):
    """The base name Brimvane makes of a file name: runs outside [A-Za-z0-9._-] become one "_",
    leading and trailing ".", "_" and "-" go, "icon" if nothing is left."""
    cleaned = re.sub(r"_+", "_", re.sub(r"[^A-Za-z0-9._-]+", "_", text.strip()))
    return cleaned.strip("._-") or "icon"


def quality(workload, source, out):
    """The largest mean absolute difference over the Brimvane renderings of one source."""
    with tempfile.TemporaryDirectory(dir=WORK) as tmp:
        premultiplied, side = reference_source(source, workload["fit"], tmp)
        base = "icon" if workload["naming"] == "fixed" else \
            file_name_safe(os.path.splitext(os.path.basename(source))[0])
        rendering_of = {size: os.path.join(out, "PNG", f"{base}_{size}x{size}.png")
                        for size in workload["sizes"]}
        differences = [mean_abs_difference(rendering_of[size], premultiplied, side, size, tmp)
                       for size in workload["sizes"] if size <= side]
        enlarged = [size for size in workload["sizes"] if size > side]
        if enlarged:
            differences += enlarged_differences_apart([rendering_of[s] for s in enlarged], source,
                                                      workload["fit"], enlarged)
    return max(differences)


# ---- one input ------------------------------------------------------------------------------

def tools_available(requested):
    tools = ["brimvane", "pillow", "magick"]
    if os.path.isdir(os.path.join(BENCH, "node_modules", "sharp")):
        tools.append("sharp")
    if requested:
        tools = [t for t in requested.split(",") if t in tools]
    return tools


def run_input(kind, name, sources, tools, rounds):
    """Every tool on one input, `rounds` times: median wall time and peak memory, PNG bytes."""
    workload = KINDS[kind]
    samples = {tool: [] for tool in tools}
    sizes = {}
    for round_index in range(rounds):
        order = tools[round_index % len(tools):] + tools[:round_index % len(tools)]
        for tool in order:
            out = os.path.join(WORK, "out", kind, name, tool)
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            wall, peak = run_once(command_for(tool, workload, sources, out))
            samples[tool].append((wall, peak))
            sizes[tool] = png_bytes(out)
            print(f"  {name} round {round_index + 1} {tool:9s} {wall:7.3f} s {peak:7.1f} MiB "
                  f"{sizes[tool]:>10,d} B", flush=True)
    return {tool: {"wall": statistics.median(w for w, _ in samples[tool]),
                   "peak": statistics.median(p for _, p in samples[tool]),
                   "bytes": sizes[tool]} for tool in tools}


# ---- references, after every tool has been timed ----------------------------------------------

ZOPFLI = shutil.which("zopflipng") is not None
ZOPFLI_FIGURES = os.path.join(BENCH, "zopfli-reference.json")

# zopflipng takes seconds to a minute per rendering: the reference covers the renderings of at
# most ZOPFLI_MAX_SIDE pixels, and of icon sets those of the first ZOPFLI_ICONS sources.
ZOPFLI_MAX_SIDE = 512
ZOPFLI_ICONS = 2


def reference_files(folder):
    """Our PNG files that the zopflipng reference covers."""
    files = sorted(os.listdir(folder))
    names = sorted({f.rsplit("_", 1)[0] for f in files})[:ZOPFLI_ICONS]
    return [os.path.join(folder, f) for f in files
            if f.rsplit("_", 1)[0] in names and int(f.rsplit("_", 1)[1].split("x")[0]) <= ZOPFLI_MAX_SIDE]


def add_references(results, sources_of, workers):
    """Adds to each input's result the quality of our renderings and the zopflipng figures. They
    run once every tool has been timed, on all cores at once (they are measured, not timed)."""
    from concurrent.futures import ThreadPoolExecutor
    from zopfli_reference import ReferenceFigures

    figures_file = ReferenceFigures(ZOPFLI_FIGURES) if ZOPFLI else None
    with ThreadPoolExecutor(max_workers=workers) as pool:
        pending = []
        for kind, inputs in results.items():
            for name, result in inputs.items():
                ours = os.path.join(WORK, "out", kind, name, "brimvane")
                mads = [pool.submit(quality, KINDS[kind], source, ours)
                        for source in sources_of[(kind, name)]]
                files = reference_files(os.path.join(ours, "PNG")) if figures_file else []
                sizes = [pool.submit(figures_file.size_of, f) for f in files]
                pending.append((result, files, mads, sizes))
        for result, files, mads, sizes in pending:
            result["brimvane"]["mad"] = max(m.result() for m in mads)
            if files:
                result["zopfli_ours"] = sum(os.path.getsize(f) for f in files)
                result["zopfli"] = sum(s.result() for s in sizes)
    return figures_file


# ---- report ----------------------------------------------------------------------------------

def load_average():
    with open("/proc/loadavg", encoding="ascii") as f:
        return f.read().split()[0]


def figures(result, tools):
    """The ratios one input is judged by (None where a tool is missing)."""
    ours = result["brimvane"]
    peers = [t for t in tools if t != "brimvane"]
    out = {"wall": ours["wall"], "peak": ours["peak"], "mad": ours["mad"]}
    for peer in peers:
        out["wall/" + peer] = ours["wall"] / result[peer]["wall"]
    out["sharp_peak"] = result["sharp"]["peak"] if "sharp" in peers else None
    out["bytes/peer"] = ours["bytes"] / min(result[p]["bytes"] for p in peers) if peers else None
    out["bytes/zopfli"] = result["zopfli_ours"] / result["zopfli"] if "zopfli" in result else None
    return out


def ratio_text(value, goal=None, below=False):
    if value is None:
        return "-"
    text = f"{value:.3f}"
    if goal is not None and (value >= goal if below else value > goal):
        text = f"**{text}**"
    return text


def markdown(corpus_results, tools, rounds, load_at_start, timed, elapsed):
    peers = [t for t in tools if t != "brimvane"]
    lines = ["# Icon-kit benchmark", "",
             f"Written by `make bench` (bench/bench.py) on "
             f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())} in {elapsed / 60:.1f} minutes "
             f"({timed / 60:.1f} timing the tools, one at a time; the rest computing the references "
             "below on all cores), "
             f"{os.cpu_count()} cores, load average {load_at_start} at the start and "
             f"{load_average()} at the end (other work on the machine slows every tool alike). "
             f"Median of {rounds} runs per tool and input, tools alternating within each round. "
             "Every tool makes the whole kit: PNG at maximum compression (8-bit RGBA), the SVG "
             "wrapper and the ICO. Peak memory is the largest resident set of the tool's "
             "processes. \"zopflipng\" is the size zopflipng makes of our own renderings with the "
             "colour type kept (a reference for what deflate can reach, not a timed peer); it "
             f"covers the renderings of at most {ZOPFLI_MAX_SIDE} pixels, of icon sets those of "
             f"the first {ZOPFLI_ICONS} icons, and is compared with our bytes on the same "
             "renderings; its figures are kept by the renderings' pixels in "
             "bench/zopfli-reference.json, so only renderings not seen before cost its time.", "",
             "Goals per input: wall time at most 0.5 of sharp's, PNG bytes at most 0.95 of the "
             "smallest peer's and within 4 % of zopflipng's (at most 1.04), peak memory below "
             "sharp's, mean absolute difference per channel against a plain full-resolution "
             "Lanczos rendering below 1.0. Figures that miss a goal are in bold.", "",
             "![Spread of the ratios per input](results.png)", ""]
    summary = ["## Summary per kind", "",
               "| kind | inputs | wall / sharp median | worst | bytes / smallest peer median | "
               "worst | bytes / zopflipng median | worst | memory below sharp's | worst MAD |",
               "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    detail = []
    for kind, inputs in corpus_results.items():
        workload = KINDS[kind]
        rows = [(name, figures(result, tools), result) for name, result in inputs.items()]
        header = "| input | ours (s) | " + " | ".join(f"/ {TOOL_NAMES[p]}" for p in peers) + \
            " | bytes / smallest peer | bytes / zopflipng | peak MiB (sharp's) | MAD |"
        detail += [f"## {workload['title']}", "", header,
                   "|---|" + "---:|" * (len(peers) + 5)]
        for name, f, result in rows:
            cells = [name, f"{f['wall']:.3f}"]
            cells += [ratio_text(f["wall/" + p], 0.5 if p == "sharp" else None) for p in peers]
            cells += [ratio_text(f["bytes/peer"], 0.95), ratio_text(f["bytes/zopfli"], 1.04)]
            sharp_peak = f["sharp_peak"]
            peak = f"{f['peak']:.0f}" + (f" ({sharp_peak:.0f})" if sharp_peak else "")
            if sharp_peak and f["peak"] >= sharp_peak:
                peak = f"**{peak}**"
            cells += [peak, ratio_text(f["mad"], workload["mad_bound"], below=True)]
            detail.append("| " + " | ".join(cells) + " |")
        bytes_table = ["", "PNG bytes per tool:", "",
                       "| input | " + " | ".join(TOOL_NAMES[t] for t in tools) +
                       " | covered by zopflipng: ours / zopflipng |",
                       "|---|" + "---:|" * (len(tools) + 1)]
        for name, _, result in rows:
            zop = f"{result['zopfli_ours']:,d} / {result['zopfli']:,d}" if "zopfli" in result \
                else "-"
            bytes_table.append(f"| {name} | " + " | ".join(f"{result[t]['bytes']:,d}" for t in tools)
                               + f" | {zop} |")
        detail += bytes_table + [""]

        def spread(key):
            values = [f[key] for _, f, _ in rows if f.get(key) is not None]
            if not values:
                return "-", "-"
            return f"{statistics.median(values):.3f}", f"{max(values):.3f}"

        wall_median, wall_worst = spread("wall/sharp")
        bytes_median, bytes_worst = spread("bytes/peer")
        zop_median, zop_worst = spread("bytes/zopfli")
        below = sum(1 for _, f, _ in rows if f["sharp_peak"] and f["peak"] < f["sharp_peak"])
        worst_mad = max(f["mad"] for _, f, _ in rows)
        summary.append(f"| {kind} | {len(rows)} | {wall_median} | {wall_worst} | {bytes_median} | "
                       f"{bytes_worst} | {zop_median} | {zop_worst} | {below} of {len(rows)} | "
                       f"{worst_mad:.3f} |")
    return "\n".join(lines + summary + [""] + detail)


def chart(corpus_results, tools, path):
    """One dot per input for each ratio and kind, with the goal as a line: the spread, not a mean."""
    from PIL import Image, ImageDraw, ImageFont

    panels = [("wall time / sharp's (goal 0.5)", "wall/sharp", 0.5, (0.0, 4.0)),
              ("PNG bytes / smallest peer's (goal 0.95)", "bytes/peer", 0.95, (0.6, 1.4)),
              ("PNG bytes / zopflipng's (goal 1.04)", "bytes/zopfli", 1.04, (0.95, 1.25))]
    colours = {"logo": (248, 113, 113), "photo": (96, 165, 250), "icons": (52, 211, 153)}
    label_width, plot_width, row, top = 90, 520, 26, 34
    panel_height = top + row * len(corpus_results) + 30
    image = Image.new("RGB", (label_width + plot_width + 30, panel_height * len(panels) + 10),
                      (24, 24, 27))
    draw = ImageDraw.Draw(image)
    font = ImageFont.load_default()
    for p, (title, key, goal, (low, high)) in enumerate(panels):
        y0 = p * panel_height + 8
        draw.text((10, y0), title + "; one dot per input, filled when off the scale",
                  fill=(228, 228, 231), font=font)

        def x_of(value):
            value = min(max(value, low), high)
            return label_width + int(plot_width * (value - low) / (high - low))

        bottom = y0 + top + row * len(corpus_results)
        for tick in [low + (high - low) * i / 4 for i in range(5)]:
            draw.line([x_of(tick), y0 + top - 6, x_of(tick), bottom], fill=(63, 63, 70))
            draw.text((x_of(tick) - 10, bottom + 4), f"{tick:.2f}", fill=(161, 161, 170),
                      font=font)
        draw.line([x_of(goal), y0 + top - 6, x_of(goal), bottom], fill=(250, 204, 21), width=2)
        for k, (kind, inputs) in enumerate(corpus_results.items()):
            y = y0 + top + row * k + row // 2
            draw.text((10, y - 6), kind, fill=(212, 212, 216), font=font)
            for result in inputs.values():
                value = figures(result, tools).get(key)
                if value is None:
                    continue
                x = x_of(value)
                # A value beyond the scale sits on its edge, filled.
                fill = colours.get(kind) if not low <= value <= high else None
                draw.ellipse([x - 5, y - 5, x + 5, y + 5], outline=colours.get(kind), fill=fill,
                             width=2)
    image.save(path, optimize=True)


def parse_kinds(text):
    kinds = []
    for word in text.split(","):
        kind = KIND_ALIASES.get(word, word)
        if kind not in KINDS:
            raise SystemExit(f"unknown kind {word!r}: choose from {', '.join(KINDS)}")
        kinds.append(kind)
    return kinds


def main():
    global BRIMVANE, ZOPFLI
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--kinds", "--workloads", default="logo,photo,icons")
    parser.add_argument("--inputs", default="", help="only inputs whose name contains one of these")
    parser.add_argument("--tools", default="")
    parser.add_argument("--brimvane", default=os.path.join(ROOT, "build", "brimvane"),
                        help="the program to measure")
    parser.add_argument("--results", default=os.path.join(BENCH, "RESULTS.md"))
    parser.add_argument("--no-zopfli", action="store_true")
    args = parser.parse_args()
    BRIMVANE = os.path.abspath(args.brimvane)
    ZOPFLI = ZOPFLI and not args.no_zopfli
    tools = tools_available(args.tools)
    wanted = [w for w in args.inputs.split(",") if w]
    # Drawn and decoded in a process of its own: a tool started from this process reports its
    # size at the start as part of the tool's peak memory, so it stays small until the timing ends.
    corpus = json.loads(subprocess.run([sys.executable, os.path.join(BENCH, "corpus.py"), INPUTS],
                                       check=True, capture_output=True, text=True).stdout)
    started = time.perf_counter()
    load_at_start = load_average()
    results = {}
    sources_of = {}
    for kind in parse_kinds(args.kinds):
        print(KINDS[kind]["title"], flush=True)
        results[kind] = {}
        for name, sources in corpus[kind]:
            if wanted and not any(w in name for w in wanted):
                continue
            results[kind][name] = run_input(kind, name, sources, tools, args.rounds)
            sources_of[(kind, name)] = sources
        if not results[kind]:
            del results[kind]
    timed = time.perf_counter() - started
    if "brimvane" in tools:
        print("Quality and zopflipng references", flush=True)
        figures_file = add_references(results, sources_of, os.cpu_count() or 1)
        if figures_file and not wanted and args.kinds == parser.get_default("kinds"):
            figures_file.keep_only_used()
    elapsed = time.perf_counter() - started
    kept = kept_sections(args.results)
    with open(args.results, "w", encoding="utf-8") as f:
        f.write(markdown(results, tools, args.rounds, load_at_start, timed, elapsed) + kept)
    chart(results, tools, os.path.join(os.path.dirname(args.results), "results.png"))
    print(f"Wrote {args.results} in {elapsed / 60:.1f} minutes ({timed / 60:.1f} timing the tools)")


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
    if sys.argv[1:2] == ["--enlarged-differences"]:
        source_path, fit_mode = sys.argv[2:4]
        for pair in sys.argv[4:]:
            rendering_path, size_text = pair.rsplit("=", 1)
            print(enlarged_difference(rendering_path, source_path, fit_mode, int(size_text)))
    else:
        main()
