"""bench/RESULTS.md, bench/frontier.png and bench/results.png from the benchmark's results.

A result is one input's figures: per tool and pipeline its median wall time, PNG bytes, distance
from a plain Lanczos rendering ("mad") and, for timed tools, processor time and peak memory; per
optimiser what it did to the renderings it covered ("optimised").
"""

import os
import statistics

# Every pipeline of the frontier, in the order of the tables and the legend.
PIPELINES = ["brimvane", "sharp", "sharp + optipng -o2", "sharp + optipng -o7",
             "sharp + zopflipng", "magick", "pillow"]
NAMES = {"brimvane": "Brimvane (ours)", "baseline": "previous binary", "pillow": "Pillow",
         "magick": "ImageMagick 6", "sharp": "sharp"}
PEERS = ["baseline", "pillow", "magick", "sharp"]
SAME_PIXELS = ["zopflipng", "optipng -o7"]

ZOPFLI_GOAL = 1.02
MAD_BOUND = 1.0
BASELINE_WALL_GOAL = 1.15  # our wall time over the previous binary's


def name_of(pipeline):
    return NAMES.get(pipeline, pipeline)


def cores_goal(cores):
    """Processor time over wall time asked of our kit: 1.8 on two cores."""
    return 0.9 * cores


# ---- figures of one input --------------------------------------------------------------------

def pipelines_in(result):
    return [p for p in PIPELINES if p in result]


def same_pixels_ratio(result, optimiser):
    """Our bytes over the optimiser's on the same renderings of ours (None where not measured)."""
    covered = result.get("optimised", {}).get("brimvane", {}).get(optimiser)
    return covered["before"] / covered["after"] if covered else None


def cores_used(result):
    ours = result["brimvane"]
    return ours["processor"] / ours["wall"]


def ratio_to_ours(result, pipeline, key):
    return result[pipeline][key] / result["brimvane"][key]


def median_or_none(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def frontier_of(inputs):
    """{pipeline: (median wall / ours, median bytes / ours, median distance, estimated)} over the
    inputs of a kind; a pipeline counts where all of the kind's inputs have it."""
    results = list(inputs.values())
    frontier = {}
    for pipeline in PIPELINES:
        if not all(pipeline in r for r in results):
            continue
        frontier[pipeline] = (
            statistics.median(ratio_to_ours(r, pipeline, "wall") for r in results),
            statistics.median(ratio_to_ours(r, pipeline, "bytes") for r in results),
            statistics.median(r[pipeline]["mad"] for r in results),
            any(r[pipeline].get("estimated") for r in results))
    return frontier


# ---- markdown --------------------------------------------------------------------------------

def number(value, digits=3, goal=None, below=False):
    """The value as text, in bold when it misses the goal (above it, or below it if `below`)."""
    if value is None:
        return "-"
    text = f"{value:.{digits}f}"
    if goal is not None and (value < goal if below else value > goal):
        text = f"**{text}**"
    return text


def table(header, rows, numeric_from=1):
    lines = ["| " + " | ".join(header) + " |",
             "|" + "---|" * numeric_from + "---:|" * (len(header) - numeric_from)]
    return lines + ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]


def new_figures_note(run):
    """How much of the run computed optimiser figures that were not kept from an earlier run."""
    if not run.get("new_figures"):
        return ""
    return (f"; of these, about {run['new_figures_minutes']:.1f} minutes computed "
            f"{run['new_figures']} optimiser figures of renderings not seen before")


