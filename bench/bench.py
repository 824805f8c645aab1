#!/usr/bin/python3
"""Icon-kit benchmark: Brimvane against the peers and the peer pipelines, each making the whole kit.

Makes the corpus (bench/corpus.py: eight or more logos, photos and icon sets) and runs every tool
(Brimvane, Pillow, ImageMagick, sharp) on every input `--rounds` times, alternating the tools within
each round. Afterwards, on all cores, it measures what is not timed: each tool's distance from a
plain full-resolution Lanczos rendering, the PNG optimisers on sharp's renderings (which make the
pipelines sharp + optipng -o2, sharp + optipng -o7 and sharp + zopflipng), and zopflipng and
optipng -o7 on our own renderings. Writes bench/RESULTS.md, bench/frontier.png (wall time against
bytes per kind, a point per pipeline) and bench/results.png (one dot per input per ratio).

Run through `make bench`, which installs the peers first. Options: --rounds N (default 2),
--kinds logo,photo,icons (default all), --inputs NAME,... (only inputs whose name contains one of
these), --tools brimvane,pillow (default every tool that is installed), --brimvane PATH (default
build/brimvane), --baseline PATH (a previous binary, timed side by side with ours: its wall time
and bytes against ours), --no-optimisers (skip the optimisers and the pipelines), --report-only
(RESULTS.md and the charts again from the last run's figures).
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

import fidelity
import optimisers
import report

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
WORK = os.path.join(BENCH, "work")
INPUTS = os.path.join(WORK, "inputs")
PEERS = os.path.join(BENCH, "peers")
RESULTS_JSON = os.path.join(WORK, "results.json")  # the last run's figures, for --report-only

FULL_PACK = [32, 64, 128, 256, 512, 800, 1024]
WEB_PACK = [32, 48, 64, 128, 256, 512]

KINDS = {
    "logo": {"title": "Logos (RGBA, Full Development Pack, contain)",
             "preset": "Full Development Pack", "sizes": FULL_PACK, "fit": "contain",
             "naming": "fixed"},
    "photo": {"title": "Photos (Full Development Pack, cover)",
              "preset": "Full Development Pack", "sizes": FULL_PACK, "fit": "cover",
              "naming": "fixed"},
    "icons": {"title": "Icon sets (ten icons each, Web Pack, --naming source)",
              "preset": "Web Pack", "sizes": WEB_PACK, "fit": "contain", "naming": "source"},
}
# Old workload names, still accepted by --kinds.
KIND_ALIASES = {"W1": "logo", "W2": "photo", "W3": "icons"}

BRIMVANE = os.path.join(ROOT, "build", "brimvane")
BASELINE = None  # a previous binary timed side by side with ours (--baseline)

TOOL_NAMES = {"brimvane": "Brimvane", "pillow": "Pillow script", "magick": "ImageMagick 6",
              "sharp": "sharp (Node)"}


# ---- running one tool ------------------------------------------------------------------------

def command_for(tool, workload, sources, out):
    sizes = ",".join(str(s) for s in workload["sizes"])
    if tool in ("brimvane", "baseline"):
        return [BRIMVANE if tool == "brimvane" else BASELINE, *sources, "-p", workload["preset"],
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
    """Wall seconds, processor seconds and peak resident memory (MiB) of the command and the
    processes it waited for."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if process.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({process.returncode}): {error.strip()}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def png_bytes(out):
    folder = os.path.join(out, "PNG")
    return sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder))


# ---- one input ------------------------------------------------------------------------------

def tools_available(requested):
    tools = ["brimvane", *(["baseline"] if BASELINE else []), "pillow", "magick"]
    if os.path.isdir(os.path.join(BENCH, "node_modules", "sharp")):
        tools.append("sharp")
    if requested:
        # Brimvane is what every figure is measured against.
        tools = [t for t in tools if t in ("brimvane", "baseline") or t in requested.split(",")]
    return tools


def output_folder(kind, name, tool):
    return os.path.join(WORK, "out", kind, name, tool)


def run_input(kind, name, sources, tools, rounds):
    """Every tool on one input, `rounds` times: median wall time, processor time and peak memory,
    PNG bytes."""
    workload = KINDS[kind]
    samples = {tool: [] for tool in tools}
    sizes = {}
    for round_index in range(rounds):
        order = tools[round_index % len(tools):] + tools[:round_index % len(tools)]
        for tool in order:
            out = output_folder(kind, name, tool)
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            wall, processor, peak = run_once(command_for(tool, workload, sources, out))
            samples[tool].append((wall, processor, peak))
            sizes[tool] = png_bytes(out)
            print(f"  {name} round {round_index + 1} {tool:9s} {wall:7.3f} s {peak:7.1f} MiB "
                  f"{sizes[tool]:>10,d} B", flush=True)
    return {tool: {"wall": statistics.median(w for w, _, _ in samples[tool]),
                   "processor": statistics.median(c for _, c, _ in samples[tool]),
                   "peak": statistics.median(p for _, _, p in samples[tool]),
                   "bytes": sizes[tool]} for tool in tools}


# ---- references, after every tool has been timed ----------------------------------------------

