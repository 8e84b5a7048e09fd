#!/usr/bin/env python3
"""Runs the benchmark program (make bench) and writes its tables.

The library of each size is generated once by the program and reused by later runs. At the main
size the program runs in rounds, alternating which goes first: two runs of every measure on each
engine, one at the engines' default caches (the engine's documented ones, SQLite's 2,000 KiB) and
one with the caches the library program configures (QDB_BENCH_CACHES=configured), SQLite then
given the same budget (bench/bench_caches.h); a measure's figure is the median over the rounds, its
ratio the median over the rounds of engine / SQLite at the same setting. The goals hold for the
configured caches; the default column is reported. The program's own statements (App...) have a
table of their own with their rows and goals, and beside each the time of a later prepare of its
text (PrepareApp...). The growth table takes the lookup, the title search
and the written-off list at every size, the desk table the statements a librarian waits for at the
desk, both at the configured caches. The tables are printed and written to bench/RESULTS.md and to
README.md between its bench markers.

Settings (environment): BENCH_PAIRS (5), BENCH_ITEMS (the main size, 100000), BENCH_SIZES (the
growth sizes, "10000 100000 1000000"), BENCH_ONLY (a regular expression: only the measures it
finds are run, e.g. "^App" for the program's statements, "App" for them and their prepares, and
the tables are printed, not written), QDB_BENCH_DATA (where the libraries live).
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
ONLY = os.environ.get("BENCH_ONLY", "")
DATA = os.environ.get("QDB_BENCH_DATA") or os.path.join(tempfile.gettempdir(), "qdb_library_bench")

# Goals of the ratios, by engine run or by measure; 1.0 when not listed, None: reported only.
# They are the program's own (bench/ratio_reporter.cpp).
GOALS = {"Scan": 0.8, "Scan/EngineUnprepared": None, "SqlClassLoansNoJoinOptimize": None,
         "SqlClassLoansLoansFirst": 1.5, "SqlClassLoansReadersFirst": 1.5, "SqlOpenLoans": 1.5,
         "LibrarySevenTableCommaJoin": 2.0}
# Goals given as a time rather than a ratio, by the start of the measure's name: at most
# (factor x SQLite's time + milliseconds), and at most a ceiling in milliseconds where one is given
# (bench/join_shapes_bench.cpp).
TIME_GOALS = [("JoinChain", 10.0, 10.0, 100.0), ("JoinOnePair", 2.0, 10.0, None),
              ("JoinTwoPairs", 2.0, 10.0, None), ("JoinKey", 2.0, 50.0, None)]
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

# A table doubled by INSERT ... SELECT at several sizes (bench/memory_insert_bench.cpp): the
# measure, and the goal of its cost per row at the largest size over the smallest.
DOUBLING = [("MemoryInsertSelect", 2.0)]


# The program's own statements (bench/app_statements.cpp): the goal of the ratio, at most 1.0 for
# the whole-table lists, else 1.5; under SMALL_ANSWER_MS where they return fewer than SMALL_ANSWER
# rows; the desk statements under DESK_MS at every size.
APP_PREFIX = "App"
WHOLE_TABLE_LISTS = ("AppAuthors405", "AppPaidFines")
SMALL_ANSWER = 1000
SMALL_ANSWER_MS = 100.0
DESK = ("AppReturnReceipt387", "AppLoanReceipt385", "AppLoanLines", "AppReaderHistory457")
DESK_MS = 1.0
# A later prepare of each statement's text (PrepareApp<statement>, on a connection that prepared
# it before), at most PREPARE_GOAL times SQLite's; a table of its own.
PREPARE_PREFIX = "PrepareApp"
PREPARE_GOAL = 2.0

# The runs at the default caches, suffixed in the names, and the configured ones.
DEFAULT_SUFFIX = "@default"
# The rows each measure reported, by name.
ROWS = {}


# Measures through the components configure the process's engine themselves: after a library
# measure has started the engine they cannot, so they run in a process of their own.
OWN_PROCESS = ("TableScan/", "ParamInsert/")


# A measure with a minimum time of its own has it in its name ("<name>/min_time:0.050"); it is
# known by the name without it.
MIN_TIME = r"/min_time:[0-9.]+"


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
        pattern = "^(" + "|".join(re.escape(n) for n in names) + ")(" + MIN_TIME + ")?$"
        env = dict(os.environ, QDB_BENCH_ITEMS=str(items), QDB_BENCH_DATA=DATA,
                   QDB_BENCH_CACHES=caches)
        subprocess.run([PROGRAM, "--benchmark_filter=" + pattern, "--benchmark_out=" + out.name,
                        "--benchmark_out_format=json"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        report = json.load(open(out.name))
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    times = {}
    for bench in report["benchmarks"]:
        name = re.sub(MIN_TIME + "$", "", bench["name"])
        key = "real_time" if name.startswith(REAL_TIME) else "cpu_time"
        times[name] = bench[key] * scale[bench["time_unit"]]
        if "rows" in bench:
            ROWS[(items, name)] = int(bench["rows"])
    return times


def pairs(items, names, with_defaults=True):
    """Per name the list of its times over the rounds, engine and SQLite runs alternating; the
    runs at the default caches under the name with DEFAULT_SUFFIX."""
    ours = [n for n in names if not n.endswith("/Sqlite")]
    peers = [n for n in names if n.endswith("/Sqlite")]
    times = {n: [] for n in names}
    if with_defaults:
        times.update({n + DEFAULT_SUFFIX: [] for n in names})
    for pair in range(PAIRS):
        groups = [(ours, "configured", ""), (peers, "configured", "")]
        if with_defaults:
            groups += [(ours, "default", DEFAULT_SUFFIX), (peers, "default", DEFAULT_SUFFIX)]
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
    rows = ["| case | ours, default caches (ms) | ratio to SQLite's default | ours, configured (ms) | "
            "SQLite, same budget (ms) | ratio | goal |", "|---|---:|---:|---:|---:|---:|---|"]
    missed = []
    for name, ours in times.items():
        measure, _, variant = name.rpartition("/")
        peer = times.get(measure + "/Sqlite")
        if not variant.startswith("Engine") or variant.endswith(DEFAULT_SUFFIX) or not peer \
                or not ours or measure.startswith((APP_PREFIX, PREPARE_PREFIX)):
            continue
        ratio = statistics.median(o / p for o, p in zip(ours, peer))
        defaults = times.get(name + DEFAULT_SUFFIX)
        default_peer = times.get(measure + "/Sqlite" + DEFAULT_SUFFIX)
        if defaults and default_peer:
            default_ratio = statistics.median(o / p for o, p in zip(defaults, default_peer))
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


def engine_pairs(times, prefix):
    """Each measure under `prefix` run on both engines: its name, our times, SQLite's, and the
    median of the run-by-run ratios."""
    for name, ours in times.items():
        measure, _, variant = name.rpartition("/")
        peer = times.get(measure + "/Sqlite")
        if variant != "Engine" or not measure.startswith(prefix) or not ours or not peer:
            continue
        yield name, measure, ours, peer, statistics.median(o / p for o, p in zip(ours, peer))


def app_table(times, items):
    """The program's own statements at the main size, with the goals each must meet."""
    rows = ["| statement | rows | ours, configured (ms) | SQLite, same budget (ms) | ratio | "
            "ours, default (ms) | SQLite, default (ms) | goals | met |",
            "|---|---:|---:|---:|---:|---:|---:|---|---|"]
    missed = []
    for name, measure, ours, peer, ratio in engine_pairs(times, APP_PREFIX):
        ms = statistics.median(ours)
        answer = ROWS.get((items, name))
        limit = 1.0 if measure in WHOLE_TABLE_LISTS else 1.5
        goals = [f"ratio <= {limit:.1f}"]
        failed = [] if ratio <= limit else ["ratio"]
        if answer is not None and answer < SMALL_ANSWER:
            goals.append(f"< {SMALL_ANSWER_MS:.0f} ms")
            if ms >= SMALL_ANSWER_MS:
                failed.append("time")
        if measure in DESK:
            goals.append(f"< {DESK_MS:.0f} ms")
            if ms >= DESK_MS:
                failed.append("desk")
        if failed:
            missed.append(f"{measure} ({', '.join(failed)})")
        defaults = times.get(name + DEFAULT_SUFFIX)
        default_peer = times.get(measure + "/Sqlite" + DEFAULT_SUFFIX)
        default_cells = (f"{statistics.median(defaults):.3f} | {statistics.median(default_peer):.3f}"
                         if defaults and default_peer else "- | -")
        rows.append(f"| {measure} | {answer if answer is not None else '-'} | {ms:.3f} | "
                    f"{statistics.median(peer):.3f} | {ratio:.2f} | {default_cells} | "
                    f"{'; '.join(goals)} | {'missed: ' + ', '.join(failed) if failed else 'yes'} |")
    return rows, missed