def introduction(run):
    return [
        "# Icon-kit benchmark", "",
        f"Written by `make bench` (bench/bench.py) on "
        f"{run['date']} in {run['elapsed'] / 60:.1f} minutes "
        f"({run['timed'] / 60:.1f} timing the tools, one at a time; the rest measuring fidelity and "
        f"running the optimisers on all cores{new_figures_note(run)}), {run['cores']} cores, "
        f"load average {run['load_at_start']} at the start and {run['load_at_end']} at the end (other work on the "
        f"machine slows every tool alike). Median of {run['rounds']} runs per tool and input, tools "
        "alternating within each round. Every tool makes the whole kit: PNG at maximum compression "
        "(8-bit RGBA), the SVG wrapper and the ICO. Peak memory is the largest resident set of the "
        "tool's processes; cores used is our processor time over our wall time.", "",
        "The pipelines sharp + optipng -o2, sharp + optipng -o7 and sharp + zopflipng are sharp's "
        "kit followed by the optimiser on its PNG files, colour type kept (optipng -nx; zopflipng "
        "with an sBIT chunk that is taken off again): their bytes are the kit's after optimising, "
        "their wall time sharp's plus the optimiser's processor time, one file after another. The "
        "optimisers take seconds to minutes per rendering, so optipng -o2 covers every size, "
        f"optipng -o7 and zopflipng the renderings of at most {run['covered_side']} pixels, and of "
        f"icon sets they cover the first {run['covered_icons']} icons; where they do not cover the "
        "whole kit, their saving and their time per pixel on what they covered are applied to the "
        "whole kit (marked ~). \"Same pixels\" is zopflipng and optipng -o7 on our own renderings, "
        "with the same coverage. Every optimiser's figures are kept by the rendering's pixels in "
        "bench/references/, so a run computes only those of renderings it has not seen.", "",
        "Fidelity is the mean absolute difference per channel (0-255, premultiplied) from a plain "
        "full-resolution Lanczos3 rendering of the source, the largest over an input's renderings; "
        "the optimisers are lossless, so a pipeline has sharp's.", "",
        f"Goals per input: PNG bytes at most {ZOPFLI_GOAL} of zopflipng's on the same pixels, cores "
        f"used at least {cores_goal(run['cores']):.1f}, peak memory below sharp's, fidelity below "
        f"{MAD_BOUND}" + (f", wall time at most {BASELINE_WALL_GOAL} of the previous binary's"
                          if "baseline" in run["tools"] else "") +
        ". Figures that miss a goal are in bold.", "",
        "![Wall time against PNG bytes per kind](frontier.png)", ""]


def frontier_section(results):
    rows = []
    for kind, inputs in results.items():
        for pipeline, (wall, size, mad, estimated) in frontier_of(inputs).items():
            mark = "~" if estimated else ""
            rows.append([kind, name_of(pipeline), f"{mark}{wall:.2f}", f"{mark}{size:.3f}",
                         f"{mad:.3f}"])
    return ["## Frontier per kind", "",
            "Median over the kind's inputs of each pipeline's ratio to our kit (wall time, PNG "
            "bytes) and of its fidelity; ~ marks estimates from the renderings an optimiser covered.",
            ""] + table(["kind", "pipeline", "wall / ours", "PNG bytes / ours", "fidelity"],
                        rows, numeric_from=2) + [""]


def goals_section(results, run):
    rows = []
    for kind, inputs in results.items():
        values = list(inputs.values())
        zopfli = [same_pixels_ratio(r, "zopflipng") for r in values]
        optipng = [same_pixels_ratio(r, "optipng -o7") for r in values]
        cores = [cores_used(r) for r in values]
        below = sum(1 for r in values if "sharp" in r and r["brimvane"]["peak"] < r["sharp"]["peak"])
        rows.append([kind, len(values),
                     number(median_or_none(zopfli), goal=ZOPFLI_GOAL),
                     number(max((z for z in zopfli if z), default=None), goal=ZOPFLI_GOAL),
                     number(median_or_none(optipng)),
                     number(max((o for o in optipng if o), default=None)),
                     number(statistics.median(cores), 2, cores_goal(run["cores"]), below=True),
                     number(min(cores), 2, cores_goal(run["cores"]), below=True),
                     f"{below} of {len(values)}",
                     number(max(r["brimvane"]["mad"] for r in values), goal=MAD_BOUND)])
    return ["## Goals per kind", ""] + table(
        ["kind", "inputs", "bytes / zopflipng median", "worst", "bytes / optipng -o7 median",
         "worst", "cores used median", "lowest", "memory below sharp's", "worst fidelity"],
        rows) + ["", "![Spread of the ratios per input](results.png)", ""]


def timing_table(inputs, run):
    peers = [p for p in PEERS if p in run["tools"]]
    header = ["input", "ours (s)", "cores used", *[f"/ {name_of(p)}" for p in peers],
              "peak MiB (sharp's)", "fidelity: " + " / ".join(name_of(t).split(" (")[0]
                                                               for t in run["tools"])]
    rows = []
    for name, result in inputs.items():
        ours = result["brimvane"]
        peak = f"{ours['peak']:.0f}"
        if "sharp" in result:
            peak += f" ({result['sharp']['peak']:.0f})"
            if ours["peak"] >= result["sharp"]["peak"]:
                peak = f"**{peak}**"
        rows.append([name, f"{ours['wall']:.3f}",
                     number(cores_used(result), 2, cores_goal(run["cores"]), below=True),
                     *[number(ours["wall"] / result[p]["wall"],
                              goal=BASELINE_WALL_GOAL if p == "baseline" else None)
                       for p in peers], peak,
                     " / ".join(number(result[t]["mad"], goal=MAD_BOUND) for t in run["tools"])])
    return table(header, rows)


