#!/usr/bin/python3
"""Mutation testing: does the test suite notice a planted fault?

Applies one mutant at a time from lists under scripts/mutants/, builds,
runs the tests of the mutant's area, records whether the tests noticed
(killed), did not (survived) or the mutant did not build (no-build), and
puts the file back -- also when the run is interrupted (Ctrl-C, SIGTERM,
SIGHUP), and at the next start when it was killed outright.

    /usr/bin/python3 scripts/mutate.py [options] [LIST ...]

LIST: mutant lists (default: every scripts/mutants/*.txt). Options:

    --build DIR     build directory for the mutants (default: build-mutate;
                    configured here, Release, when it has no CMakeCache.txt)
    --jobs N        parallel build and test jobs (default: 8)
    --timeout S     per-test timeout, seconds (default: 300)
    --only TEXT     only mutants whose "file:line kind" contains TEXT
    --check         only check that every mutant's original text is found;
                    build and run nothing
    --fix-lines     with --check: write the lines where the originals are
                    now into the lists
    --fast          stop each test run at its first failing test (then the
                    killers recorded are only the first ones)
    --restore       put back a file left mutated by a run that was killed,
                    and stop
    --results FILE  where the per-mutant results go (TSV; default:
                    BUILD/mutate-results.tsv)
    --report TSV... print the figures of earlier results files (of runs
                    over parts of the lists) together, and stop

A list is a text file:

    # Comment lines start with '#'.
    area: sky
    tests: ^(Sun|Shadow|Plan)\\.
    src/sky/shadow.cpp:98 flip   ma + mb > reach  ==>  ma + mb >= reach

`area:` names the figures the list adds to; `tests:` is the ctest -R
regular expression of the tests to run (default: all). Each mutant line is
FILE:LINE KIND ORIGINAL ==> MUTATED: the first occurrence of ORIGINAL on
line LINE of FILE becomes MUTATED (which may be empty: a check left out).
When the line has moved, the nearest line within 40 lines that holds
ORIGINAL is used, or else the only line of the file that holds it; when
none does, the mutant is "stale" and reported.
KIND is one word naming the fault: off-by-one, flip (a comparison or a
condition), constant (a wrong digit), sign, unit, skip (a check left out)
and the like.

A comment line "# equivalent: WHY" or "# unreachable: WHY" just before a
mutant says why it is expected to survive; the report shows the reason
beside it.

Only the test programs that hold the selected tests are built for each
mutant (with the programs they run), found from ctest's own list. A
mutant that compiles but breaks a step of the build that runs the
programs (making the sample data) counts as killed by the build. The
build and test output of each mutant goes to BUILD/mutate-logs/.

Exit status: 0 when every mutant that built was killed or carries a
reason, 1 when a survivor has none, 2 for bad usage or a broken list.
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
MUTANT_DIR = ROOT / "scripts" / "mutants"
MUTANT_LINE = re.compile(r"^(\S+):(\d+)\s+(\S+)\s+(.*?)\s+==>\s?(.*)$")
NEARBY_LINES = 40


class Interrupted(Exception):
    """A signal asked the run to stop."""


@dataclass
class Mutant:
    list_file: str
    list_line: int
    area: str
    tests: str
    path: str
    line: int
    kind: str
    original: str
    mutated: str
    reason: str = ""  # "equivalent: ..." or "unreachable: ..."
    status: str = ""
    killers: list = field(default_factory=list)
    used_line: int = 0
    seconds: float = 0.0

    def where(self):
        return f"{self.path}:{self.line}"


def fail_usage(message):
    print(f"mutate: {message}", file=sys.stderr)
    sys.exit(2)


def read_list(path):
    """The mutants of one list file."""
    area, tests = Path(path).stem, ""
    reason = ""
    mutants = []
    for number, raw in enumerate(Path(path).read_text().splitlines(), 1):
        line = raw.rstrip()
        if not line.strip():
            reason = ""
            continue
        if line.startswith("#"):
            text = line[1:].strip()
            if text.startswith(("equivalent:", "unreachable:")):
                reason = text
            continue
        if line.startswith("area:"):
            area = line[5:].strip()
            continue
        if line.startswith("tests:"):
            tests = line[6:].strip()
            continue
        m = MUTANT_LINE.match(line)
        if not m:
            fail_usage(f"{path}:{number}: not FILE:LINE KIND ORIGINAL ==> MUTATED")
        file_, line_no, kind, original, mutated = m.groups()
        if original == mutated:
            fail_usage(f"{path}:{number}: the mutant changes nothing")
        mutants.append(Mutant(str(path), number, area, tests, file_, int(line_no), kind, original, mutated, reason))
        reason = ""
    return mutants


def locate(m, lines):
    """The index of the line to mutate: LINE when it holds the original,
    else the nearest line that does; None when none near does."""
    want = m.line - 1
    for distance in range(NEARBY_LINES + 1):
        for i in (want - distance, want + distance):
            if 0 <= i < len(lines) and m.original in lines[i]:
                return i
    # Moved further: the one line of the file that holds it, if only one does.
    holding = [i for i, line in enumerate(lines) if m.original in line]
    return holding[0] if len(holding) == 1 else None


# ---- keeping the source safe -------------------------------------------

class Guard:
    """Holds the one file a mutant changes, with a journal beside the build
    so that a run killed outright is undone at the next start."""

    def __init__(self, build):
        self.journal = Path(build) / "mutate-journal.json"
        self.backup = Path(build) / "mutate-backup"
        self.path = None

    def restore_leftover(self):
        if not self.journal.exists():
            return False
        entry = json.loads(self.journal.read_text())
        target = ROOT / entry["path"]
        shutil.copyfile(self.backup, target)
        self.journal.unlink()
        print(f"mutate: restored {entry['path']} left mutated by an earlier run")
        return True

    def apply(self, path, text):
        target = ROOT / path
        shutil.copyfile(target, self.backup)
        self.journal.write_text(json.dumps({"path": path}))
        self.path = target
        target.write_text(text)

    def restore(self):
        if self.path is None:
            return
        shutil.copyfile(self.backup, self.path)
        self.journal.unlink()
        self.path = None


def on_signal(signum, _frame):
    raise Interrupted(signal.Signals(signum).name)


# ---- building and testing ----------------------------------------------

def run(cmd, timeout=None):
    """Runs a command in its own process group; on a timeout or an
    interruption the whole group is ended. Returns (status, output)."""
    p = subprocess.Popen(cmd, cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                         start_new_session=True)
    try:
        out, _ = p.communicate(timeout=timeout)
        return p.returncode, out
    except BaseException:
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        p.communicate()
        raise


def configure(build, jobs):
    if (Path(build) / "CMakeCache.txt").exists():
        return
    print(f"mutate: configuring {build}")
    status, out = run(["cmake", "-S", str(ROOT), "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DZORVEX_BENCH=OFF"])
    if status != 0:
        print(out)
        fail_usage(f"cannot configure {build}")


def test_programs(build, regex):
    """The targets holding the tests ctest -R regex selects (None: all)."""
    if not regex:
        return None
    status, out = run(["ctest", "--test-dir", build, "-N", "-R", regex, "--show-only=json-v1"])
    if status != 0:
        fail_usage(f"ctest cannot list the tests of {regex!r}:\n{out}")
    # ctest prints its "changing into" note before the JSON.
    listing = json.loads(out[out.index("{"):])
    names = set()
    for t in listing.get("tests", []):
        command = t.get("command") or []
        if command:
            names.add(Path(command[0]).name)
    return sorted(names)


def build_targets(build, targets, jobs, timeout=3600):
    cmd = ["cmake", "--build", build, "-j", str(jobs)]
    if targets:
        cmd += ["--target", *targets]
    return run(cmd, timeout)


# What a compiler or linker says when the mutant is no program at all.
COMPILE_ERROR = re.compile(r": (fatal )?error:|undefined reference|ld returned|error: ld")


def build_step_failure(out):
    """The first line of a failed build that names what went wrong."""
    lines = out.splitlines()
    # The program's own message is the last line it printed before make
    # reported the step's failure.
    for i, line in enumerate(lines):
        if re.search(r"\*\*\* \[.*\] Error", line):
            for before in reversed(lines[:i]):
                if before.strip() and not before.startswith(("gmake", "make", "[")):
                    return before.strip()[:120]
            break
    return "a build step failed"


FAILED_TEST = re.compile(r"^\s*\d+ - (\S+) \((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception|"
                         r"Child aborted|Not Run|\*\*\*)", re.M)


def run_tests(build, regex, jobs, timeout, fast):
    cmd = ["ctest", "--test-dir", build, "-j", str(jobs), "--timeout", str(timeout)]
    if regex:
        cmd += ["-R", regex]
    if fast:
        cmd += ["--stop-on-failure"]
    status, out = run(cmd, timeout * 4 + 600)
    if status == 0:
        return True, [], out
    killers = FAILED_TEST.findall(out)
    return False, [name for name, _ in killers] or ["(ctest status %d)" % status], out


# ---- the run --------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("lists", nargs="*")
    ap.add_argument("--build", default="build-mutate")
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--timeout", type=int, default=300)
    ap.add_argument("--only", default="")
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--fix-lines", action="store_true")
    ap.add_argument("--fast", action="store_true")
    ap.add_argument("--restore", action="store_true")
    ap.add_argument("--results", default="")
    ap.add_argument("--report", nargs="+", default=None)
    a = ap.parse_args()
    if a.report:
        return report(read_results(a.report))

    build = str((ROOT / a.build) if not os.path.isabs(a.build) else Path(a.build))
    Path(build).mkdir(parents=True, exist_ok=True)
    guard = Guard(build)
    guard.restore_leftover()
    if a.restore:
        return 0

    lists = a.lists or sorted(str(p) for p in MUTANT_DIR.glob("*.txt"))
    if not lists:
        fail_usage(f"no mutant lists in {MUTANT_DIR}")
    mutants = [m for path in lists for m in read_list(path)]
    mutants = [m for m in mutants if a.only in f"{m.where()} {m.kind}"]

    # Every original must be found before anything is built.
    sources = {}
    stale = 0
    for m in mutants:
        if m.path not in sources:
            p = ROOT / m.path
            if not p.exists():
                fail_usage(f"{m.list_file}:{m.list_line}: no file {m.path}")
            sources[m.path] = p.read_text()
        i = locate(m, sources[m.path].split("\n"))
        if i is None:
            m.status = "stale"
            stale += 1
            print(f"mutate: {m.list_file}:{m.list_line}: {m.original!r} not found near {m.where()}")
        else:
            m.used_line = i + 1
    if a.check:
        moved = [m for m in mutants if m.used_line and m.used_line != m.line]
        for m in moved:
            print(f"mutate: {m.list_file}:{m.list_line}: {m.where()} is now line {m.used_line}")
        if a.fix_lines and moved:
            fix_lines(moved)
        print(f"mutate: {len(mutants) - stale} of {len(mutants)} mutants found in their files")
        return 2 if stale else 0

    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, on_signal)
    configure(build, a.jobs)
    print(f"mutate: building the unmutated tree in {build}")
    status, out = build_targets(build, None, a.jobs)
    if status != 0:
        print(out[-4000:])
        fail_usage("the unmutated tree does not build")

    programs = {}
    logs = Path(build) / "mutate-logs"
    shutil.rmtree(logs, ignore_errors=True)
    logs.mkdir()
    results_path = Path(a.results) if a.results else Path(build) / "mutate-results.tsv"
    try:
        for n, m in enumerate(mutants, 1):
            if m.status == "stale":
                continue
            start = time.monotonic()
            if m.tests not in programs:
                programs[m.tests] = test_programs(build, m.tests)
                # The unmutated tests must pass, or nothing can be told
                # (built again: the last mutant's programs may be there).
                status, out = build_targets(build, programs[m.tests], a.jobs)
                if status != 0:
                    print(out[-4000:])
                    fail_usage("the unmutated tree does not build")
                ok, killers, _ = run_tests(build, m.tests, a.jobs, a.timeout, False)
                if not ok:
                    fail_usage(f"tests {m.tests!r} fail without a mutant: {', '.join(killers)}")
            # The file as it is now (not as it was when the run began).
            text = (ROOT / m.path).read_text().split("\n")
            i = locate(m, text)
            if i is None:
                m.status = "stale"
                print(f"mutate: {m.list_file}:{m.list_line}: {m.original!r} no longer near {m.where()}")
                continue
            m.used_line = i + 1
            text[i] = text[i].replace(m.original, m.mutated, 1)
            try:
                guard.apply(m.path, "\n".join(text))
                status, out = build_targets(build, programs[m.tests], a.jobs)
                if status != 0 and COMPILE_ERROR.search(out):
                    m.status = "no-build"
                elif status != 0:
                    # It compiled, but a step of the build that runs the
                    # programs (the sample data) failed: the build noticed.
                    m.status = "killed"
                    m.killers = ["(the build: " + build_step_failure(out) + ")"]
                else:
                    ok, m.killers, out = run_tests(build, m.tests, a.jobs, a.timeout, a.fast)
                    m.status = "survived" if ok else "killed"
                (logs / f"{n:03d}-{m.status}.txt").write_text(f"{m.where()} {m.kind}: {m.original!r} -> "
                                                             f"{m.mutated!r}\n\n{out}")
            finally:
                guard.restore()
            m.seconds = time.monotonic() - start
            note = f" ({m.reason})" if m.reason and m.status == "survived" else ""
            killed_by = f" by {', '.join(m.killers[:3])}{' ...' if len(m.killers) > 3 else ''}" if m.killers else ""
            print(f"[{n}/{len(mutants)}] {m.status:8} {m.path}:{m.used_line} {m.kind}: {m.original!r} -> "
                  f"{m.mutated!r}{killed_by}{note} [{m.seconds:.0f} s]", flush=True)
    except Interrupted as e:
        print(f"mutate: stopped by {e}; the source is as it was")
        return 130
    finally:
        guard.restore()
        # The last build holds the last mutant: bring it back to the tree.
        if any(m.status for m in mutants):
            try:
                build_targets(build, None, a.jobs)
            except BaseException:
                pass
        write_results(results_path, mutants)

    return report(mutants)


def fix_lines(moved):
    """Writes the lines where the originals are now into the lists."""
    by_list = {}
    for m in moved:
        by_list.setdefault(m.list_file, []).append(m)
    for path, ms in by_list.items():
        lines = Path(path).read_text().split("\n")
        for m in ms:
            lines[m.list_line - 1] = lines[m.list_line - 1].replace(f"{m.path}:{m.line} ", f"{m.path}:{m.used_line} ", 1)
        Path(path).write_text("\n".join(lines))
        print(f"mutate: {path}: {len(ms)} line numbers brought up to date")


def read_results(paths):
    """The mutants of earlier results files, as write_results wrote them."""
    mutants = []
    for path in paths:
        with open(path) as f:
            next(f)
            for row in f:
                c = row.rstrip("\n").split("\t")
                m = Mutant(path, 0, c[0], "", c[1], int(c[2]), c[3], c[4], c[5], c[8], c[6],
                           c[7].split() if c[7] else [])
                m.used_line = m.line
                mutants.append(m)
    return mutants


def write_results(path, mutants):
    with open(path, "w") as f:
        f.write("area\tfile\tline\tkind\toriginal\tmutated\tstatus\tkilled_by\treason\n")
        for m in mutants:
            if not m.status:
                continue
            f.write("\t".join([m.area, m.path, str(m.used_line or m.line), m.kind, m.original, m.mutated, m.status,
                               " ".join(m.killers), m.reason]) + "\n")


def report(mutants):
    areas = {}
    for m in mutants:
        areas.setdefault(m.area, []).append(m)
    print()
    print(f"{'area':12} {'mutants':>7} {'built':>6} {'killed':>6} {'survived':>8} {'no-build':>8} {'stale':>5} "
          f"{'killed %':>8}")
    unexplained = 0
    totals = [0, 0, 0, 0, 0, 0]
    for area, ms in areas.items():
        counts = [len(ms)] + [sum(1 for m in ms if m.status == s) for s in ("killed", "survived", "no-build", "stale")]
        built = counts[1] + counts[2]
        row = [counts[0], built, counts[1], counts[2], counts[3], counts[4]]
        totals = [x + y for x, y in zip(totals, row)]
        rate = f"{100.0 * counts[1] / built:.1f}" if built else "-"
        print(f"{area:12} {row[0]:7} {row[1]:6} {row[2]:6} {row[3]:8} {row[4]:8} {row[5]:5} {rate:>8}")
    rate = f"{100.0 * totals[2] / totals[1]:.1f}" if totals[1] else "-"
    print(f"{'all':12} {totals[0]:7} {totals[1]:6} {totals[2]:6} {totals[3]:8} {totals[4]:8} {totals[5]:5} {rate:>8}")
    survivors = [m for m in mutants if m.status == "survived"]
    if survivors:
        print("\nsurvivors:")
        for m in survivors:
            print(f"  {m.path}:{m.used_line} {m.kind}: {m.original!r} -> {m.mutated!r}"
                  f"{'  [' + m.reason + ']' if m.reason else '  [no reason given]'}")
            unexplained += 0 if m.reason else 1
    readme_only = [m for m in mutants if m.status == "killed" and m.killers and
                   all(k.startswith("Readme.") for k in m.killers)]
    if readme_only:
        print("\nkilled only by the README's examples:")
        for m in readme_only:
            print(f"  {m.path}:{m.used_line} {m.kind}: {m.original!r} -> {m.mutated!r}")
    return 1 if unexplained else 0


if __name__ == "__main__":
    sys.exit(main())