def prepare_table(times):
    """A later prepare of each statement's text at the main size, against SQLite's."""
    rows = ["| statement | ours, configured (ms) | SQLite, same budget (ms) | ratio | goal |",
            "|---|---:|---:|---:|---|"]
    missed = []
    for _, measure, ours, peer, ratio in engine_pairs(times, PREPARE_PREFIX):
        miss = ratio > PREPARE_GOAL
        if miss:
            missed.append(measure)
        rows.append(f"| {measure[len('Prepare'):]} | {statistics.median(ours):.3f} | "
                    f"{statistics.median(peer):.4f} | {ratio:.1f} | <= {PREPARE_GOAL:.1f}"
                    f"{' (missed)' if miss else ''} |")
    return rows, missed


def desk_table(by_size):
    """The desk statements at every size: the engine's time and SQLite's, and the goal."""
    sizes = sorted(by_size)
    rows = ["| statement | rows at " + " / ".join(f"{s:,}" for s in sizes) + " |" +
            "".join(f" ours at {s:,} (ms) | SQLite at {s:,} (ms) |" for s in sizes) + " goal |",
            "|---|---:|" + "---:|" * (2 * len(sizes)) + "---|"]
    missed = []
    for measure in DESK:
        cells = []
        answers = []
        failed = False
        for size in sizes:
            ours = by_size[size].get(measure + "/Engine")
            peer = by_size[size].get(measure + "/Sqlite")
            answers.append(str(ROWS.get((size, measure + "/Engine"), "-")))
            if ours:
                failed |= statistics.median(ours) >= DESK_MS
            cells.append(f" {statistics.median(ours):.4f} |" if ours else " - |")
            cells.append(f" {statistics.median(peer):.4f} |" if peer else " - |")
        if failed:
            missed.append(f"{measure} desk time")
        rows.append(f"| {measure} | {' / '.join(answers)} |{''.join(cells)} "
                    f"< {DESK_MS:.0f} ms{' (missed)' if failed else ''} |")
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