def widest_gap(zopfli):
    """The rendering that holds most of the gap to zopflipng: its side, its bytes over zopflipng's
    and the ratio."""
    gap = zopfli.get("widest_gap") if zopfli else None
    if not gap or gap["after"] <= 0:
        return "-"
    return (f"{gap['side']} px: {gap['before'] - gap['after']:+,d} B "
            f"({gap['before'] / gap['after']:.3f})")


def same_pixels_table(inputs):
    rows = []
    for name, result in inputs.items():
        optimised = result.get("optimised", {}).get("brimvane", {})
        zopfli = optimised.get("zopflipng")
        optipng = optimised.get("optipng -o7")
        covered = zopfli or optipng
        if not covered:
            continue
        rows.append([name, covered["renderings"], f"{covered['before']:,d}",
                     f"{zopfli['after']:,d}" if zopfli else "-",
                     f"{optipng['after']:,d}" if optipng else "-",
                     number(same_pixels_ratio(result, "zopflipng"), goal=ZOPFLI_GOAL),
                     number(same_pixels_ratio(result, "optipng -o7")), widest_gap(zopfli)])
    if not rows:
        return []
    return ["", "Our encoder on our pixels (the renderings the optimisers cover), bytes:", ""] + \
        table(["input", "renderings", "ours", "zopflipng", "optipng -o7", "ours / zopflipng",
               "ours / optipng -o7", "widest gap to zopflipng"], rows)


def bytes_table(inputs):
    pipelines = [p for p in ["baseline", *PIPELINES] if all(p in r for r in inputs.values())]
    rows = []
    for name, result in inputs.items():
        rows.append([name, *[("~" if result[p].get("estimated") else "") + f"{result[p]['bytes']:,d}"
                             for p in pipelines]])
    return ["", "PNG bytes per pipeline (~: estimated):", ""] + \
        table(["input", *[name_of(p) for p in pipelines]], rows)


def optimiser_table(inputs):
    optimisers = [o for o in ["optipng -o2", "optipng -o7", "zopflipng"]
                  if any(o in r.get("optimised", {}).get("sharp", {}) for r in inputs.values())]
    if not optimisers:
        return []
    rows = []
    for name, result in inputs.items():
        cells = []
        for optimiser in optimisers:
            c = result["optimised"].get("sharp", {}).get(optimiser)
            cells.append(f"{c['after'] / c['before']:.3f} of {c['before']:,d} B, {c['seconds']:.1f} s"
                         if c else "-")
        rows.append([name, *cells])
    return ["", "The optimisers on the sharp renderings they cover: bytes after / before, of how "
            "many bytes, in how many processor seconds:", ""] + \
        table(["input", *optimisers], rows)


def kind_section(kind, inputs, run):
    return [f"## {run['titles'][kind]}", ""] + timing_table(inputs, run) + \
        same_pixels_table(inputs) + bytes_table(inputs) + optimiser_table(inputs) + [""]


def markdown(results, run):
    lines = introduction(run) + frontier_section(results) + goals_section(results, run)
    for kind, inputs in results.items():
        lines += kind_section(kind, inputs, run)
    return "\n".join(lines)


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


# ---- charts ----------------------------------------------------------------------------------

COLOURS = {"brimvane": "#f87171", "sharp": "#60a5fa", "sharp + optipng -o2": "#38bdf8",
           "sharp + optipng -o7": "#818cf8", "sharp + zopflipng": "#c084fc",
           "magick": "#fbbf24", "pillow": "#34d399"}
MARKERS = {"brimvane": "*", "sharp": "o", "sharp + optipng -o2": "s", "sharp + optipng -o7": "D",
           "sharp + zopflipng": "P", "magick": "^", "pillow": "v"}


