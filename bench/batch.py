#!/usr/bin/env python3
"""calcconv-batch beside Gnumeric's ssconvert, on a sheet of the same cells.

    bench/batch.py --program build-bench/calcconv-batch [--runs 5] [--files 20]
                   [--results DIR]

Inputs (made here, in a temporary folder that is removed afterwards):

  FULL.DAT      a worksheet whose data block is as full as the 16-bit length
                field allows (65535 bytes at most), of rows of 12 cells:
                Shift-JIS text, half-width katakana, integers, plain text
  FULL.CSV      its CSV file as to-csv writes it (Shift-JIS)
  FULLU.CSV     the same cells in UTF-8 with RFC 4180 quoting
  FULL.gnumeric the same cells as a Gnumeric workbook (ssconvert of FULLU.CSV)
  20 small worksheets of 60 cells each, for the loop over a folder

Measured, each as the median wall time of N runs, and the peak resident
set size of one more run under GNU time (/usr/bin/time; for a loop, the
largest of its processes):

  - to-csv of FULL.DAT (bytes as they are; --utf8 --rfc4180) beside
    ssconvert FULL.gnumeric -> CSV;
  - to-sheet of FULL.CSV into a copy of FULL.DAT (bytes as they are; --utf8
    --rfc4180 from FULLU.CSV) beside ssconvert FULLU.CSV -> .gnumeric;
  - a loop over the folder, one process per file, for both programs.

Before timing, the outputs are checked: to-csv gives FULL.CSV byte for byte,
to-sheet gives FULL.DAT back byte for byte, and ssconvert's CSV holds the
same cells (compared as parsed values).
"""

import argparse
import csv
import io
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HEAD = (b"CALCCONV BENCH WORKSHEET\r\n\x1a").ljust(214, b"\x00")
TAG = b"\x00\x58"
PREAMBLE = b"\x01\x00@18 1 1 80 25 " + "分".encode("cp932") + b"\n"
TAIL = bytes(range(256)) * 2
LONGEST_BLOCK = 65535
COLUMNS = 12


