#!/usr/bin/env python3
"""The calcconv benchmark: the programs measured side by side against a
floor program and other tools, in one run.

    bench/bench.py --bin build-bench [--plain-bin build-bench/plain]
                   [--rounds 51] [--slow-rounds 7] [--results DIR]
                   [--document BENCHMARKS.md]

--bin holds calcconv, calcconv-batch and bench-floor (bench/floor.cpp: the
same output bytes with one read, a memory scan and one write, and the same
durable steps). bench/run.sh builds them.

Inputs (made here, in a temporary folder that is removed afterwards):

  SMALL.DAT   the sample worksheet of examples/ (the smallest input)
  SMALL.CSV   a data file of three short lines
  FULL.DAT    a worksheet whose data block is 65535 bytes (the most the
              16-bit length field can describe), full of cells
  FULL.CSV    the data file that fills it: to-sheet writes a data block of
              exactly 65535 bytes from it, the same worksheet again
  COMMAS.CSV  100 MiB, almost only commas, a line end every ~100 KiB and
              a few cells (rows <= 999, columns <= 702, so that it fits)
  1,000 small worksheets of 60 cells, for the many-files case

Every output is checked: against the bytes it must have, and the floor's
against calcconv-batch's with cmp(1).

Wall time: each comparison runs its two sides next to each other, in
alternating order, round after round; whole processes, but for the
interactive program, which is driven in a pseudo-terminal as a user would
and timed from its last Return to its exit. Reported: the median of the
ratios of the pairs, their quartiles and range, and the medians and ranges
of the times beside them.

Also: instructions (valgrind --tool=callgrind, whole process), peak memory
(GNU time, massif), the size of the terminal writes (strace), and the CPU
time used while the program waits for a key.

The table of the run goes to DIR/results.md and, with --document FILE,
into FILE between its lines TABLE_BEGINS and TABLE_ENDS (below); the rest
of FILE stays as it is.

The driver answers the terminal's cursor-position request (ESC [6n) at once
from its own record of the cursor, as a terminal does.
"""

import argparse
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import zipfile
import termios
import time
import unicodedata

ROWS, COLUMNS = 25, 80
# Instructions of to-csv and to-sheet of the full-size sheet, at most this
# many times the floor's.
INSTRUCTION_GOAL = 2.0

ENV_LOCALE = "C.UTF-8"

# ---------------------------------------------------------------------------
# Worksheet and data file bytes, from the record layout.
#
#   file head (214 bytes), block tag 00 58, length field (16-bit LE),
#   data block: preamble ("@18" ... 95 AA 0A), cell records; tail.
#
# Records are made the way mode 2 writes them (empty second field; a numeric
# value stored twice), so that mode 2 of the CSV file that mode 1 makes gives
# the same worksheet back byte for byte.
# ---------------------------------------------------------------------------

HEAD = (b"CALCCONV BENCH WORKSHEET\r\n\x1a").ljust(214, b"\x00")
TAG = b"\x00\x58"
PREAMBLE = b"\x01\x00@18 1 1 80 25 " + "分".encode("cp932") + b"\n"
TAIL = bytes(range(256)) * 2  # 512 bytes after the data block
LONGEST_BLOCK = 65535


def sjis(s):
    return s.encode("cp932")


def numeric(value):
    return all(0x30 <= b <= 0x40 or b == 0x2E for b in value)