def frontier_chart(results, path):
    """Per kind, wall time (log) against PNG bytes, both relative to our kit, a point per pipeline
    labelled with its fidelity; estimated points are hollow."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    plt.style.use("dark_background")
    figure, axes = plt.subplots(1, len(results), figsize=(max(4.6 * len(results), 9.0), 5.0),
                                squeeze=False)
    for axis, (kind, inputs) in zip(axes[0], results.items()):
        for pipeline, (wall, size, mad, estimated) in frontier_of(inputs).items():
            colour = COLOURS[pipeline]
            axis.scatter([wall], [size], s=140 if pipeline == "brimvane" else 60,
                         marker=MARKERS[pipeline], edgecolors=colour, linewidths=1.5,
                         facecolors="none" if estimated else colour, label=name_of(pipeline),
                         zorder=3)
            axis.annotate(f"{mad:.3f}", (wall, size), textcoords="offset points", xytext=(7, 4),
                          fontsize=8, color=colour)
        axis.set_xscale("log")
        axis.set_title(f"{kind} ({len(inputs)} inputs)")
        axis.set_xlabel("wall time / ours (log)")
        axis.grid(True, which="both", color="#3f3f46", linewidth=0.5)
        axis.margins(x=0.15, y=0.12)
    axes[0][0].set_ylabel("PNG bytes / ours")
    handles, labels = axes[0][0].get_legend_handles_labels()
    figure.legend(handles, labels, loc="lower center", ncol=4, fontsize=8, frameon=False)
    figure.suptitle("Median over each kind's inputs. Labels: fidelity (mean difference per channel "
                    "from a plain Lanczos rendering). Hollow: estimated.", fontsize=9)
    figure.tight_layout(rect=(0, 0.1, 1, 0.95))
    figure.savefig(path, dpi=100)
    plt.close(figure)


def spread_chart(results, cores, path):
    """One dot per input for each ratio and kind, with the goal as a line: the spread, not a mean."""
    from PIL import Image, ImageDraw, ImageFont

    panels = [("PNG bytes / zopflipng's on the same pixels (goal 1.02)",
               lambda r: same_pixels_ratio(r, "zopflipng"), ZOPFLI_GOAL, (0.95, 1.15)),
              ("PNG bytes / optipng -o7's on the same pixels",
               lambda r: same_pixels_ratio(r, "optipng -o7"), None, (0.8, 1.1)),
              (f"cores used (goal {cores_goal(cores):.1f})", cores_used, cores_goal(cores),
               (1.0, float(cores))),
              ("wall time / sharp's", lambda r: r["brimvane"]["wall"] / r["sharp"]["wall"]
               if "sharp" in r else None, None, (0.0, 4.0))]
    colours = {"logo": (248, 113, 113), "photo": (96, 165, 250), "icons": (52, 211, 153)}
    label_width, plot_width, row, top = 90, 520, 26, 34
    panel_height = top + row * len(results) + 30
    image = Image.new("RGB", (label_width + plot_width + 30, panel_height * len(panels) + 10),
                      (24, 24, 27))
    draw = ImageDraw.Draw(image)
    font = ImageFont.load_default()
    for p, (title, value_of, goal, (low, high)) in enumerate(panels):
        y0 = p * panel_height + 8
        draw.text((10, y0), title + "; one dot per input, filled when off the scale",
                  fill=(228, 228, 231), font=font)

        def x_of(value):
            value = min(max(value, low), high)
            return label_width + int(plot_width * (value - low) / (high - low))

        bottom = y0 + top + row * len(results)
        for tick in [low + (high - low) * i / 4 for i in range(5)]:
            draw.line([x_of(tick), y0 + top - 6, x_of(tick), bottom], fill=(63, 63, 70))
            draw.text((x_of(tick) - 10, bottom + 4), f"{tick:.2f}", fill=(161, 161, 170),
                      font=font)
        if goal is not None:
            draw.line([x_of(goal), y0 + top - 6, x_of(goal), bottom], fill=(250, 204, 21),
                      width=2)
        for k, (kind, inputs) in enumerate(results.items()):
            y = y0 + top + row * k + row // 2
            draw.text((10, y - 6), kind, fill=(212, 212, 216), font=font)
            for result in inputs.values():
                value = value_of(result)
                if value is None:
                    continue
                x = x_of(value)
                # A value beyond the scale sits on its edge, filled.
                fill = colours.get(kind) if not low <= value <= high else None
                draw.ellipse([x - 5, y - 5, x + 5, y + 5], outline=colours.get(kind), fill=fill,
                             width=2)
    image.save(path, optimize=True)


def write(results, run, path):
    kept = kept_sections(path)
    with open(path, "w", encoding="utf-8") as f:
        f.write(markdown(results, run) + "\n" + kept)
    folder = os.path.dirname(path)
    frontier_chart(results, os.path.join(folder, "frontier.png"))
    spread_chart(results, run["cores"], os.path.join(folder, "results.png"))
