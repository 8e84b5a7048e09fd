#!/usr/bin/env python3
"""Runs the benchmark program (make bench) and writes its tables.

The library of each size is generated once by the program and reused by later runs. At the main
size the program runs in rounds, alternating which goes first: one run of every SQLite measure and
two of every engine measure, one at the engine's documented default caches and one with the caches
the library program configures (QDB_BENCH_CACHES=configured); a measure's figure is the median
over the rounds, its ratio the median over the rounds of engine / SQLite. The goals hold for the
configured caches; the default column is reported. The growth table takes the lookup, the title
search and the written-off list at every size, at the configured caches. Both tables are printed
and written to bench/RESULTS.md and to README.md between its bench markers.

Settings (environment): BENCH_PAIRS (5), BENCH_ITEMS (the main size, 100000), BENCH_SIZES (the
growth sizes, "10000 100000 1000000"), QDB_BENCH_DATA (where the libraries live).
"""

import datetime
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM = os.path.join(ROOT, sys.argv[1] if len(sys.argv) > 1 else "build-bench",
                       "bench", "qdb_benchmarks")
PAIRS = int(os.environ.get("BENCH_PAIRS", "5"))
MAIN_ITEMS = int(os.environ.get("BENCH_ITEMS", "100000"))
SIZES = [int(s) for s in os.environ.get("BENCH_SIZES", "10000 100000 1000000").split()]
DATA = os.environ.get("QDB_BENCH_DATA") or os.path.join(tempfile.gettempdir(), "qdb_library_bench")

# Goals of the ratios, by engine run or by measure; 1.0 when not listed, None: reported only.
# They are the program's own (bench/ratio_reporter.cpp).
GOALS = {"Scan": 0.8, "Scan/EngineUnprepared": None, "SqlClassLoansNoJoinOptimize": None,
         "SqlClassLoansLoansFirst": 1.5, "SqlClassLoansReadersFirst": 1.5, "SqlOpenLoans": 1.5,
         "LibrarySevenTableCommaJoin": 2.0}
# Goals given as a time rather than a ratio, by the start of the measure's name: at most
# (factor x SQLite's time + milliseconds), and at most a ceiling in milliseconds where one is given
# (bench/join_shapes_bench.cpp).
TIME_GOALS = [("JoinChain", 10.0, 10.0, 100.0), ("JoinOnePair", 10.0, 10.0, None),
              ("JoinTwoPairs", 10.0, 10.0, None)]
# Ratios of two engine runs, with their goals.
ENGINE_RATIOS = [
    ("SqlClassLoans loans first / readers first", "SqlClassLoansLoansFirst/Engine",
     "SqlClassLoansReadersFirst/Engine", 1.1),
    ("TableScan dataset / cursor", "TableScan/Dataset", "TableScan/Cursor", 2.0),
]
# Cases that wait on the disk are measured in real time, the others in CPU time.
REAL_TIME = ("LibraryBulkLoad", "LibraryLoanTransaction", "LibraryColdOpen")
# The growth cases: (measure, what one unit is, units per run at a size, goal of the factor).
GROWTH = [
    ("LibraryPointLookup", "lookup", lambda items: 10000, 3.0),
    ("LibraryTitleSearch", "row scanned", lambda items: items, 2.0),
    ("LibraryWrittenOff", "row scanned", lambda items: items, 2.0),
]


# The engine's runs: the documented default caches, suffixed in the names, and the configured ones.
DEFAULT_SUFFIX = "@default"


# Measures through the components configure the process's engine themselves: after a library
# measure has started the engine they cannot, so they run in a process of their own.
OWN_PROCESS = ("TableScan/", "ParamInsert/")