def reference(row, column):
    if column > 26:
        letters = bytes([0x40 + (column - 1) // 26, 0x41 + (column - 1) % 26])
    else:
        letters = bytes([0x40 + column])
    return letters + str(row).encode()


def record(row, column, value):
    out = reference(row, column) + b"\t\t"
    if numeric(value):
        return out + b"N\t" + value + b"\t" + value + b"\n"
    return out + b"S\t" + value + b"\n"


def worksheet(cells, tail=TAIL):
    block = PREAMBLE + b"".join(record(r, c, v) for r, c, v in cells)
    assert len(block) <= LONGEST_BLOCK
    return HEAD + TAG + struct.pack("<H", len(block)) + block + tail


def csv_of(cells):
    """The CSV text of cells in worksheet order, as mode 1 writes it."""
    out = bytearray()
    row, column = 1, 1
    for r, c, v in cells:
        if r > row:
            out += b"\r\n" * (r - row)
            row, column = r, 1
        if c > column:
            out += b"," * (c - column)
            column = c
        out += v
    return bytes(out)


FRUITS = ["りんご", "みかん", "ぶどう", "もも", "なし", "かき", "いちご", "メロン"]


def cell_value(row, column):
    """A mix of what worksheets hold: Japanese and ASCII text, half-width
    katakana, integers, decimals, dates and times."""
    k = row * 12 + column
    kinds = [
        lambda: sjis(FRUITS[k % len(FRUITS)] + "（第%d便）" % (row % 9 + 1)),
        lambda: b"%d" % (k * 37 % 100000),
        lambda: b"%d.%02d" % (k * 13 % 1000, k % 100),
        lambda: b"2024/%02d/%02d" % (row % 12 + 1, column % 28 + 1),
        lambda: b"%02d:%02d" % (row % 24, k % 60),
        lambda: b"item-%04d" % k,
        lambda: sjis("ﾊﾞﾅﾅ%d" % (k % 10)),
        lambda: b"%d" % (k * 7919 % 1000000),
        lambda: b"-%d" % (k % 500),
        lambda: b"%d.5" % (k % 77),
        lambda: sjis("備考：在庫あり") if k % 3 else b"",
        lambda: b"%d" % (row * 100 + column),
    ]
    return kinds[(column - 1) % len(kinds)]()


def full_cells():
    """Cells that fill a data block of exactly 65535 bytes: twelve columns,
    row after row, and the last bytes taken up by text cells of fitting
    length."""
    cells = []
    size = len(PREAMBLE)
    row = 1
    while True:
        line = [(row, c, cell_value(row, c)) for c in range(1, 13)]
        line = [cell for cell in line if cell[2]]
        line_size = sum(len(record(*cell)) for cell in line)
        if size + line_size > LONGEST_BLOCK - 400:
            break
        cells += line
        size += line_size
        row += 1
    left = LONGEST_BLOCK - size
    column = 1
    while left > 0:
        overhead = len(reference(row, column)) + 5  # TAB TAB "S" TAB ... LF
        if left - overhead <= 80:
            n = left - overhead
        else:
            n = min(80, left - overhead - 20)
        assert n >= 1
        value = (b"filler-" + b"x" * 80)[:n]
        cells.append((row, column, value))
        left -= overhead + n
        column += 1
    assert len(PREAMBLE) + sum(len(record(*c)) for c in cells) == LONGEST_BLOCK
    return cells


COMMAS_SIZE = 100 * 1024 * 1024
COMMAS_LINES = 999


def commas_cells():
    cells = []
    for row in range(1, COMMAS_LINES + 1, 50):
        cells.append((row, 1, b"line %d" % row))
        cells.append((row, (row * 7) % 702 + 1, sjis("値%d" % row)))
    return sorted(set(cells))


def commas_file(cells):
    """100 MiB: COMMAS_LINES lines of commas, each ending in CR LF, with the
    given cells in their columns."""
    per_line = COMMAS_SIZE // COMMAS_LINES
    extra = COMMAS_SIZE - per_line * COMMAS_LINES
    by_row = {}
    for r, c, v in cells:
        by_row.setdefault(r, []).append((c, v))
    out = bytearray()
    for row in range(1, COMMAS_LINES + 1):
        length = per_line - 2 + (extra if row == COMMAS_LINES else 0)
        line = bytearray()
        column = 1
        for c, v in sorted(by_row.get(row, [])):
            line += b"," * (c - column) + v
            column = c
        line += b"," * (length - len(line))
        out += line + b"\r\n"
    assert len(out) == COMMAS_SIZE
    return bytes(out)


def make_inputs(folder, sample_dir):
    inputs = {}

    def put(name, data):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        inputs[name] = data

    with open(os.path.join(sample_dir, "SAMPLE.DAT"), "rb") as f:
        put("SMALL.DAT", f.read())
    small_cells = [(1, 1, b"a"), (1, 2, b"12"), (3, 1, sjis("表"))]
    put("SMALL.CSV", csv_of(small_cells) + b"\r\n")

    cells = full_cells()
    put("FULL.DAT", worksheet(cells))
    # The CSV file mode 1 makes of FULL.DAT; as a data file it needs a line
    # end after its last value, which is otherwise never handed on.
    inputs["FULL.CSV.expected"] = csv_of(cells)
    put("FULL.CSV", csv_of(cells) + b"\r\n")

    few = commas_cells()
    put("COMMAS.CSV", commas_file(few))

    inputs["SMALL.DAT after SMALL.CSV"] = worksheet_after(inputs["SMALL.DAT"], small_cells)
    inputs["FULL.DAT after FULL.CSV"] = inputs["FULL.DAT"]
    inputs["FULL.DAT after COMMAS.CSV"] = worksheet_after(inputs["FULL.DAT"], few)
    inputs["full cells"] = len(cells)
    inputs["commas cells"] = len(few)
    return inputs


def worksheet_after(old, cells):
    """The worksheet that mode 2 makes of `old` with these cells."""
    tag = old.index(TAG, 214)
    length_at = tag + 2
    start = length_at + 2
    length = struct.unpack("<H", old[length_at:start])[0]
    end_mark = old.index(b"\x95\xaa\x0a", old.index(b"@18", start) + 3) + 3
    block = old[start:end_mark] + b"".join(record(*c) for c in cells)
    return old[:length_at] + struct.pack("<H", len(block)) + block + old[start + length :]


# ---------------------------------------------------------------------------
# The terminal: a pseudo-terminal, a record of the cursor for the answers to
# ESC [6n, and the keys of a user.
# ---------------------------------------------------------------------------


class Cursor:
    """Follows the cursor through what the program writes (UTF-8 text,
    CSI H/G/C/J, CR, LF, BS) on an 80-column screen with deferred wrap."""

    def __init__(self):
        self.row, self.col = 1, 1
        self.state = 0  # 0 text, 1 after ESC, 2 in CSI
        self.params = bytearray()
        self.utf8 = bytearray()
        self.requests = 0

    def _char(self, ch):
        width = 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1
        if self.col + width - 1 > COLUMNS:
            self.col = 1
            self.row = min(self.row + 1, ROWS)
        self.col += width

    def _csi(self, final):
        p = self.params.decode("latin-1")
        nums = [int(x) if x.isdigit() else 0 for x in p.split(";")] if p else []
        if final == "H":
            self.row = max(1, min(nums[0] if nums else 1, ROWS))
            self.col = max(1, min(nums[1] if len(nums) > 1 else 1, COLUMNS))
        elif final == "G":
            self.col = max(1, min(nums[0] if nums else 1, COLUMNS))
        elif final == "C":
            self.col = min(self.col + max(1, nums[0] if nums else 1), COLUMNS)
        elif final == "n" and p == "6":
            self.requests += 1
            return True
        return False

    def feed(self, data):
        """Returns the number of cursor-position requests in data, in order,
        with the cursor at each: a list of (row, col)."""
        asked = []
        for b in data:
            if self.state == 1:
                self.state = 2 if b == 0x5B else 0
                self.params.clear()
                continue
            if self.state == 2:
                if 0x40 <= b <= 0x7E:
                    self.state = 0
                    if self._csi(chr(b)):
                        asked.append((self.row, min(self.col, COLUMNS)))
                else:
                    self.params.append(b)
                continue
            if b == 0x1B:
                self.state = 1
            elif b == 0x0D:
                self.col = 1
            elif b == 0x0A:
                self.row = min(self.row + 1, ROWS)
            elif b == 0x08:
                self.col = max(1, min(self.col, COLUMNS) - 1)
            elif b < 0x20 or b == 0x7F:
                pass
            else:
                self.utf8.append(b)
                try:
                    text = self.utf8.decode("utf-8")
                except UnicodeDecodeError:
                    if len(self.utf8) >= 4:
                        self.utf8.clear()
                    continue
                self.utf8.clear()
                for ch in text:
                    self._char(ch)
        return asked


MENU_READY = "終了は ESC".encode("utf-8")
DOWN, RETURN, ESCAPE = b"\x1b[B", b"\r", b"\x1b"


class Run:
    """One run of the program in a fresh pseudo-terminal."""

    def __init__(self, argv, cwd, env=None):
        self.argv, self.cwd = argv, cwd
        self.env = dict(env or os.environ)
        self.env.update({"LANG": ENV_LOCALE, "LC_ALL": ENV_LOCALE, "TERM": "xterm-256color"})
        self.cursor = Cursor()
        self.before = bytearray()  # output up to the last key
        self.echo_bytes = 0  # output after the last key
        self.tail = bytearray()
        self.requests_answered = 0
        self.pid = None
        self.fd = None

    def start(self):
        pid, fd = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
                os.chdir(self.cwd)
                os.execvpe(self.argv[0], self.argv, self.env)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        self.started = time.perf_counter()

    def _handle(self, data, tracking):
        if tracking:
            self.before += data
            for row, col in self.cursor.feed(data):
                os.write(self.fd, b"\x1b[%d;%dR" % (row, col))
                self.requests_answered += 1
        else:
            self.echo_bytes += len(data)
            self.tail = (self.tail + data)[-256:]
            # No request is expected here; answer one all the same.
            if b"\x1b[6n" in data:
                os.write(self.fd, b"\x1b[%d;%dR" % (self.cursor.row, self.cursor.col))

    def pump(self, until, timeout=60.0, tracking=True):
        """Reads output until until() holds; False when the program ended."""
        deadline = time.perf_counter() + timeout
        while not until():
            left = deadline - time.perf_counter()
            if left <= 0:
                raise TimeoutError("no progress: %r" % bytes(self.before[-200:]))
            r, _, _ = select.select([self.fd], [], [], min(left, 1.0))
            if not r:
                continue
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return False
            if not data:
                return False
            self._handle(data, tracking)
        return True

    def wait_menu(self, timeout=60.0):
        self.pump(lambda: MENU_READY in self.before, timeout)

    def wait_request(self, count, timeout=60.0):
        self.pump(lambda: self.requests_answered >= count, timeout)

    def send(self, keys):
        os.write(self.fd, keys)

    def finish(self, timeout=1800.0):
        """Drains the output to the end of the process; returns (exit code,
        rusage)."""
        deadline = time.perf_counter() + timeout
        while True:
            left = deadline - time.perf_counter()
            if left <= 0:
                os.kill(self.pid, signal.SIGKILL)
                raise TimeoutError("the program did not end")
            r, _, _ = select.select([self.fd], [], [], min(left, 1.0))
            if not r:
                continue
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                break
            if not data:
                break
            self._handle(data, False)
        _, status, usage = os.wait4(self.pid, 0)
        self.ended = time.perf_counter()
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status), usage


def convert(program, cwd, mode, first, second, wrapper=()):
    """One conversion as a user types it. Returns a dict of what was seen."""
    run = Run(list(wrapper) + [program], cwd)
    run.start()
    run.wait_menu()
    run.send(RETURN if mode == 1 else DOWN + RETURN)
    run.wait_request(1)
    run.send(first.encode() + RETURN)
    run.wait_request(2)
    # From here on the output is the conversion's.
    typed = time.perf_counter()
    run.send(second.encode() + RETURN)
    code, usage = run.finish()
    return {
        "code": code,
        "wall": run.ended - typed,
        "total": run.ended - run.started,
        "echo": run.echo_bytes,
        "tail": bytes(run.tail),
        "usage": usage,
    }


def leave_at_menu(program, cwd, wrapper=()):
    run = Run(list(wrapper) + [program], cwd)
    run.start()
    run.wait_menu()
    run.send(ESCAPE)
    code, usage = run.finish()
    return {"code": code, "total": run.ended - run.started, "usage": usage}


def cpu_ns(pid):
    """CPU time of a process so far: nanoseconds from schedstat and the
    clock ticks of utime + stime."""
    with open("/proc/%d/schedstat" % pid) as f:
        ns = int(f.read().split()[0])
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    return ns, ticks


def idle_cpu(program, cwd, seconds):
    """CPU used while the program waits for a key: at the menu, then at the
    first file-name prompt."""
    run = Run([program], cwd)
    run.start()
    run.wait_menu()
    time.sleep(0.2)
    results = {}
    for place in ("menu", "prompt"):
        a = cpu_ns(run.pid)
        time.sleep(seconds)
        b = cpu_ns(run.pid)
        results[place] = (b[0] - a[0], b[1] - a[1])
        if place == "menu":
            run.send(RETURN)
            run.wait_request(1)
            time.sleep(0.2)
    run.send(ESCAPE)  # cancels the field: an empty name
    run.wait_request(2)
    run.send(ESCAPE)
    run.finish()
    return results


# ---------------------------------------------------------------------------
# Measurements.
# ---------------------------------------------------------------------------


def callgrind_total(path):
    with open(path) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    raise ValueError("no total in " + path)


def massif_peak(path):
    peak = 0
    heap = extra = 0
    with open(path) as f:
        for line in f:
            if line.startswith("mem_heap_B="):
                heap = int(line.split("=")[1])
            elif line.startswith("mem_heap_extra_B="):
                extra = int(line.split("=")[1])
                peak = max(peak, heap + extra)
    return peak


def time_v_max_rss(path):
    with open(path) as f:
        for line in f:
            if "Maximum resident set size" in line:
                return int(line.rsplit(":", 1)[1])
    raise ValueError("no maximum resident set size in " + path)


TRACE_LINE = re.compile(
    r"^(?:\d+\s+)?(read|write)\((\d+)<([^>]*)>,.*,\s*(\d+)\)\s+=\s+(-?\d+)")


def terminal_writes(path):
    """The blocks handed to the terminal after the last key was read, from
    a strace log: their sizes, in order. A write that the terminal takes
    only in part (or not at all, EAGAIN) and the writes that hand over the
    rest form one block: its size is what the first of them asked for."""
    events = []
    with open(path) as f:
        for line in f:
            m = TRACE_LINE.match(line)
            if m and m.group(3).startswith("/dev/pts/"):
                events.append((m.group(1), int(m.group(4)), int(m.group(5))))
    last_read = max((i for i, e in enumerate(events) if e[0] == "read" and e[2] > 0), default=-1)
    blocks = []
    rest = 0  # bytes of the current block not yet taken
    for kind, asked, took in events[last_read + 1:]:
        if kind != "write":
            continue
        if rest == 0:
            blocks.append(asked)
            rest = asked
        if took > 0:  # EAGAIN (-1) leaves the block as it was
            rest = max(0, rest - took)
    return blocks, len(blocks)


def annotate(callgrind_out):
    """The functions that take the most instructions, beside the profile."""
    if not shutil.which("callgrind_annotate"):
        return
    with open(callgrind_out + ".annotate.txt", "w") as f:
        subprocess.run(["callgrind_annotate", callgrind_out], stdout=f, stderr=subprocess.STDOUT)
    with open(callgrind_out + ".inclusive.txt", "w") as f:
        subprocess.run(["callgrind_annotate", "--inclusive=yes", callgrind_out], stdout=f,
                       stderr=subprocess.STDOUT)


# ---------------------------------------------------------------------------
# Report.
# ---------------------------------------------------------------------------


def kib(n):
    return "%.1f KiB" % (n / 1024) if n < 1024 * 1024 else "%.1f MiB" % (n / 1048576)


def millis(seconds):
    return "%.2f ms" % (seconds * 1000) if seconds < 10 else "%.1f s" % seconds


def millions(n):
    return "%.2f M" % (n / 1e6)


def machine():
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    kernel = os.uname().release
    cores = os.cpu_count()
    with open("/proc/meminfo") as f:
        mem = int(f.readline().split()[1]) // 1024
    return "%s, %d cores, %d MiB, Linux %s" % (cpu, cores, mem, kernel)




# ---------------------------------------------------------------------------
# Whole processes, timed.
# ---------------------------------------------------------------------------


def spawn_time(argv, cwd, stdout_path=None):
    """Wall time of one whole process, from the spawn to the end of wait4.
    Standard input is /dev/null; standard output goes to stdout_path or
    /dev/null, standard error to /dev/null. Fails on a non-zero exit."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, stdout_path or "/dev/null",
                os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
               (os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0)]
    if "/" not in argv[0]:
        argv = [shutil.which(argv[0]) or argv[0]] + list(argv[1:])
    here = os.getcwd()
    os.chdir(cwd)
    try:
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
        _, status, _ = os.wait4(pid, 0)
        wall = time.perf_counter() - start
    finally:
        os.chdir(here)
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError("%s ended with %d" % (" ".join(argv[:4]), code))
    return wall


def run_quiet(argv, cwd, **kw):
    result = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, **kw)
    return result


def peak_rss_kib(argv, cwd, stdout_path=None):
    """Maximum resident set size of one whole process (GNU time), KiB."""
    out = os.path.join(cwd, ".bench-time.txt")
    spawn_time(["/usr/bin/time", "-o", out, "-f", "%M"] + list(argv), cwd, stdout_path)
    with open(out) as f:
        value = int(f.read().split()[-1])
    os.remove(out)
    return value


# The cells of a workbook (its first sheet) for bench-xlsx-floor, read back
# with openpyxl: properties, number formats, column widths and cells, in the
# floor's binary form (bench/xlsx_floor.cpp).
XLSX_FLOOR_CELLS = r"""
import datetime, struct, sys, openpyxl
from openpyxl.utils.datetime import to_excel
book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
def text(s):
    b = s.encode("utf-8")
    return struct.pack("<H", len(b)) + b + b"\0"
p = book.properties
created = p.created.replace(tzinfo=datetime.timezone.utc).timestamp()
out = bytearray(b"XF1\0")
out += b"P" + text(p.title or "") + text(p.description or "") + struct.pack("<q", int(created))
formats, cells = {}, bytearray()
for row in sheet.iter_rows():
    for c in row:
        if c.value is None:
            continue
        if c.data_type == "s":
            cells += b"S" + struct.pack("<IH", c.row - 1, c.column - 1) + text(c.value)
            continue
        if c.number_format not in formats:
            formats[c.number_format] = len(formats)
            out += b"F" + text(c.number_format)
        v = c.value if c.data_type == "n" else to_excel(c.value)
        cells += b"N" + struct.pack("<IHHd", c.row - 1, c.column - 1, formats[c.number_format],
                                    float(v))
for d in sheet.column_dimensions.values():
    if d.customWidth:
        # The file holds the width plus the writer's 5 pixels of margin.
        out += b"W" + struct.pack("<HHd", d.min - 1, d.max - 1, round(d.width - 0.71))
# Printed one page wide, the file's name in the middle of the page header.
if not (sheet.sheet_properties.pageSetUpPr and sheet.sheet_properties.pageSetUpPr.fitToPage) or \
        sheet.page_setup.fitToHeight not in (0, "0") or \
        sheet.page_setup.fitToWidth not in (None, 1, "1"):
    sys.exit("the workbook does not print one page wide")
out += b"G" + bytes([sheet.page_setup.orientation == "landscape"]) + text(
    "&C" + (sheet.oddHeader.center.text or "").replace("&", "&&"))
with open(sys.argv[2], "wb") as f:
    f.write(out + cells)
"""


def same_zip_parts(a, b):
    """Whether two zip files hold the same parts, byte for byte."""
    with zipfile.ZipFile(a) as za, zipfile.ZipFile(b) as zb:
        names = sorted(za.namelist())
        return names == sorted(zb.namelist()) and all(za.read(n) == zb.read(n) for n in names)


def callgrind_of(argv, cwd, out_file):
    """Instructions of one whole process under callgrind."""
    spawn_time(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file,
                "--log-file=" + out_file + ".log"] + list(argv), cwd)
    annotate(out_file)
    return callgrind_total(out_file)


def massif_of(argv, cwd, out_file):
    spawn_time(["valgrind", "--tool=massif", "--massif-out-file=" + out_file,
                "--log-file=" + out_file + ".log"] + list(argv), cwd)
    return massif_peak(out_file)


DURABLE = ("fsync", "fdatasync", "rename", "renameat", "renameat2", "linkat", "flock")


def durable_steps(argv, cwd, out_file):
    """The calls that make a run durable and safe, counted with strace."""
    spawn_time(["strace", "-f", "-qq", "-o", out_file, "-e", "trace=" + ",".join(DURABLE)]
               + list(argv), cwd)
    counts = {}
    with open(out_file) as f:
        for line in f:
            m = re.match(r"^(?:\d+\s+)?(\w+)\(", line)
            if m and m.group(1) in DURABLE:
                counts[m.group(1)] = counts.get(m.group(1), 0) + 1
    os.remove(out_file)
    return ", ".join("%s %d" % (k, counts[k]) for k in DURABLE if k in counts) or "none"


def same_file(a, b):
    """The bytes of a and b compared with cmp(1)."""
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


# ---------------------------------------------------------------------------
# The two sides of a comparison.
# ---------------------------------------------------------------------------


class Side:
    """One command of a comparison. prepare() runs before each run, outside
    the timing; check() after it, also outside. A side is a whole process
    (argv in cwd), or the interactive conversion timed from its last Return
    to its exit (interactive = (mode, first name, second name))."""

    def __init__(self, label, argv=None, cwd=None, prepare=None, check=None, interactive=None,
                 program=None, stdout_path=None):
        self.label, self.argv, self.cwd = label, argv, cwd
        self.prepare, self.check = prepare, check
        self.interactive, self.program = interactive, program
        self.stdout_path = stdout_path
        self.times = []

    def run_once(self):
        if self.prepare:
            self.prepare()
        if self.interactive:
            mode, first, second = self.interactive
            seen = convert(self.program, self.cwd, mode, first, second)
            if seen["code"] != 0:
                raise RuntimeError("%s: exit code %d, screen ends %r" % (
                    self.label, seen["code"], seen["tail"]))
            wall = seen["wall"]
        else:
            wall = spawn_time(self.argv, self.cwd, self.stdout_path)
        if self.check:
            self.check()
        return wall


class Comparison:
    def __init__(self, name, a, b, goal=None, rounds=None, note=""):
        self.name, self.a, self.b, self.goal, self.rounds, self.note = name, a, b, goal, rounds, note
        self.pair_ratios = []

    def ratio(self):
        """The median of the ratios of the pairs: each pair ran next to each
        other, so a slow moment of the machine weighs on both sides."""
        return statistics.median(self.pair_ratios)

    def quartiles(self):
        q = statistics.quantiles(self.pair_ratios, n=4) if len(self.pair_ratios) > 1 else [
            self.pair_ratios[0]] * 3
        return q[0], q[2]


def interleave(comparisons, rounds):
    """Every comparison once (a warm-up that also checks both outputs), then
    `rounds` rounds in which each comparison runs its two sides next to each
    other, in alternating order."""
    for c in comparisons:
        c.a.run_once()
        c.b.run_once()
    for r in range(rounds):
        for c in comparisons:
            if c.rounds is not None and r >= c.rounds:
                continue
            if r % 2 == 0:
                ta = c.a.run_once()
                tb = c.b.run_once()
            else:
                tb = c.b.run_once()
                ta = c.a.run_once()
            c.a.times.append(ta)
            c.b.times.append(tb)
            c.pair_ratios.append(ta / tb)


# ---------------------------------------------------------------------------
# Report.
# ---------------------------------------------------------------------------


def spread(times):
    return "%s (%s to %s)" % (millis(statistics.median(times)), millis(min(times)),
                              millis(max(times)))


def verdict(met):
    return "-" if met is None else ("yes" if met else "**no**")


def comparison_rows(comparisons):
    lines = ["| case | A | B | A / B | quartiles; min to max | A: median (range) "
             "| B: median (range) | pairs | goal | reached |",
             "|---|---|---|---:|---:|---:|---:|---:|---|---|"]
    for c in comparisons:
        ratio = c.ratio()
        goal, met = "", None
        if c.goal:
            kind, bound = c.goal
            goal = ("within %gx" % bound) if kind == "max" else (
                "at least %gx faster (A / B at most %.3g)" % (bound, 1 / bound))
            met = ratio <= bound if kind == "max" else (1 / ratio) >= bound
        q1, q3 = c.quartiles()
        lines.append("| %s | %s | %s | **%.2f** | %.2f to %.2f; %.2f to %.2f | %s | %s | %d | %s | %s |" % (
            c.name, c.a.label, c.b.label, ratio, q1, q3, min(c.pair_ratios), max(c.pair_ratios),
            spread(c.a.times), spread(c.b.times), len(c.pair_ratios), goal or "", verdict(met)))
    return lines


# ---------------------------------------------------------------------------
# The run.
# ---------------------------------------------------------------------------

SMALL_FILES = 1000


def small_cells():
    return [(r, c, cell_value(r, c)) for r in range(1, 11) for c in range(1, 7) if cell_value(r, c)]


def python_csv_script():
    return ("import csv, sys\n"
            "with open(sys.argv[1], newline='', encoding='cp932') as i, "
            "open(sys.argv[2], 'w', newline='', encoding='cp932') as o:\n"
            "    csv.writer(o, lineterminator='\\r\\n').writerows(csv.reader(i))\n")


def csv_cells(text):
    """The non-empty cells of a CSV text: {(row, column): value}."""
    import csv
    import io
    cells = {}
    for r, fields in enumerate(csv.reader(io.StringIO(text, newline="")), start=1):
        for c, value in enumerate(fields, start=1):
            if value != "":
                cells[(r, c)] = value
    return cells


def supports(program, run_dir, argv_tail, made):
    """Whether the batch program takes this call: exit 0 and the file made."""
    result = run_quiet([program] + argv_tail, run_dir)
    return result.returncode == 0 and os.path.exists(os.path.join(run_dir, made))


CROWD_ENTRIES = 5000


def growth_comparisons(interactive, batch, scratch, inputs, small, small_csv, names, rounds_note):
    """Where the time grew with what is around the files: calcconv's mode 1
    in a folder of 5,000 entries (beside calcconv-batch there, and beside
    itself in a folder of a few), and to-csv -d over the outputs of an
    earlier run (beside a run into a new folder)."""
    crowd = os.path.join(scratch, "crowd")
    few = os.path.join(scratch, "few")
    for folder in (crowd, few):
        os.makedirs(folder)
        with open(os.path.join(folder, "FULL.DAT"), "wb") as f:
            f.write(inputs["FULL.DAT"])
    for i in range(CROWD_ENTRIES):
        open(os.path.join(crowd, "E%04d.TXT" % i), "wb").close()
    expected_csv = inputs["FULL.CSV.expected"]

    def gone_in(folder, name):
        def remove():
            p = os.path.join(folder, name)
            if os.path.lexists(p):
                os.remove(p)
        return remove

    def expect_in(folder, name, what):
        def check():
            with open(os.path.join(folder, name), "rb") as f:
                if f.read() != expected_csv:
                    raise RuntimeError("%s: %s differs from what was expected" % (what, name))
        return check

    def mode1(folder, label, output):
        return Side(label, None, folder, gone_in(folder, output),
                    expect_in(folder, output, label), interactive=(1, "FULL.DAT", output),
                    program=interactive)

    comparisons = [
        Comparison("interactive mode 1, folder of {:,} entries".format(CROWD_ENTRIES),
                   mode1(crowd, "calcconv, mode 1 from the last Return", "OUTI.CSV"),
                   Side("calcconv-batch to-csv", [batch, "to-csv", "FULL.DAT", "OUTB.CSV"], crowd,
                        gone_in(crowd, "OUTB.CSV"), expect_in(crowd, "OUTB.CSV", "to-csv")),
                   ("max", 1.3)),
        Comparison("interactive mode 1, {:,} entries against 1".format(CROWD_ENTRIES),
                   mode1(crowd, "calcconv in the folder of {:,}".format(CROWD_ENTRIES), "OUTJ.CSV"),
                   mode1(few, "calcconv in a folder of 1", "OUTJ.CSV"), ("max", 1.3)),
    ]

    many_dir = os.path.join(scratch, "growth-many")
    os.makedirs(many_dir)
    for n in names:
        with open(os.path.join(many_dir, n), "wb") as f:
            f.write(small)
    call = [batch, "to-csv", "-d"]

    def outputs_check(out):
        def check():
            for n in (names[0], names[-1]):
                with open(os.path.join(many_dir, out, n[:-4] + ".CSV"), "rb") as f:
                    if f.read() != small_csv:
                        raise RuntimeError("growth: %s/%s differs" % (out, n))
            if len(os.listdir(os.path.join(many_dir, out))) != len(names):
                raise RuntimeError("growth: %s does not hold every file" % out)
        return check

    def earlier_outputs():
        # The outputs of an earlier run stay from round to round; the first
        # round makes them.
        if not os.path.isdir(os.path.join(many_dir, "OLD")):
            run_quiet(call + ["OLD"] + names, many_dir)

    def no_folder():
        shutil.rmtree(os.path.join(many_dir, "NEW"), ignore_errors=True)

    comparisons.append(Comparison(
        "to-csv -d, {:,} small worksheets".format(len(names)),
        Side("over the outputs of an earlier run", call + ["OLD"] + names, many_dir,
             earlier_outputs, outputs_check("OLD")),
        Side("a run into a new folder", call + ["NEW"] + names, many_dir, no_folder,
             outputs_check("NEW")),
        ("max", 1.1), rounds=rounds_note))
    return comparisons


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", required=True,
                        help="folder of calcconv, calcconv-batch and bench-floor")
    parser.add_argument("--plain-bin", default=None,
                        help="folder of the same programs built without the link options, "
                        "measured beside them")
    parser.add_argument("--build-note", default="", help="how --bin was built (for the report)")
    parser.add_argument("--rounds", type=int, default=51)
    parser.add_argument("--slow-rounds", type=int, default=7,
                        help="rounds for the 100 MiB file and the 1,000 files")
    parser.add_argument("--idle-seconds", type=float, default=3.0)
    parser.add_argument("--results", default=None, help="folder for the profiles and the table")
    parser.add_argument("--callgrind-commas", action="store_true",
                        help="also count the instructions of the 100 MiB run (slow)")
    parser.add_argument("--document", default=None,
                        help="write the figures of this run into this file, between its two "
                        "marker lines (bench/run.sh: BENCHMARKS.md)")
    parser.add_argument("--only-growth", action="store_true",
                        help="measure only where the time grew with the files around: mode 1 in "
                        "a folder of 5,000 entries, to-csv -d over the outputs of an earlier run")
    parser.add_argument("--only-xlsx", action="store_true",
                        help="measure only to-xlsx: beside ssconvert and beside the xlsx floor "
                        "(wall time, instructions, peak memory), into DIR/xlsx.md")
    args = parser.parse_args()

    bin_dir = os.path.abspath(args.bin)
    interactive = os.path.join(bin_dir, "calcconv")
    batch = os.path.join(bin_dir, "calcconv-batch")
    floor = os.path.join(bin_dir, "bench-floor")
    xlsx_floor = os.path.join(bin_dir, "bench-xlsx-floor")
    here = os.path.dirname(os.path.abspath(__file__))
    sample_dir = os.path.join(here, "..", "examples")
    results = os.path.abspath(args.results or os.path.join(bin_dir, "bench"))
    os.makedirs(results, exist_ok=True)
    ssconvert = shutil.which("ssconvert")
    iconv = shutil.which("iconv")
    system_python = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable
    os.environ.update({"LANG": ENV_LOCALE, "LC_ALL": ENV_LOCALE})
    notes = []
    document = os.path.abspath(args.document) if args.document else None
    if document:
        # Before anything is measured: a document without its markers
        # would only be found out after the whole run.
        with open(document, encoding="utf-8") as f:
            table_span(f.read(), document)
    run = {"started": time.gmtime(), "load before": os.getloadavg()[0],
           "commit": source_commit(os.path.join(here, ".."))}

    scratch = tempfile.mkdtemp(prefix="calcconv-bench-", dir=os.environ.get("BENCH_TMP", "/tmp"))
    try:
        folder = os.path.join(scratch, "inputs")
        run_dir = os.path.join(scratch, "run")
        os.makedirs(folder)
        os.makedirs(run_dir)
        print("making the inputs in", scratch, flush=True)
        inputs = make_inputs(folder, sample_dir)
        print("  FULL.DAT: %d bytes, %d cells; COMMAS.CSV: %d bytes, %d cells" % (
            len(inputs["FULL.DAT"]), inputs["full cells"], len(inputs["COMMAS.CSV"]),
            inputs["commas cells"]), flush=True)

        if args.only_growth:
            growth = growth_comparisons(interactive, batch, scratch, inputs,
                                        worksheet(small_cells()), csv_of(small_cells()),
                                        ["S%03d.DAT" % i for i in range(SMALL_FILES)], None)
            print("measuring wall time: %d rounds of interleaved pairs" % args.rounds, flush=True)
            interleave(growth, args.rounds)
            text = "\n".join(["### Where the time grows", ""] + comparison_rows(growth)) + "\n"
            with open(os.path.join(results, "growth.md"), "w") as f:
                f.write(text)
            print()
            print(text)
            return

        def path(name):
            return os.path.join(run_dir, name)

        def put(name, data):
            with open(path(name), "wb") as f:
                f.write(data)

        def get(name):
            with open(path(name), "rb") as f:
                return f.read()

        def gone(*names):
            def remove():
                for n in names:
                    p = path(n)
                    if os.path.isdir(p):
                        shutil.rmtree(p)
                    elif os.path.lexists(p):
                        os.remove(p)
            return remove

        def expect(name, data, what):
            def check():
                if get(name) != data:
                    raise RuntimeError("%s: %s differs from what was expected" % (what, name))
            return check

        for name in ("FULL.DAT", "FULL.CSV", "COMMAS.CSV", "SMALL.DAT", "SMALL.CSV"):
            os.link(os.path.join(folder, name), path(name))
        expected_csv = inputs["FULL.CSV.expected"]
        put("EXPECT.CSV", expected_csv)
        put("EXPECT.DAT", inputs["FULL.DAT"])
        put("EXPECTC.DAT", inputs["FULL.DAT after COMMAS.CSV"])
        utf8_csv = inputs["FULL.CSV"].decode("cp932").encode("utf-8")
        put("FULLU.CSV", utf8_csv)

        def fresh(name, source="FULL.DAT"):
            def prepare():
                shutil.copyfile(path(source), path(name))
                for extra in ("working.bak",):
                    if os.path.lexists(path(extra)):
                        os.remove(path(extra))
            return prepare

        def make_gnumeric():
            """FULL.gnumeric, ssconvert's workbook of FULLU.CSV, checked
            against it; returns the cells of FULLU.CSV."""
            quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
            subprocess.run([ssconvert, "FULLU.CSV", "FULL.gnumeric"], cwd=run_dir, check=True, **quiet)
            subprocess.run([ssconvert, "FULL.gnumeric", "SSCHECK.csv"], cwd=run_dir, check=True,
                           **quiet)
            ours = csv_cells(utf8_csv.decode("utf-8"))
            theirs = csv_cells(get("SSCHECK.csv").decode("utf-8"))
            # ssconvert re-types dates, times and decimals; the count of cells
            # and every text with a Japanese character must agree.
            if len(ours) != len(theirs) or any(
                    theirs.get(k) != v for k, v in ours.items() if any(ord(ch) > 127 for ch in v)):
                raise RuntimeError("ssconvert's workbook does not hold the same cells")
            return ours

        def xlsx_instructions(xlsx_floor_cmp, inst):
            """Instructions of to-xlsx and of the xlsx floor, and of to-xlsx
            over a workbook of its name, into inst."""
            for c in xlsx_floor_cmp:
                for key, side in (("to-xlsx", c.a), ("xlsx floor", c.b)):
                    side.prepare()
                    inst[key] = callgrind_of(side.argv, run_dir, os.path.join(
                        results, key.replace(" ", "-") + ".callgrind.out"))
                    side.check()
                # Over a workbook of its name, which the output guard reads once.
                shutil.copyfile(path("PROBE.xlsx"), path("OUTW.xlsx"))
                inst["to-xlsx over a workbook"] = callgrind_of(
                    [batch, "to-xlsx", "FULL.DAT", "OUTW.xlsx"], run_dir,
                    os.path.join(results, "to-xlsx-over.callgrind.out"))
                if not same_zip_parts(path("OUTW.xlsx"), path("PROBE.xlsx")):
                    raise RuntimeError("to-xlsx over a workbook: OUTW.xlsx differs")


        def xlsx_peak_memory(xlsx):
            """The median of 3 peak memories (KiB) of to-xlsx and of
            ssconvert."""
            ours, theirs = [], []
            for _ in range(3):
                gone("OUT.xlsx", "SS.xlsx")()
                ours.append(peak_rss_kib(xlsx[0].a.argv, run_dir))
                theirs.append(peak_rss_kib(xlsx[0].b.argv, run_dir))
            return statistics.median(ours), statistics.median(theirs)

        # --- to-xlsx beside ssconvert and beside its floor ------------------------------
        def xlsx_cases():
            """The two to-xlsx comparisons: beside ssconvert (of FULL.gnumeric)
            and beside the xlsx floor; each a list, empty when it cannot be
            measured."""
            xlsx = []
            xlsx_floor_cmp = []
            if supports(batch, run_dir, ["to-xlsx", "FULL.DAT", "PROBE.xlsx"], "PROBE.xlsx"):
                # The workbook holds every cell (openpyxl, where Debian's python3 has it).
                counted = run_quiet([system_python, "-c",
                                     "import openpyxl, sys\n"
                                     "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                     "print(sum(1 for row in ws.iter_rows() for c in row "
                                     "if c.value not in (None, '')))", "PROBE.xlsx"], run_dir)
                if counted.returncode == 0:
                    if int(counted.stdout) != inputs["full cells"]:
                        raise RuntimeError("to-xlsx: %s cells in the workbook, %d in the worksheet" % (
                            counted.stdout.decode().strip(), inputs["full cells"]))
                else:
                    notes.append("to-xlsx: its cells not counted (no openpyxl for %s)." % system_python)
                if ssconvert:
                    def xlsx_check(name):
                        def check():
                            with open(path(name), "rb") as f:
                                if f.read(2) != b"PK":
                                    raise RuntimeError("%s is no xlsx file" % name)
                        return check
                    xlsx.append(Comparison(
                        "to-xlsx, full-size sheet",
                        Side("calcconv-batch to-xlsx", [batch, "to-xlsx", "FULL.DAT", "OUT.xlsx"],
                             run_dir, gone("OUT.xlsx"), xlsx_check("OUT.xlsx")),
                        Side("ssconvert FULL.gnumeric SS.xlsx", [ssconvert, "FULL.gnumeric", "SS.xlsx"],
                             run_dir, gone("SS.xlsx"), xlsx_check("SS.xlsx")),
                        ("min", 10.0)))
                else:
                    notes.append("to-xlsx: no ssconvert to measure it against; skipped.")
                # The floor writes the cells of to-xlsx's workbook, as read back,
                # through the same library: its workbook must hold the same parts.
                if counted.returncode == 0 and os.access(xlsx_floor, os.X_OK):
                    read_back = run_quiet([system_python, "-c", XLSX_FLOOR_CELLS, "PROBE.xlsx",
                                           "FULL.cells"], run_dir)
                    if read_back.returncode != 0:
                        raise RuntimeError("the cells of to-xlsx's workbook not read back: %s" %
                                           read_back.stderr.decode(errors="replace").strip())
                    subprocess.run([xlsx_floor, "FULL.cells", "PROBEF.xlsx"], cwd=run_dir, check=True)
                    if not same_zip_parts(path("PROBE.xlsx"), path("PROBEF.xlsx")):
                        raise RuntimeError("the xlsx floor's workbook differs from to-xlsx's")
                    print("  the xlsx floor's workbook holds the same parts as to-xlsx's", flush=True)

                    def same_as_probe(name):
                        def check():
                            if not same_zip_parts(path(name), path("PROBE.xlsx")):
                                raise RuntimeError("%s differs from to-xlsx's workbook" % name)
                        return check
                    xlsx_floor_cmp.append(Comparison(
                        "to-xlsx, full-size sheet",
                        Side("calcconv-batch to-xlsx", [batch, "to-xlsx", "FULL.DAT", "OUTX.xlsx"],
                             run_dir, gone("OUTX.xlsx"), same_as_probe("OUTX.xlsx")),
                        Side("xlsx floor", [xlsx_floor, "FULL.cells", "OUTY.xlsx"], run_dir,
                             gone("OUTY.xlsx"), same_as_probe("OUTY.xlsx"))))
                else:
                    notes.append("to-xlsx: no xlsx floor (bench-xlsx-floor, or openpyxl for %s); "
                                 "no ratio against it." % system_python)
            else:
                notes.append("to-xlsx: calcconv-batch has no to-xlsx yet; skipped.")
            return xlsx, xlsx_floor_cmp

        if args.only_xlsx:
            if ssconvert:
                make_gnumeric()
            xlsx, xlsx_floor_cmp = xlsx_cases()
            print("measuring wall time: %d rounds of interleaved pairs" % args.rounds, flush=True)
            interleave(xlsx + xlsx_floor_cmp, args.rounds)
            inst = {}
            if xlsx_floor_cmp:
                print("counting instructions (callgrind)", flush=True)
                xlsx_instructions(xlsx_floor_cmp, inst)
            xlsx_rss = xlsx_peak_memory(xlsx) if xlsx else None
            goals = xlsx_goals(xlsx, xlsx_rss, xlsx_floor_cmp, inst)
            lines = ["Run of %s: `bench/bench.py --only-xlsx --rounds %d`, on %s; load average "
                     "%.1f at the start, %.1f at the end." % (
                         time.strftime("%Y-%m-%d %H:%M UTC", run["started"]), args.rounds,
                         run["commit"], run["load before"], os.getloadavg()[0]), "",
                     "| goal | figure | reached |", "|---|---|---|"]
            lines += ["| %s | %s | %s |" % (name, figure, verdict(met)) for name, figure, met in goals]
            lines.append("")
            lines += xlsx_report_lines(xlsx, xlsx_rss, xlsx_floor_cmp, inst)
            lines += ["- " + n for n in notes]
            text = "\n".join(lines) + "\n"
            with open(os.path.join(results, "xlsx.md"), "w") as f:
                f.write(text)
            print()
            print(text)
            return

        # --- the sides -------------------------------------------------------
        b_csv = Side("calcconv-batch to-csv", [batch, "to-csv", "FULL.DAT", "OUT.CSV"], run_dir,
                     gone("OUT.CSV"), expect("OUT.CSV", expected_csv, "to-csv"))
        f_csv = Side("floor to-csv", [floor, "to-csv", "FULL.DAT", "OUTF.CSV"], run_dir,
                     gone("OUTF.CSV"), expect("OUTF.CSV", expected_csv, "floor to-csv"))
        b_sheet = Side("calcconv-batch to-sheet", [batch, "to-sheet", "FULL.CSV", "SHEET.DAT"],
                       run_dir, fresh("SHEET.DAT"), expect("SHEET.DAT", inputs["FULL.DAT"], "to-sheet"))
        f_sheet = Side("floor to-sheet", [floor, "to-sheet", "FULL.CSV", "SHEETF.DAT"], run_dir,
                       fresh("SHEETF.DAT"), expect("SHEETF.DAT", inputs["FULL.DAT"], "floor to-sheet"))
        b_commas = Side("calcconv-batch to-sheet", [batch, "to-sheet", "COMMAS.CSV", "SHEETC.DAT"],
                        run_dir, fresh("SHEETC.DAT"),
                        expect("SHEETC.DAT", inputs["FULL.DAT after COMMAS.CSV"], "to-sheet 100 MiB"))
        f_commas = Side("floor to-sheet", [floor, "to-sheet", "COMMAS.CSV", "SHEETD.DAT"], run_dir,
                        fresh("SHEETD.DAT"),
                        expect("SHEETD.DAT", inputs["FULL.DAT after COMMAS.CSV"], "floor 100 MiB"))
        i_csv = Side("calcconv, mode 1 from the last Return", None, run_dir, gone("OUTI.CSV"),
                     expect("OUTI.CSV", expected_csv, "interactive mode 1"),
                     interactive=(1, "FULL.DAT", "OUTI.CSV"), program=interactive)
        b_csv2 = Side("calcconv-batch to-csv", [batch, "to-csv", "FULL.DAT", "OUT2.CSV"], run_dir,
                      gone("OUT2.CSV"), expect("OUT2.CSV", expected_csv, "to-csv"))

        # The floor's output is the program's, byte for byte (cmp).
        for side in (b_csv, f_csv, b_sheet, f_sheet):
            side.run_once()
        for a, b in (("OUT.CSV", "OUTF.CSV"), ("SHEET.DAT", "SHEETF.DAT")):
            if not same_file(path(a), path(b)):
                raise RuntimeError("cmp: the floor's %s differs from calcconv-batch's %s" % (b, a))
        print("  cmp: the floor's CSV file and worksheet equal calcconv-batch's", flush=True)

        # Over a CSV file of its name: the output guard reads that file once
        # (a CSV file has no 00 byte where a worksheet's block tag begins).
        def existing(name, source="EXPECT.CSV"):
            def prepare():
                shutil.copyfile(path(source), path(name))
            return prepare
        b_over = Side("calcconv-batch to-csv", [batch, "to-csv", "FULL.DAT", "OUTG.CSV"], run_dir,
                      existing("OUTG.CSV"), expect("OUTG.CSV", expected_csv, "to-csv over a file"))
        f_over = Side("floor to-csv", [floor, "to-csv", "FULL.DAT", "OUTH.CSV"], run_dir,
                      existing("OUTH.CSV"), expect("OUTH.CSV", expected_csv, "floor over a file"))

        main_cmp = [
            Comparison("to-csv, full-size sheet", b_csv, f_csv, ("max", 1.15)),
            Comparison("to-sheet, full-size sheet", b_sheet, f_sheet, ("max", 1.15)),
            Comparison("interactive full mode 1", i_csv, b_csv2, ("max", 1.3)),
            Comparison("to-csv over its CSV file, full-size sheet", b_over, f_over, ("max", 1.15)),
        ]
        commas_cmp = [Comparison("to-sheet, 100 MiB of commas", b_commas, f_commas, ("max", 1.2))]

        # --- references ---------------------------------------------------------
        refs = []
        cp = shutil.which("cp") or "/bin/cp"
        refs.append(Comparison("to-csv against cp of the worksheet",
                               Side(b_csv.label, [batch, "to-csv", "FULL.DAT", "OUT3.CSV"], run_dir,
                                    gone("OUT3.CSV"), expect("OUT3.CSV", expected_csv, "to-csv")),
                               Side("cp FULL.DAT", [cp, "FULL.DAT", "COPY.DAT"], run_dir,
                                    gone("COPY.DAT"), expect("COPY.DAT", inputs["FULL.DAT"], "cp"))))
        refs.append(Comparison("to-sheet against cp of the CSV file",
                               Side(b_sheet.label, [batch, "to-sheet", "FULL.CSV", "SHEET3.DAT"],
                                    run_dir, fresh("SHEET3.DAT"),
                                    expect("SHEET3.DAT", inputs["FULL.DAT"], "to-sheet")),
                               Side("cp FULL.CSV", [cp, "FULL.CSV", "COPY.CSV"], run_dir,
                                    gone("COPY.CSV"), expect("COPY.CSV", inputs["FULL.CSV"], "cp"))))
        if iconv:
            refs.append(Comparison(
                "to-csv against iconv of its CSV text",
                Side(b_csv.label, [batch, "to-csv", "FULL.DAT", "OUT4.CSV"], run_dir,
                     gone("OUT4.CSV"), expect("OUT4.CSV", expected_csv, "to-csv")),
                Side("iconv -f CP932 -t UTF-8", [iconv, "-f", "CP932", "-t", "UTF-8", "-o", "ICONV.CSV",
                                                 "FULL.CSV"], run_dir, gone("ICONV.CSV"),
                     expect("ICONV.CSV", utf8_csv, "iconv"))))
        else:
            notes.append("iconv: not installed, no ratio.")
        put("pycsv.py", python_csv_script().encode())
        refs.append(Comparison(
            "to-csv against Python's csv module",
            Side(b_csv.label, [batch, "to-csv", "FULL.DAT", "OUT5.CSV"], run_dir,
                 gone("OUT5.CSV"), expect("OUT5.CSV", expected_csv, "to-csv")),
            Side("python3 csv reader + writer", [system_python, "pycsv.py", "FULL.CSV", "PY.CSV"],
                 run_dir, gone("PY.CSV"), expect("PY.CSV", inputs["FULL.CSV"], "python csv"))))
        if ssconvert:
            ours = make_gnumeric()

            def ss_csv_check():
                if len(csv_cells(get("SS.csv").decode("utf-8"))) != len(ours):
                    raise RuntimeError("ssconvert's CSV file lost cells")

            refs.append(Comparison(
                "to-csv against ssconvert .gnumeric to .csv",
                Side(b_csv.label, [batch, "to-csv", "FULL.DAT", "OUT6.CSV"], run_dir,
                     gone("OUT6.CSV"), expect("OUT6.CSV", expected_csv, "to-csv")),
                Side("ssconvert FULL.gnumeric SS.csv", [ssconvert, "FULL.gnumeric", "SS.csv"], run_dir,
                     gone("SS.csv"), ss_csv_check)))
            refs.append(Comparison(
                "to-sheet against ssconvert .csv to .gnumeric",
                Side(b_sheet.label, [batch, "to-sheet", "FULL.CSV", "SHEET6.DAT"], run_dir,
                     fresh("SHEET6.DAT"), expect("SHEET6.DAT", inputs["FULL.DAT"], "to-sheet")),
                Side("ssconvert FULLU.CSV SS.gnumeric", [ssconvert, "FULLU.CSV", "SS.gnumeric"],
                     run_dir, gone("SS.gnumeric"), None)))
        else:
            notes.append("ssconvert: not installed (Debian package gnumeric), no ratio.")

        # --- issue: many files in one call --------------------------------------------
        many = []
        many_dir = path("many")
        os.makedirs(many_dir)
        small = worksheet(small_cells())
        small_csv = csv_of(small_cells())
        names = ["S%03d.DAT" % i for i in range(SMALL_FILES)]
        for n in names:
            with open(os.path.join(many_dir, n), "wb") as f:
                f.write(small)
        os.makedirs(os.path.join(many_dir, "probe"))
        if supports(batch, many_dir, ["to-csv", "-d", "probe", "S000.DAT"], "probe/S000.CSV"):
            def outputs_check(out):
                def check():
                    for n in (names[0], names[-1]):
                        with open(os.path.join(many_dir, out, n[:-4] + ".CSV"), "rb") as f:
                            if f.read() != small_csv:
                                raise RuntimeError("many files: %s/%s differs" % (out, n))
                    if len(os.listdir(os.path.join(many_dir, out))) != len(names):
                        raise RuntimeError("many files: %s does not hold every file" % out)
                return check

            def empty_dir(out):
                def prepare():
                    p = os.path.join(many_dir, out)
                    shutil.rmtree(p, ignore_errors=True)
                    os.makedirs(p)
                return prepare

            loop = 'for f in *.DAT; do "$0" to-csv "$f" "$1/${f%.DAT}.CSV" || exit 1; done'
            many.append(Comparison(
                "{:,} small worksheets".format(SMALL_FILES),
                Side("calcconv-batch to-csv -d DIR *.DAT", [batch, "to-csv", "-d", "ONE"] + names,
                     many_dir, empty_dir("ONE"), outputs_check("ONE")),
                Side("the same in a shell loop", ["/bin/sh", "-c", loop, batch, "LOOP"], many_dir,
                     empty_dir("LOOP"), outputs_check("LOOP")),
                ("min", 8.0)))
        else:
            notes.append("Many files in one call: calcconv-batch has no `to-csv -d DIR` yet; skipped.")

        xlsx, xlsx_floor_cmp = xlsx_cases()

        # --- build options -------------------------------------------------------------
        builds = []
        if args.plain_bin:
            plain = os.path.abspath(args.plain_bin)
            builds.append(Comparison(
                "to-csv, full-size sheet",
                Side("calcconv-batch as installed", [batch, "to-csv", "FULL.DAT", "OUT7.CSV"], run_dir,
                     gone("OUT7.CSV"), expect("OUT7.CSV", expected_csv, "to-csv")),
                Side("plain Release build", [os.path.join(plain, "calcconv-batch"), "to-csv",
                                             "FULL.DAT", "OUT8.CSV"], run_dir, gone("OUT8.CSV"),
                     expect("OUT8.CSV", expected_csv, "to-csv"))))
            builds.append(Comparison(
                "to-sheet, full-size sheet",
                Side("calcconv-batch as installed", [batch, "to-sheet", "FULL.CSV", "SHEET7.DAT"],
                     run_dir, fresh("SHEET7.DAT"), expect("SHEET7.DAT", inputs["FULL.DAT"], "to-sheet")),
                Side("plain Release build", [os.path.join(plain, "calcconv-batch"), "to-sheet",
                                             "FULL.CSV", "SHEET8.DAT"], run_dir, fresh("SHEET8.DAT"),
                     expect("SHEET8.DAT", inputs["FULL.DAT"], "to-sheet"))))
            builds.append(Comparison(
                "interactive full mode 1",
                Side("calcconv as installed", None, run_dir, gone("OUTI.CSV"),
                     expect("OUTI.CSV", expected_csv, "interactive"),
                     interactive=(1, "FULL.DAT", "OUTI.CSV"), program=interactive),
                Side("plain Release build", None, run_dir, gone("OUTJ.CSV"),
                     expect("OUTJ.CSV", expected_csv, "interactive"),
                     interactive=(1, "FULL.DAT", "OUTJ.CSV"),
                     program=os.path.join(plain, "calcconv"))))

        # --- wall time, interleaved ------------------------------------------------------
        print("measuring wall time: %d rounds of interleaved pairs" % args.rounds, flush=True)
        interleave(main_cmp + refs + xlsx + xlsx_floor_cmp + builds, args.rounds)
        print("measuring wall time: the 100 MiB file and the 1,000 files, %d rounds" %
              args.slow_rounds, flush=True)
        growth = growth_comparisons(interactive, batch, scratch, inputs, worksheet(small_cells()),
                                    csv_of(small_cells()), names, None)
        interleave(commas_cmp + many + growth, args.slow_rounds)

        # --- durable steps ------------------------------------------------------------
        steps = []
        for side in (b_csv, f_csv, b_sheet, f_sheet):
            side.prepare()
            steps.append((side.label, durable_steps(side.argv, run_dir, path("steps.strace"))))
            side.check()

        # --- instructions -----------------------------------------------------------
        print("counting instructions (callgrind)", flush=True)
        inst = {}
        for key, side in (("to-csv", b_csv), ("floor to-csv", f_csv), ("to-sheet", b_sheet),
                          ("floor to-sheet", f_sheet)):
            side.prepare()
            inst[key] = callgrind_of(side.argv, run_dir,
                                     os.path.join(results, key.replace(" ", "-") + ".callgrind.out"))
            side.check()
        xlsx_instructions(xlsx_floor_cmp, inst)
        gone("OUTI.CSV")()
        cg = os.path.join(results, "interactive-mode1.callgrind.out")
        seen = convert(interactive, run_dir, 1, "FULL.DAT", "OUTI.CSV",
                       ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + cg,
                        "--log-file=" + cg + ".log"])
        expect("OUTI.CSV", expected_csv, "interactive under callgrind")()
        annotate(cg)
        inst["interactive mode 1"] = callgrind_total(cg)
        if args.callgrind_commas:
            b_commas.prepare()
            inst["to-sheet 100 MiB"] = callgrind_of(b_commas.argv, run_dir,
                                                    os.path.join(results, "commas.callgrind.out"))
            f_commas.prepare()
            inst["floor to-sheet 100 MiB"] = callgrind_of(
                f_commas.argv, run_dir, os.path.join(results, "floor-commas.callgrind.out"))
        plain_inst = {}
        if args.plain_bin:
            for key, argv in (("to-csv", [os.path.join(plain, "calcconv-batch"), "to-csv", "FULL.DAT",
                                          "OUT8.CSV"]),
                              ("to-sheet", [os.path.join(plain, "calcconv-batch"), "to-sheet",
                                            "FULL.CSV", "SHEET8.DAT"])):
                fresh("SHEET8.DAT")()
                gone("OUT8.CSV")()
                plain_inst[key] = callgrind_of(argv, run_dir, os.path.join(
                    results, "plain-" + key + ".callgrind.out"))

        # --- memory ---------------------------------------------------------------
        print("measuring memory", flush=True)
        xlsx_rss = None
        if xlsx:
            xlsx_rss = xlsx_peak_memory(xlsx)
        memory = []  # (what, input size, [rss KiB], heap bytes)
        mem_cases = [
            ("to-csv, sample worksheet", [batch, "to-csv", "SMALL.DAT", "M1.CSV"], None, "SMALL.DAT"),
            ("to-csv, full-size sheet", [batch, "to-csv", "FULL.DAT", "M2.CSV"], None, "FULL.DAT"),
            ("to-sheet, small CSV file", [batch, "to-sheet", "SMALL.CSV", "M3.DAT"], "SMALL.DAT",
             "SMALL.CSV"),
            ("to-sheet, full-size CSV file", [batch, "to-sheet", "FULL.CSV", "M4.DAT"], "FULL.DAT",
             "FULL.CSV"),
            ("to-sheet, 100 MiB of commas", [batch, "to-sheet", "COMMAS.CSV", "M5.DAT"], "FULL.DAT",
             "COMMAS.CSV"),
        ]
        for what, argv, sheet, source in mem_cases:
            rss = []
            for _ in range(5):
                if sheet:
                    fresh(argv[-1], sheet)()
                rss.append(peak_rss_kib(argv, run_dir))
            if sheet:
                fresh(argv[-1], sheet)()
            # massif sees the heap through the dynamic loader: a static
            # program is measured in its dynamically linked build.
            heap_argv = list(argv)
            if args.plain_bin:
                heap_argv[0] = os.path.join(os.path.abspath(args.plain_bin), "calcconv-batch")
            heap = massif_of(heap_argv, run_dir, os.path.join(results, "massif-%d.out" % len(memory)))
            memory.append((what, os.path.getsize(path(source)), rss, heap))
        i_rss = []
        for _ in range(5):
            gone("OUTI.CSV")()
            tv = os.path.join(results, "interactive.time-v.txt")
            convert(interactive, run_dir, 1, "FULL.DAT", "OUTI.CSV", ["/usr/bin/time", "-v", "-o", tv])
            i_rss.append(time_v_max_rss(tv))
        i_rss_commas = []
        for _ in range(3):
            fresh("SHEETI.DAT")()
            tv = os.path.join(results, "interactive.time-v.txt")
            seen = convert(interactive, run_dir, 2, "COMMAS.CSV", "SHEETI.DAT",
                           ["/usr/bin/time", "-v", "-o", tv])
            if seen["code"] != 0:
                raise RuntimeError("interactive mode 2 of the 100 MiB file ended with %d" % seen["code"])
            i_rss_commas.append(time_v_max_rss(tv))
        expect("SHEETI.DAT", inputs["FULL.DAT after COMMAS.CSV"], "interactive mode 2")()

        # --- terminal writes and idle CPU --------------------------------------------
        print("counting terminal writes (strace), CPU while waiting", flush=True)
        writes = []
        for what, mode, first, second, prepare in (
                ("mode 1, full-size sheet", 1, "FULL.DAT", "OUTI.CSV", gone("OUTI.CSV")),
                ("mode 2, full-size CSV file", 2, "FULL.CSV", "SHEETI.DAT", fresh("SHEETI.DAT"))):
            prepare()
            st = os.path.join(results, "strace.txt")
            seen = convert(interactive, run_dir, mode, first, second,
                           ["strace", "-f", "-y", "-qq", "-s", "0", "-e", "trace=read,write", "-o", st])
            if seen["code"] != 0:
                raise RuntimeError("%s under strace ended with %d" % (what, seen["code"]))
            sizes, _ = terminal_writes(st)
            os.remove(st)
            writes.append((what, sizes))
        idle = idle_cpu(interactive, run_dir, args.idle_seconds)

        run["load after"] = os.getloadavg()[0]
        text = report(args, run, main_cmp, commas_cmp, steps, refs, many, xlsx, xlsx_rss, builds,
                      inst, plain_inst, memory, i_rss, i_rss_commas, writes, idle, notes, ssconvert,
                      results, xlsx_floor_cmp, growth)
        with open(os.path.join(results, "results.md"), "w") as f:
            f.write(text)
        print()
        print(text)
        print("profiles and the table:", results)
        if document:
            write_table_into(document, text)
            print("the table is in", document)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def tool_version(argv):
    try:
        out = subprocess.run(argv, capture_output=True, text=True, timeout=30)
        return (out.stdout or out.stderr).splitlines()[0].strip()
    except (OSError, IndexError, subprocess.SubprocessError):
        return "?"


TABLE_BEGINS = "<!-- bench.py writes the table below -->"
TABLE_ENDS = "<!-- end of the table -->"


def table_span(document_text, name):
    """Where the table goes in the document: the offsets just after the
    first marker's line and at the start of the second's."""
    begin = document_text.find(TABLE_BEGINS + "\n")
    end = document_text.find("\n" + TABLE_ENDS + "\n", begin + 1)
    if begin < 0 or end < 0:
        raise SystemExit("bench: %s has no lines %s and %s" % (name, TABLE_BEGINS, TABLE_ENDS))
    return begin + len(TABLE_BEGINS) + 1, end + 1


def write_table_into(document, table):
    """Puts the table between the document's markers; the rest stays as it
    is. The new document is written beside the old one and renamed over
    it."""
    with open(document, encoding="utf-8") as f:
        old = f.read()
    begin, end = table_span(old, document)
    new = old[:begin] + "\n" + table + "\n" + old[end:]
    folder = os.path.dirname(document)
    fd, temporary = tempfile.mkstemp(prefix="." + os.path.basename(document) + ".", dir=folder)
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(new)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(temporary, os.stat(document).st_mode & 0o7777)
        os.replace(temporary, document)
    except BaseException:
        os.unlink(temporary)
        raise
    dir_fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(dir_fd)
    finally:
        os.close(dir_fd)


def source_commit(tree):
    """The commit the measured programs were built from, and whether the
    tree held changes besides (the document the run writes does not count)."""
    try:
        commit = subprocess.run(["git", "-C", tree, "rev-parse", "--short", "HEAD"],
                                capture_output=True, text=True, check=True).stdout.strip()
        changed = subprocess.run(["git", "-C", tree, "status", "--porcelain", "--untracked-files=no",
                                  "--", ".", ":!BENCHMARKS.md"],
                                 capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "an unknown commit (no git)"
    return "commit %s%s" % (commit, " with changes not committed" if changed else "")


def pair_goal(c):
    """A comparison's figure and whether it reached its goal."""
    kind, bound = c.goal
    r = c.ratio()
    return "%.2f" % r, (r <= bound) if kind == "max" else (r <= 1 / bound)


def xlsx_report_lines(xlsx, xlsx_rss, xlsx_floor_cmp, inst):
    """The sections of to-xlsx: beside ssconvert, beside its floor."""
    lines = []
    if xlsx:
        lines.append("### to-xlsx beside ssconvert")
        lines.append("")
        lines += comparison_rows(xlsx)
        lines.append("")
        ours, theirs = xlsx_rss
        lines.append("Peak memory (max RSS, median of 3): calcconv-batch %s, ssconvert %s: %.3f of "
                     "it; goal under 1/5: %s." % (kib(ours * 1024), kib(theirs * 1024), ours / theirs,
                                                  verdict(ours / theirs < 0.2)))
        lines.append("")
    if xlsx_floor_cmp:
        lines.append("### to-xlsx beside its floor")
        lines.append("")
        lines.append("The xlsx floor (bench/xlsx_floor.cpp) writes the cells, number formats, column "
                     "widths, page setup and properties of to-xlsx's workbook, handed to it ready in a "
                     "binary "
                     "form, through the same library in the same way; its workbook holds the same "
                     "parts byte for byte.")
        lines.append("")
        lines += comparison_rows(xlsx_floor_cmp)
        lines.append("")
        ratio = inst["to-xlsx"] / inst["xlsx floor"]
        lines.append("Instructions (callgrind, whole process): calcconv-batch to-xlsx %s, the xlsx "
                     "floor %s: **%.3f**; goal within 1.05x: %s." % (
                         millions(inst["to-xlsx"]), millions(inst["xlsx floor"]), ratio,
                         verdict(ratio <= 1.05)))
        over = inst["to-xlsx over a workbook"] / inst["xlsx floor"]
        lines.append("")
        lines.append("Over a workbook of its name (which the output guard reads): %s, **%.3f** of "
                     "the floor; goal within 1.05x: %s." % (
                         millions(inst["to-xlsx over a workbook"]), over, verdict(over <= 1.05)))
        lines.append("")
    return lines


def xlsx_goals(xlsx, xlsx_rss, xlsx_floor_cmp, inst):
    """The goals of to-xlsx: (goal, figure, reached)."""
    goals = []
    if xlsx:
        c = xlsx[0]
        figure, met = pair_goal(c)
        goals.append(("to-xlsx of the full-size sheet, at least %gx faster than ssconvert" %
                      c.goal[1], "%s (%.1fx)" % (figure, 1 / c.ratio()), met))
        ours, theirs = xlsx_rss
        goals.append(("to-xlsx, under 1/5 of ssconvert's peak memory", "%.3f (%s against %s)" % (
            ours / theirs, kib(ours * 1024), kib(theirs * 1024)), ours / theirs < 0.2))
    if xlsx_floor_cmp:
        ratio = inst["to-xlsx"] / inst["xlsx floor"]
        goals.append(("to-xlsx of the full-size sheet, instructions within 1.05x of the xlsx floor",
                      "%.3f (%s against %s)" % (ratio, millions(inst["to-xlsx"]),
                                                    millions(inst["xlsx floor"])), ratio <= 1.05))
        over = inst["to-xlsx over a workbook"] / inst["xlsx floor"]
        goals.append(("to-xlsx over its workbook (the output guard reads it), instructions within "
                      "1.05x of the xlsx floor", "%.3f (%s)" % (
                          over, millions(inst["to-xlsx over a workbook"])), over <= 1.05))
    else:
        goals.append(("to-xlsx of the full-size sheet, at least 10x faster than ssconvert, under "
                      "1/5 of its peak memory", "not measured: no to-xlsx in calcconv-batch", None))
    return goals


def report(args, run, main_cmp, commas_cmp, steps, refs, many, xlsx, xlsx_rss, builds, inst, plain_inst,
           memory,
           i_rss, i_rss_commas, writes, idle, notes, ssconvert, results, xlsx_floor_cmp=(),
           growth=()):
    lines = ["Run of %s: `bench/bench.py --rounds %d --slow-rounds %d`, on %s; load average %.1f "
             "at the start, %.1f at the end." % (
                 time.strftime("%Y-%m-%d %H:%M UTC", run["started"]), args.rounds,
                 args.slow_rounds, run["commit"], run["load before"], run["load after"]), "",
             "Machine: " + machine() + ". " + (args.build_note or ""), ""]
    lines.append("Wall time: whole processes (the interactive program: from its last Return to "
                 "its exit), A and B run next to each other in alternating order, %d rounds "
                 "(%d for the 100 MiB file and the 1,000 files) after one warm-up run each. "
                 "A / B is the median of the ratios of the pairs, beside it their quartiles "
                 "and their range; the absolute times (median, range) stand beside it only to "
                 "show the scale and the spread." % (args.rounds, args.slow_rounds))
    lines.append("")
    lines.append("### Against the floor")
    lines.append("")
    lines += comparison_rows(main_cmp + commas_cmp)
    lines.append("")
    lines.append("Durable steps of one run of the full-size sheet (strace): " + "; ".join(
        "%s: %s" % step for step in steps) + ".")
    lines.append("")
    lines.append("### Instructions (callgrind, whole process)")
    lines.append("")
    lines.append("| case | calcconv-batch | floor | ratio | goal | reached |")
    lines.append("|---|---:|---:|---:|---|---|")
    for key in ("to-csv", "to-sheet"):
        ratio = inst[key] / inst["floor " + key]
        lines.append("| %s, full-size sheet | %s | %s | **%.2f** | within %gx | %s |" % (
            key, millions(inst[key]), millions(inst["floor " + key]), ratio, INSTRUCTION_GOAL,
            verdict(ratio <= INSTRUCTION_GOAL)))
    if "to-sheet 100 MiB" in inst:
        lines.append("| to-sheet, 100 MiB of commas | %s | %s | %.2f | | |" % (
            millions(inst["to-sheet 100 MiB"]), millions(inst["floor to-sheet 100 MiB"]),
            inst["to-sheet 100 MiB"] / inst["floor to-sheet 100 MiB"]))
    lines.append("")
    lines.append("The interactive full mode 1 (start, menu, prompts, conversion with its screen "
                 "echo, end): %s, %.2f times calcconv-batch to-csv." % (
                     millions(inst["interactive mode 1"]), inst["interactive mode 1"] / inst["to-csv"]))
    lines.append("")
    lines.append("### Against other tools")
    lines.append("")
    lines += comparison_rows(refs)
    lines.append("")
    if many:
        lines.append("### Many files in one call")
        lines.append("")
        lines += comparison_rows(many)
        c = many[0]
        lines.append("")
        lines.append("Files per second: %.0f in one call, %.0f in the shell loop." % (
            SMALL_FILES / statistics.median(c.a.times), SMALL_FILES / statistics.median(c.b.times)))
        lines.append("")
    if growth:
        lines.append("### Where the time grows")
        lines.append("")
        lines += comparison_rows(growth)
        lines.append("")
    lines += xlsx_report_lines(xlsx, xlsx_rss, xlsx_floor_cmp, inst)
    for n in notes:
        lines.append("- " + n)
    if notes:
        lines.append("")

    lines.append("### Memory, terminal writes, waiting")
    lines.append("")
    lines.append("| run | input | max RSS (median of 5, largest) | peak heap (massif%s) |" % (
        ", of the plain build" if args.plain_bin else ""))
    lines.append("|---|---:|---:|---:|")
    for what, size, rss, heap in memory:
        lines.append("| calcconv-batch %s | %s | %s, %s | %s |" % (
            what, kib(size), kib(statistics.median(rss) * 1024), kib(max(rss) * 1024), kib(heap)))
    lines.append("| calcconv, mode 1 of the full-size sheet | | %s, %s | |" % (
        kib(statistics.median(i_rss) * 1024), kib(max(i_rss) * 1024)))
    lines.append("| calcconv, mode 2 of the 100 MiB file | | %s, %s | |" % (
        kib(statistics.median(i_rss_commas) * 1024), kib(max(i_rss_commas) * 1024)))
    lines.append("")
    every = [max(r) for _, _, r, _ in memory] + [max(i_rss), max(i_rss_commas)]
    small_sheet, large_sheet = memory[2], memory[4]
    small_csv, large_csv = memory[0], memory[1]
    grew = max(statistics.median(large_sheet[2]) - statistics.median(small_sheet[2]),
               statistics.median(large_csv[2]) - statistics.median(small_csv[2]))
    flat = grew <= 256 and large_sheet[3] <= small_sheet[3] + 4096 and large_csv[3] <= small_csv[3] + 4096
    big_writes = True
    write_notes = []
    for what, sizes in writes:
        full = sizes[:-1]
        ok = all(n >= 4096 for n in full)
        big_writes = big_writes and ok
        write_notes.append("%s: %d blocks for %s, smallest but the last %s" % (
            what, len(sizes), kib(sum(sizes)),
            ("%d B" % min(full)) if full else "-"))
    idle_ok = all(idle[p][1] == 0 and idle[p][0] < 1e6 for p in ("menu", "prompt"))
    lines.append("| check | reached | figures |")
    lines.append("|---|---|---|")
    lines.append("| peak memory under 4 MiB | %s | largest max RSS %s |" % (
        verdict(max(every) < 4096), kib(max(every) * 1024)))
    lines.append("| peak memory flat | %s | from the smallest to the largest input the median max "
                 "RSS grew by %d KiB; peak heap %s to %s (to-sheet), %s to %s (to-csv) |" % (
                     verdict(flat), grew, kib(small_sheet[3]), kib(large_sheet[3]),
                     kib(small_csv[3]), kib(large_csv[3])))
    lines.append("| at least 4 KiB per terminal write (all but the last) | %s | %s |" % (
        verdict(big_writes), "; ".join(write_notes)))
    lines.append("| no CPU while waiting for a key | %s | %d ns at the menu, %d ns at a prompt, "
                 "%.0f s each |" % (verdict(idle_ok), idle["menu"][0], idle["prompt"][0],
                                    args.idle_seconds))
    lines.append("")
    if builds:
        lines.append("### Build options")
        lines.append("")
        lines += comparison_rows(builds)
        lines.append("")
        lines.append("Instructions, as installed against the plain Release build: to-csv %s against "
                     "%s (%.2f), to-sheet %s against %s (%.2f)." % (
                         millions(inst["to-csv"]), millions(plain_inst["to-csv"]),
                         inst["to-csv"] / plain_inst["to-csv"], millions(inst["to-sheet"]),
                         millions(plain_inst["to-sheet"]), inst["to-sheet"] / plain_inst["to-sheet"]))
        lines.append("")
    # The goals, each with its figure, ahead of the tables.
    goals = []
    for c in main_cmp[:2]:
        goals.append(("%s, wall within %gx of the floor" % (c.name, c.goal[1]),) + pair_goal(c))
    for key in ("to-csv", "to-sheet"):
        ratio = inst[key] / inst["floor " + key]
        goals.append(("%s, full-size sheet, instructions within %gx of the floor" % (
            key, INSTRUCTION_GOAL), "%.2f (%s against %s)" % (
                ratio, millions(inst[key]), millions(inst["floor " + key])),
            ratio <= INSTRUCTION_GOAL))
    c = commas_cmp[0]
    goals.append(("%s, wall within %gx of the floor" % (c.name, c.goal[1]),) + pair_goal(c))
    c = main_cmp[2]
    goals.append(("interactive full mode 1 from the last Return, within %gx of calcconv-batch "
                  "to-csv (whole process)" % c.goal[1],) + pair_goal(c))
    c = main_cmp[3]
    goals.append(("%s (the output guard reads it), wall within %gx of the floor" % (
        c.name, c.goal[1]),) + pair_goal(c))
    if many:
        c = many[0]
        figure, met = pair_goal(c)
        goals.append(("%s in one call, at least %gx the shell loop" % (c.name, c.goal[1]),
                      "%s (%.1fx; %.0f against %.0f files/s)" % (
                          figure, 1 / c.ratio(), SMALL_FILES / statistics.median(c.a.times),
                          SMALL_FILES / statistics.median(c.b.times)), met))
    else:
        goals.append(("1,000 small worksheets in one call, at least 8x the shell loop",
                      "not measured: no `to-csv -d` in calcconv-batch", None))
    for c in growth:
        goals.append(("%s: %s within %gx of %s" % (c.name, c.a.label, c.goal[1], c.b.label),)
                     + pair_goal(c))
    goals += xlsx_goals(xlsx, xlsx_rss, xlsx_floor_cmp, inst)
    goals.append(("peak memory under 4 MiB", "largest max RSS %s" % kib(max(every) * 1024),
                  max(every) < 4096))
    goals.append(("peak memory flat", "max RSS +%d KiB from the smallest to the largest input; "
                  "peak heap of to-sheet %s at 12 bytes, %s at 100 MiB; of to-csv %s and %s" % (
                      grew, kib(small_sheet[3]), kib(large_sheet[3]), kib(small_csv[3]),
                      kib(large_csv[3])), flat))
    goals.append(("no CPU while waiting for a key", "%d ns at the menu, %d ns at a prompt" % (
        idle["menu"][0], idle["prompt"][0]), idle_ok))
    goals.append(("at least 4 KiB per terminal write", "smallest write but the last: " + ", ".join(
        ("%d B" % min(sz[:-1])) if len(sz) > 1 else "-" for _, sz in writes), big_writes))
    table = ["### Goals", "", "| goal | figure | reached |", "|---|---|---|"]
    table += ["| %s | %s | %s |" % (name, figure, verdict(met)) for name, figure, met in goals]
    missed = [name for name, _, met in goals if met is False]
    table += ["", ("Missed in this run: " + "; ".join(missed) + ".") if missed else
              "Every goal was reached in this run."]
    lines[4:4] = table + [""]

    versions = ["cp: " + tool_version(["cp", "--version"])]
    if shutil.which("iconv"):
        versions.append("iconv: " + tool_version(["iconv", "--version"]))
    if ssconvert:
        versions.append("ssconvert: " + tool_version([ssconvert, "--version"]))
    versions.append("python3 (csv): " + tool_version(
        ["/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable, "--version"]))
    lines.append("Tools: " + "; ".join(versions) + ".")
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    main()