REFERENCES = os.path.join(BENCH, "references")

# The optimisers take seconds to minutes per rendering: each covers the renderings up to a side
# (optipng -o2 all of them, the others those of at most 512 pixels) and, of icon sets, those of the
# first COVERED_ICONS icons.
COVERED_ICONS = 2
LARGEST_SIDE_COVERED = {"optipng -o2": 1024, "optipng -o7": 512, "zopflipng": 512}
PROGRAM = {"optipng -o2": "optipng", "optipng -o7": "optipng", "zopflipng": "zopflipng"}
# Optimisers run on sharp's renderings make the pipelines, as a user would run them; those run on
# ours compare encoders on the same pixels, so optipng gives its own encoding even when larger.
PIPELINE_OPTIMISERS = {"optipng -o2": optimisers.optipng(2), "optipng -o7": optimisers.optipng(7),
                       "zopflipng": optimisers.zopflipng}
SAME_PIXELS_OPTIMISERS = {"zopflipng": optimisers.zopflipng,
                          "optipng -o7": optimisers.optipng(7, own_encoding=True)}


def side_of(file_name):
    """The side of a rendering from its file name, NAME_SIDExSIDE.png."""
    return int(file_name.rsplit("_", 1)[1].split("x")[0])


def covered_files(folder, largest_side):
    """The PNG files of a kit that an optimiser covers."""
    files = sorted(os.listdir(folder))
    names = sorted({f.rsplit("_", 1)[0] for f in files})[:COVERED_ICONS]
    return [os.path.join(folder, f) for f in files
            if f.rsplit("_", 1)[0] in names and side_of(f) <= largest_side]


def kit_pixels(folder):
    return sum(side_of(f) ** 2 for f in os.listdir(folder))


def figures_files(tools, wanted_optimisers):
    """{(tool, optimiser): FiguresFile} for the optimisers that are installed; figures of sharp's
    renderings keep the processor time too (it is part of the pipeline's time)."""
    files = {}
    for tool, optimisers_of_tool in (("sharp", PIPELINE_OPTIMISERS),
                                     ("brimvane", SAME_PIXELS_OPTIMISERS)):
        for optimiser, optimise in optimisers_of_tool.items():
            if tool in tools and optimiser in wanted_optimisers and \
                    optimisers.installed(PROGRAM[optimiser]):
                path = os.path.join(REFERENCES, f"{'ours' if tool == 'brimvane' else tool}-"
                                    f"{optimiser.replace(' ', '')}.json")
                files[(tool, optimiser)] = optimisers.FiguresFile(path, optimise,
                                                                  keep_seconds=tool == "sharp")
    return files


def covered_totals(files, figures):
    """What an optimiser did to the renderings it covered: bytes before and after, processor
    seconds (None when not kept), pixels."""
    after = [f[0] if isinstance(f, list) else f for f in figures]
    seconds = [f[1] for f in figures if isinstance(f, list)]
    before = [os.path.getsize(f) for f in files]
    # The rendering whose bytes stand furthest above the optimiser's: where the gap is held.
    gaps = [(b - a, side_of(os.path.basename(f)), b, a) for f, b, a in zip(files, before, after)]
    widest = max(gaps, default=None)
    return {"renderings": len(files), "before": sum(before),
            "after": sum(after), "seconds": sum(seconds) if seconds else None,
            "pixels": sum(side_of(os.path.basename(f)) ** 2 for f in files),
            "widest_gap": {"side": widest[1], "before": widest[2], "after": widest[3]}
            if widest else None}


def add_references(results, sources_of, tools, files_of, workers):
    """Adds to each input's result each tool's distance from a plain Lanczos rendering and the
    optimisers' figures. They run once every tool has been timed, on all cores at once (they are
    measured, not timed)."""
    from concurrent.futures import ThreadPoolExecutor

    with ThreadPoolExecutor(max_workers=workers) as pool:
        pending = []
        for kind, inputs in results.items():
            for name, result in inputs.items():
                outputs = {tool: output_folder(kind, name, tool) for tool in tools}
                worst = [pool.submit(fidelity.worst_differences, KINDS[kind], source, outputs, WORK)
                         for source in sources_of[(kind, name)]]
                optimised = {}
                for (tool, optimiser), figures_file in files_of.items():
                    folder = os.path.join(outputs[tool], "PNG")
                    covered = covered_files(folder, LARGEST_SIDE_COVERED[optimiser])
                    optimised.setdefault(tool, {})[optimiser] = (
                        covered, [pool.submit(figures_file.figure_of, f) for f in covered])
                    result[tool]["pixels"] = kit_pixels(folder)
                pending.append((result, worst, optimised))
        for result, worst, optimised in pending:
            for tool in tools:
                result[tool]["mad"] = max(w.result()[tool] for w in worst)
            result["optimised"] = {
                tool: {optimiser: covered_totals(covered, [f.result() for f in figures])
                       for optimiser, (covered, figures) in by_optimiser.items()}
                for tool, by_optimiser in optimised.items()}