def run(items, names, caches="configured"):
    """One run of the named measures; their times in milliseconds by name."""
    if not names:
        return {}
    own = [n for n in names if n.startswith(OWN_PROCESS)]
    if own and len(own) < len(names):
        times = run(items, [n for n in names if n not in own], caches)
        times.update(run(items, own, caches))
        return times
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        pattern = "^(" + "|".join(re.escape(n) for n in names) + ")$"
        env = dict(os.environ, QDB_BENCH_ITEMS=str(items), QDB_BENCH_DATA=DATA,
                   QDB_BENCH_CACHES=caches)
        subprocess.run([PROGRAM, "--benchmark_filter=" + pattern, "--benchmark_out=" + out.name,
                        "--benchmark_out_format=json"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        report = json.load(open(out.name))
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    times = {}
    for bench in report["benchmarks"]:
        name = bench["name"]
        key = "real_time" if name.startswith(REAL_TIME) else "cpu_time"
        times[name] = bench[key] * scale[bench["time_unit"]]
    return times


def pairs(items, names, with_defaults=True):
    """Per name the list of its times over the rounds, engine and SQLite runs alternating; the
    engine's runs at the default caches under the name with DEFAULT_SUFFIX."""
    ours = [n for n in names if not n.endswith("/Sqlite")]
    peers = [n for n in names if n.endswith("/Sqlite")]
    times = {n: [] for n in names}
    if with_defaults:
        times.update({n + DEFAULT_SUFFIX: [] for n in ours})
    for pair in range(PAIRS):
        groups = [(ours, "configured", "")]
        if with_defaults:
            groups.append((ours, "default", DEFAULT_SUFFIX))
        groups.append((peers, "default", ""))
        if pair % 2 == 1:
            groups.reverse()
        for group, caches, suffix in groups:
            for name, time in run(items, group, caches).items():
                times[name + suffix].append(time)
        print(f"  {items} items: round {pair + 1} of {PAIRS} done", file=sys.stderr)
    return times


def goal_of(name):
    measure = name.rsplit("/", 1)[0]
    if name in GOALS:
        return GOALS[name]
    return GOALS.get(measure, 1.0)


def cases_table(times):
    rows = ["| case | ours, default caches (ms) | ratio | ours, configured (ms) | SQLite (ms) | "
            "ratio | goal |", "|---|---:|---:|---:|---:|---:|---|"]
    missed = []
    for name, ours in times.items():
        measure, _, variant = name.rpartition("/")
        peer = times.get(measure + "/Sqlite")
        if not variant.startswith("Engine") or variant.endswith(DEFAULT_SUFFIX) or not peer \
                or not ours:
            continue
        ratio = statistics.median(o / p for o, p in zip(ours, peer))
        defaults = times.get(name + DEFAULT_SUFFIX)
        if defaults:
            default_ratio = statistics.median(o / p for o, p in zip(defaults, peer))
            default_cells = f"{statistics.median(defaults):.3f} | {default_ratio:.2f}"
        else:
            default_cells = "- | -"
        time_goal = next((g for g in TIME_GOALS if measure.startswith(g[0])), None)
        if time_goal:
            _, factor, plus, ceiling = time_goal
            mine, theirs = statistics.median(ours), statistics.median(peer)
            mark = f"<= {factor:.0f} x SQLite + {plus:.0f} ms"
            miss = mine > factor * theirs + plus
            if ceiling is not None:
                mark += f", <= {ceiling:.0f} ms"
                miss = miss or mine > ceiling
        else:
            goal = goal_of(name)
            mark = "reported only" if goal is None else f"<= {goal:.1f}"
            miss = goal is not None and ratio > goal
        if miss:
            mark += " (missed)"
            missed.append(name)
        rows.append(f"| {name} | {default_cells} | {statistics.median(ours):.3f} | "
                    f"{statistics.median(peer):.3f} | {ratio:.2f} | {mark} |")
    for what, first, second, goal in ENGINE_RATIOS:
        if times.get(first) and times.get(second):
            ratio = statistics.median(a / b for a, b in zip(times[first], times[second]))
            mark = f"<= {goal:.1f}" + (" (missed)" if ratio > goal else "")
            if ratio > goal:
                missed.append(what)
            rows.append(f"| {what} (configured) | - | - | {statistics.median(times[first]):.3f} | "
                        f"{statistics.median(times[second]):.3f} (engine) | {ratio:.2f} | {mark} |")
    return rows, missed


def growth_table(by_size):
    sizes = sorted(by_size)
    head = "| case | unit | engine |" + "".join(f" {s:,} (us) |" for s in sizes)
    head += f" {sizes[-1]:,} / {sizes[0]:,} | goal |"
    rows = [head, "|---|---|---|" + "---:|" * len(sizes) + "---:|---|"]
    missed = []
    for measure, unit, units, goal in GROWTH:
        for engine in ("Engine", "Sqlite"):
            name = f"{measure}/{engine}"
            costs = []
            for size in sizes:
                times = by_size[size].get(name)
                costs.append(statistics.median(times) * 1e3 / units(size) if times else None)
            cells = "".join(f" {c:.4f} |" if c is not None else " - |" for c in costs)
            factor = costs[-1] / costs[0] if costs[0] and costs[-1] else None
            mark = f"<= {goal:.0f}" if engine == "Engine" else "(peer)"
            if engine == "Engine" and factor is not None and factor > goal:
                mark += " (missed)"
                missed.append(f"{measure} growth")
            factor_text = f"{factor:.2f}" if factor is not None else "-"
            rows.append(f"| {measure} | {unit} | {engine} |{cells} {factor_text} | {mark} |")
    return rows, missed


def file_system(path):
    # The mount's own type first: stat names ext2, ext3 and ext4 alike ("ext2/ext3").
    for command in (["findmnt", "-n", "-o", "FSTYPE", "-T", path], ["stat", "-f", "-c", "%T", path]):
        try:
            found = subprocess.run(command, capture_output=True, text=True, check=True).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            continue
        if found:
            return found
    return "unknown"


def main():
    listed = subprocess.run([PROGRAM, "--benchmark_list_tests=true"], capture_output=True,
                            text=True, check=True).stdout.split()
    os.makedirs(DATA, exist_ok=True)
    print(f"Main size {MAIN_ITEMS:,} items, {PAIRS} pairs of runs", file=sys.stderr)
    main_times = pairs(MAIN_ITEMS, listed)
    growth_names = [f"{m}/{e}" for m, _, _, _ in GROWTH for e in ("Engine", "Sqlite")]
    by_size = {}
    for size in SIZES:
        if size == MAIN_ITEMS:
            by_size[size] = {n: main_times[n] for n in growth_names if n in main_times}
        else:
            print(f"Growth at {size:,} items", file=sys.stderr)
            by_size[size] = pairs(size, growth_names, with_defaults=False)

    cases, missed = cases_table(main_times)
    growth, growth_missed = growth_table(by_size)
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    setting = (f"{stamp}, {os.cpu_count()} CPUs, libraries on {file_system(DATA)}; "
               f"{MAIN_ITEMS:,} items, medians of {PAIRS} rounds of runs (CPU time; real time for "
               f"{', '.join(REAL_TIME)}); the file cache is not dropped before a cold open.")
    tables = ["Measured " + setting, "", *cases, "", "Growth (cost per unit, medians, configured caches):", "",
              *growth, ""]
    all_missed = missed + growth_missed
    tables.append("Missed goals: " + (", ".join(all_missed) if all_missed else "none") + ".")
    text = "\n".join(tables)
    print(text)

    results = ["# Benchmark results", "", "Written by `make bench` (scripts/bench.py).", "", text]
    notes = os.path.join(ROOT, "bench", "profile_notes.md")
    if os.path.exists(notes):
        results += ["", open(notes).read().rstrip()]
    with open(os.path.join(ROOT, "bench", "RESULTS.md"), "w") as out:
        out.write("\n".join(results) + "\n")

    readme_path = os.path.join(ROOT, "README.md")
    readme = open(readme_path).read()
    block = "<!-- bench:begin -->\n" + text + "\n<!-- bench:end -->"
    if "<!-- bench:begin -->" in readme:
        readme = re.sub(r"<!-- bench:begin -->.*?<!-- bench:end -->", lambda _: block, readme,
                        flags=re.S)
    else:
        readme = readme.rstrip() + "\n\n## Latest benchmark results\n\n" + block + "\n"
    with open(readme_path, "w") as out:
        out.write(readme)


if __name__ == "__main__":
    main()