def doubling_table(times):
    """The cost per row of each doubling measure at each of its sizes ("<measure>/<engine>/<rows>"),
    and the factor from the smallest size to the largest."""
    rows = ["| case | engine | rows: cost per row inserted (us) | largest / smallest | goal |",
            "|---|---|---|---:|---|"]
    missed = []
    for measure, goal in DOUBLING:
        for engine in ("Engine", "Sqlite"):
            costs = {}
            for name, runs in times.items():
                parts = name.split("/")
                if parts[:2] == [measure, engine] and len(parts) == 3 and parts[2].isdigit() \
                        and runs:
                    costs[int(parts[2])] = statistics.median(runs) * 1e3 / int(parts[2])
            if not costs:
                continue
            sizes = sorted(costs)
            factor = costs[sizes[-1]] / costs[sizes[0]]
            mark = f"<= {goal:.1f}" if engine == "Engine" else "(peer)"
            if engine == "Engine" and factor > goal:
                mark += " (missed)"
                missed.append(f"{measure} growth")
            cells = ", ".join(f"{s:,}: {costs[s]:.3f}" for s in sizes)
            rows.append(f"| {measure} | {engine} | {cells} | {factor:.2f} | {mark} |")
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
    listed = [re.sub(MIN_TIME + "$", "", n) for n in listed]
    if ONLY:
        listed = [n for n in listed if re.search(ONLY, n)]
    os.makedirs(DATA, exist_ok=True)
    print(f"Main size {MAIN_ITEMS:,} items, {PAIRS} pairs of runs", file=sys.stderr)
    main_times = pairs(MAIN_ITEMS, listed)
    growth_names = [f"{m}/{e}" for m, _, _, _ in GROWTH for e in ("Engine", "Sqlite")]
    growth_names += [f"{m}/{e}" for m in DESK for e in ("Engine", "Sqlite")]
    growth_names = [n for n in growth_names if n in listed]
    by_size = {}
    for size in SIZES:
        if size == MAIN_ITEMS:
            by_size[size] = {n: main_times[n] for n in growth_names if n in main_times}
        else:
            print(f"Growth at {size:,} items", file=sys.stderr)
            by_size[size] = pairs(size, growth_names, with_defaults=False)

    cases, missed = cases_table(main_times)
    apps, app_missed = app_table(main_times, MAIN_ITEMS)
    prepares, prepare_missed = prepare_table(main_times)
    desk, desk_missed = desk_table(by_size)
    growth, growth_missed = growth_table(by_size)
    doubling, doubling_missed = doubling_table(main_times)
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    setting = (f"{stamp}, {os.cpu_count()} CPUs, libraries on {file_system(DATA)}; "
               f"{MAIN_ITEMS:,} items, medians of {PAIRS} rounds of runs (CPU time; real time for "
               f"{', '.join(REAL_TIME)}); the file cache is not dropped before a cold open.")
    setting += (" The configured column gives SQLite the engine's cache budget of one table, its "
                "data, index and BLOB caches together (PRAGMA cache_size in KiB, negative: "
                "bench/bench_caches.h), and SQLite's page size is the engine's index page (4,096 "
                "bytes); the default column gives each engine its own default caches.")
    tables = ["Measured " + setting, "", *cases, "",
              "The program's own statements, built by its screens' builders (configured caches; "
              "rows equal on both engines, checked before timing):", "", *apps, "",
              "A later prepare of each of those statements' text, on a connection that prepared "
              "it before (configured caches):", "", *prepares, "",
              "The desk statements at every size (configured caches):", "", *desk, "",
              "Growth (cost per unit, medians, configured caches):", "", *growth, "",
              "A table doubled by one INSERT ... SELECT, in memory (medians, configured caches):",
              "", *doubling, ""]
    all_missed = missed + app_missed + prepare_missed + desk_missed + growth_missed + \
        doubling_missed
    tables.append("Missed goals: " + (", ".join(all_missed) if all_missed else "none") + ".")
    text = "\n".join(tables)
    print(text)
    if ONLY:
        return  # a part of the measures: the written tables stay those of the last whole run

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