def add_pipelines(result):
    """sharp followed by each optimiser, from the optimiser's figures on the renderings it covered:
    its saving there applied to all of sharp's PNG bytes, its processor time per pixel there to all
    of the kit's pixels (one file after another, as `optipng PNG/*.png` runs). Exact where it
    covered the whole kit, an estimate otherwise."""
    for optimiser in PIPELINE_OPTIMISERS:
        covered = result["optimised"].get("sharp", {}).get(optimiser)
        if not covered:
            continue
        sharp = result["sharp"]
        result[f"sharp + {optimiser}"] = {
            "wall": sharp["wall"] + covered["seconds"] * sharp["pixels"] / covered["pixels"],
            "bytes": round(sharp["bytes"] * covered["after"] / covered["before"]),
            "mad": sharp["mad"], "estimated": covered["pixels"] < sharp["pixels"]}


# ---- main ------------------------------------------------------------------------------------

def usable_cpus():
    """The CPUs this process may run on (taskset narrows them), not all of the machine's."""
    return len(os.sched_getaffinity(0))


def load_average():
    with open("/proc/loadavg", encoding="ascii") as f:
        return f.read().split()[0]


def parse_kinds(text):
    kinds = []
    for word in text.split(","):
        kind = KIND_ALIASES.get(word, word)
        if kind not in KINDS:
            raise SystemExit(f"unknown kind {word!r}: choose from {', '.join(KINDS)}")
        kinds.append(kind)
    return kinds


def time_corpus(corpus, kinds, wanted, tools, rounds):
    """Runs the tools on every input wanted: {kind: {name: result}} and {(kind, name): sources}."""
    results = {}
    sources_of = {}
    for kind in kinds:
        print(KINDS[kind]["title"], flush=True)
        results[kind] = {}
        for name, sources in corpus[kind]:
            if wanted and not any(w in name for w in wanted):
                continue
            results[kind][name] = run_input(kind, name, sources, tools, rounds)
            sources_of[(kind, name)] = sources
        if not results[kind]:
            del results[kind]
    return results, sources_of


def main():
    global BRIMVANE, BASELINE
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--kinds", "--workloads", default="logo,photo,icons")
    parser.add_argument("--inputs", default="", help="only inputs whose name contains one of these")
    parser.add_argument("--tools", default="")
    parser.add_argument("--brimvane", default=os.path.join(ROOT, "build", "brimvane"),
                        help="the program to measure")
    parser.add_argument("--baseline", default="",
                        help="a previous binary of the program, timed side by side with it")
    parser.add_argument("--results", default=os.path.join(BENCH, "RESULTS.md"))
    parser.add_argument("--no-optimisers", "--no-zopfli", action="store_true")
    parser.add_argument("--report-only", action="store_true",
                        help="write RESULTS.md and the charts again from the last run's figures")
    args = parser.parse_args()
    if args.report_only:
        with open(RESULTS_JSON, encoding="utf-8") as f:
            last = json.load(f)
        report.write(last["results"], last["run"], args.results)
        return
    BRIMVANE = os.path.abspath(args.brimvane)
    BASELINE = os.path.abspath(args.baseline) if args.baseline else None
    tools = tools_available(args.tools)
    wanted = [w for w in args.inputs.split(",") if w]
    whole_corpus = not wanted and args.kinds == parser.get_default("kinds")
    # Drawn and decoded in a process of its own: a tool started from this process reports its
    # size at the start as part of the tool's peak memory, so it stays small until the timing ends.
    corpus = json.loads(subprocess.run([sys.executable, os.path.join(BENCH, "corpus.py"), INPUTS],
                                       check=True, capture_output=True, text=True).stdout)
    started = time.perf_counter()
    load_at_start = load_average()
    results, sources_of = time_corpus(corpus, parse_kinds(args.kinds), wanted, tools, args.rounds)
    timed = time.perf_counter() - started
    print("Fidelity and optimisers", flush=True)
    files_of = figures_files(tools, [] if args.no_optimisers else list(PROGRAM))
    add_references(results, sources_of, tools, files_of, usable_cpus())
    for inputs in results.values():
        for result in inputs.values():
            add_pipelines(result)
    if whole_corpus:
        for figures_file in files_of.values():
            figures_file.keep_only_used()
    elapsed = time.perf_counter() - started
    run = {"date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), "tools": tools, "rounds": args.rounds, "load_at_start": load_at_start,
           "load_at_end": load_average(), "timed": timed, "elapsed": elapsed,
           "cores": usable_cpus(), "covered_side": LARGEST_SIDE_COVERED["zopflipng"],
           "covered_icons": COVERED_ICONS, "titles": {k: w["title"] for k, w in KINDS.items()},
           "new_figures": sum(f.computed for f in files_of.values()),
           "new_figures_minutes": sum(f.computing_seconds for f in files_of.values()) / 60
           / (usable_cpus())}
    with open(RESULTS_JSON, "w", encoding="utf-8") as f:
        json.dump({"results": results, "run": run}, f)
    report.write(results, run, args.results)
    print(f"Wrote {args.results} in {elapsed / 60:.1f} minutes ({timed / 60:.1f} timing the tools)")


if __name__ == "__main__":
    main()