def column_letters(column):
    if column <= 26:
        return chr(0x40 + column)
    return chr(0x40 + (column - 1) // 26) + chr(0x41 + (column - 1) % 26)


def numeric(value):
    return all(0x30 <= b <= 0x40 or b == 0x2E for b in value)


# A record as the cell writer writes it, so that to-sheet of the CSV file
# gives the worksheet back byte for byte.
def record(row, column, value):
    reference = (column_letters(column) + str(row)).encode("ascii")
    if numeric(value):
        return reference + b"\t\tN\t" + value + b"\t" + value + b"\n"
    return reference + b"\t\tS\t" + value + b"\n"


def cell_value(row, column):
    kind = column % 4
    if kind == 1:
        return f"品目{row}の{column}".encode("cp932")
    if kind == 2:
        return str(row * 1000 + column).encode("ascii")
    if kind == 3:
        return "ｶﾅ".encode("cp932") + str(row).encode("ascii")
    return f"v{row}x{column}".encode("ascii")


def cells_up_to(limit, columns=COLUMNS, rows=999):
    """Rows of cells whose records fill at most `limit` bytes of data block."""
    cells = []
    size = len(PREAMBLE)
    for row in range(1, rows + 1):
        line = [(row, c, cell_value(row, c)) for c in range(1, columns + 1)]
        line_size = sum(len(record(*cell)) for cell in line)
        if size + line_size > limit:
            break
        cells.extend(line)
        size += line_size
    return cells


def worksheet(cells):
    block = PREAMBLE + b"".join(record(*cell) for cell in cells)
    return HEAD + TAG + len(block).to_bytes(2, "little") + block + TAIL


def csv_of(cells, utf8=False, quote=False):
    lines = {}
    for row, column, value in cells:
        lines.setdefault(row, []).append((column, value))
    out = []
    last_row = max(lines) if lines else 0
    for row in range(1, last_row + 1):
        fields = [b""] * max((c for c, _ in lines.get(row, [])), default=0)
        for column, value in lines.get(row, []):
            if utf8:
                value = value.decode("cp932").encode("utf-8")
            if quote and any(b in value for b in b',"\r\n'):
                value = b'"' + value.replace(b'"', b'""') + b'"'
            fields[column - 1] = value
        out.append(b",".join(fields))
    return b"\r\n".join(out)


def parsed_cells(text):
    """The non-empty cells of a UTF-8 CSV text: {(row, column): value}."""
    cells = {}
    for r, fields in enumerate(csv.reader(io.StringIO(text, newline="")), start=1):
        for c, value in enumerate(fields, start=1):
            if value != "":
                cells[(r, c)] = value
    return cells


TIME = "/usr/bin/time"  # GNU time: the peak resident set size of the program alone


def run_once(command, cwd, before=None, rss_file=None):
    """Wall time of one run; under GNU time when rss_file is given."""
    if before:
        before()
    if rss_file:
        command = [TIME, "-o", rss_file, "-f", "%M"] + command
    start = time.perf_counter()
    result = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        errors = result.stderr.decode("utf-8", "replace")
        sys.exit(f"batch bench: {' '.join(command)} failed ({result.returncode}): {errors}")
    return elapsed


def measure(command, cwd, runs, before=None):
    """The median wall time of `runs` runs, and the peak resident set size
    (KiB) of one more run under GNU time (None without it)."""
    seconds = statistics.median(run_once(command, cwd, before) for _ in range(runs))
    rss = None
    if os.access(TIME, os.X_OK):
        rss_file = os.path.join(tempfile.gettempdir(), f"calcconv-batch-rss-{os.getpid()}")
        run_once(command, cwd, before, rss_file)
        with open(rss_file) as f:
            rss = int(f.read().split()[-1])
        os.remove(rss_file)
    return seconds, rss


def check(condition, what):
    if not condition:
        sys.exit(f"batch bench: check failed: {what}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the calcconv-batch binary")
    parser.add_argument("--ssconvert", default=shutil.which("ssconvert") or "ssconvert")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--files", type=int, default=20)
    parser.add_argument("--results", help="folder for batch.md (the table)")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    env_locale = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
    os.environ.update(env_locale)

    work = tempfile.mkdtemp(prefix="calcconv-batch-bench-")
    try:
        cells = cells_up_to(LONGEST_BLOCK)
        sheet = worksheet(cells)
        sheet_csv = csv_of(cells)
        sheet_csv_u = csv_of(cells, utf8=True, quote=True)

        def put(name, data):
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)

        def get(name):
            with open(os.path.join(work, name), "rb") as f:
                return f.read()

        put("FULL.DAT", sheet)
        put("FULL.CSV", sheet_csv)
        put("FULLU.CSV", sheet_csv_u)
        put("SHEET.DAT", sheet)

        def fresh_sheet():
            put("SHEET.DAT", sheet)

        # The outputs, checked once before anything is timed.
        subprocess.run([program, "to-csv", "FULL.DAT", "OUT.CSV"], cwd=work, check=True)
        check(get("OUT.CSV") == sheet_csv, "to-csv gives FULL.CSV")
        subprocess.run([program, "--utf8", "--rfc4180", "to-csv", "FULL.DAT", "OUTU.CSV"],
                       cwd=work, check=True)
        check(get("OUTU.CSV") == sheet_csv_u, "to-csv --utf8 --rfc4180 gives FULLU.CSV")
        subprocess.run([program, "to-sheet", "FULL.CSV", "SHEET.DAT"], cwd=work, check=True)
        check(get("SHEET.DAT") == sheet, "to-sheet gives the worksheet back")
        fresh_sheet()
        subprocess.run([program, "--utf8", "--rfc4180", "to-sheet", "FULLU.CSV", "SHEET.DAT"],
                       cwd=work, check=True)
        check(get("SHEET.DAT") == sheet, "to-sheet --utf8 --rfc4180 gives the worksheet back")
        fresh_sheet()

        quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        subprocess.run([args.ssconvert, "FULLU.CSV", "FULL.gnumeric"], cwd=work, check=True,
                       **quiet)
        subprocess.run([args.ssconvert, "FULL.gnumeric", "SS.csv"], cwd=work, check=True,
                       **quiet)
        ours = parsed_cells(sheet_csv_u.decode("utf-8"))
        theirs = parsed_cells(get("SS.csv").decode("utf-8"))
        check(ours == theirs, "ssconvert's CSV holds the same cells")

        # A folder of small worksheets.
        folder = os.path.join(work, "many")
        os.mkdir(folder)
        small_cells = cells_up_to(LONGEST_BLOCK, columns=6, rows=10)
        small = worksheet(small_cells)
        for i in range(args.files):
            with open(os.path.join(folder, f"S{i:03d}.DAT"), "wb") as f:
                f.write(small)
        subprocess.run([program, "--utf8", "--rfc4180", "to-csv", "S000.DAT", "S000.CSV"],
                       cwd=folder, check=True)
        for i in range(args.files):
            shutil.copy(os.path.join(folder, "S000.CSV"), os.path.join(folder, f"S{i:03d}.csv"))
            subprocess.run([args.ssconvert, f"S{i:03d}.csv", f"S{i:03d}.gnumeric"], cwd=folder,
                           check=True, **quiet)
        batch_loop = 'for f in *.DAT; do "$0" to-csv "$f" "${f%.DAT}.CSV" || exit 1; done'
        ss_loop = ('for f in *.gnumeric; do "$0" "$f" "${f%.gnumeric}.out.csv" '
                   '>/dev/null 2>&1 || exit 1; done')

        runs = args.runs
        rows = []

        def row(what, command, cwd=work, before=None):
            seconds, rss = measure(command, cwd, runs, before)
            rows.append((what, seconds, rss))

        row("calcconv-batch to-csv", [program, "to-csv", "FULL.DAT", "OUT.CSV"])
        row("calcconv-batch --utf8 --rfc4180 to-csv",
            [program, "--utf8", "--rfc4180", "to-csv", "FULL.DAT", "OUTU.CSV"])
        row("ssconvert .gnumeric -> .csv", [args.ssconvert, "FULL.gnumeric", "SS.csv"])
        row("calcconv-batch to-sheet", [program, "to-sheet", "FULL.CSV", "SHEET.DAT"],
            before=fresh_sheet)
        row("calcconv-batch --utf8 --rfc4180 to-sheet",
            [program, "--utf8", "--rfc4180", "to-sheet", "FULLU.CSV", "SHEET.DAT"],
            before=fresh_sheet)
        row("ssconvert .csv -> .gnumeric", [args.ssconvert, "FULLU.CSV", "SS.gnumeric"])
        row(f"loop: calcconv-batch to-csv, {args.files} files",
            ["/bin/sh", "-c", batch_loop, program], cwd=folder)
        row(f"loop: ssconvert .gnumeric -> .csv, {args.files} files",
            ["/bin/sh", "-c", ss_loop, args.ssconvert], cwd=folder)

        version = subprocess.run([args.ssconvert, "--version"], capture_output=True,
                                 text=True).stdout.splitlines()
        lines = [
            f"Sheet: {len(cells)} cells in {len(cells) // COLUMNS} rows of {COLUMNS} "
            f"({len(sheet) - len(HEAD) - len(TAIL) - 4} bytes of data block; "
            f"CSV {len(sheet_csv)} bytes Shift-JIS, {len(sheet_csv_u)} bytes UTF-8). "
            f"Folder: {args.files} worksheets of {len(small_cells)} cells. "
            f"Median of {runs} runs; {version[0] if version else 'ssconvert'}.",
            "",
            "| conversion | wall time (ms) | peak RSS (KiB) |",
            "|---|---:|---:|",
        ]
        for what, seconds, rss in rows:
            lines.append(f"| {what} | {seconds * 1000:.1f} | {rss if rss else '-'} |")
        table = "\n".join(lines) + "\n"
        print(table, end="")
        if args.results:
            os.makedirs(args.results, exist_ok=True)
            with open(os.path.join(args.results, "batch.md"), "w") as f:
                f.write(table)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
