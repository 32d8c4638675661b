#!/usr/bin/env python3
"""The calcconv benchmark: builds the largest valid inputs, runs each
conversion in a pseudo-terminal as a user would, and measures it against
`cp` of the same file.

    bench/bench.py --program build-bench/calcconv [--runs 5] [--results DIR]

Inputs (made here, in a temporary folder that is removed afterwards):

  SMALL.DAT   the sample worksheet of examples/ (the smallest input)
  SMALL.CSV   a data file of three short lines
  FULL.DAT    a worksheet whose data block is 65535 bytes (the most the
              16-bit length field can describe), full of cells
  FULL.CSV    the data file that fills it: mode 2 writes a data block of
              exactly 65535 bytes from it, the same worksheet again
  COMMAS.CSV  100 MiB, almost only commas, a line end every ~100 KiB and
              a few cells (rows <= 999, columns <= 702, so that it fits)

For every conversion, in one run of this script:

  - wall time: median of N runs, from the last Return typed to the end of
    the process (the conversion with its screen echo and the closing);
  - CPU instructions: valgrind --tool=callgrind, instructions only, of the
    whole process (start, menu, prompts, conversion, end);
  - terminal writes: strace of read and write on the terminal; the writes
    after the last key was read are the conversion's echo;
  - peak memory: /usr/bin/time -v (maximum resident set size) and
    valgrind --tool=massif (peak heap);
  - the same figures for `cp` of the converted file (the floor);
  - CPU time used while the program waits at the menu and at a prompt.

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
import tempfile
import termios
import time
import unicodedata

ROWS, COLUMNS = 25, 80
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


TRACE_LINE = re.compile(r"^(?:\d+\s+)?(read|write)\((\d+)<([^>]*)>,.*\)\s+=\s+(-?\d+)")


def terminal_writes(path):
    """The sizes of the writes to the terminal after the last read from it
    (the last key), from a strace log, and the count over the whole run."""
    events = []
    with open(path) as f:
        for line in f:
            m = TRACE_LINE.match(line)
            if m and m.group(3).startswith("/dev/pts/"):
                events.append((m.group(1), int(m.group(4))))
    last_read = max((i for i, e in enumerate(events) if e[0] == "read" and e[1] > 0), default=-1)
    after = [n for kind, n in events[last_read + 1 :] if kind == "write"]
    total = sum(1 for kind, _ in events if kind == "write")
    return after, total


def spawn_wait(argv, cwd):
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError("%s ended with %d" % (argv, code))
    return wall, usage


# ---------------------------------------------------------------------------
# The cases.
# ---------------------------------------------------------------------------


class Case:
    def __init__(self, name, mode, worksheet, data=None, expect=None):
        self.name, self.mode, self.worksheet, self.data, self.expect = (
            name,
            mode,
            worksheet,
            data,
            expect,
        )

    def source(self):
        """The file the conversion reads through: the one cp copies."""
        return self.worksheet if self.mode == 1 else self.data


def prepare(case, inputs, folder, run_dir):
    """A fresh run folder: mode 2 rewrites its worksheet each time."""
    for name in ("OUT.CSV", "SHEET.DAT", "working.bak"):
        p = os.path.join(run_dir, name)
        if os.path.exists(p):
            os.remove(p)
    shutil.copyfile(os.path.join(folder, case.worksheet), os.path.join(run_dir, "SHEET.DAT"))
    if case.mode == 2:
        link = os.path.join(run_dir, case.data)
        if not os.path.exists(link):
            os.link(os.path.join(folder, case.data), link)


def names(case):
    return ("SHEET.DAT", "OUT.CSV") if case.mode == 1 else (case.data, "SHEET.DAT")


def check_outcome(case, inputs, run_dir, seen):
    if seen["code"] != 0:
        raise RuntimeError("%s: exit code %d, screen ends %r" % (case.name, seen["code"], seen["tail"]))
    if case.mode == 1:
        with open(os.path.join(run_dir, "OUT.CSV"), "rb") as f:
            got = f.read()
    else:
        with open(os.path.join(run_dir, "SHEET.DAT"), "rb") as f:
            got = f.read()
        if not seen["tail"].endswith("おわり".encode()) and "おわり".encode() not in seen["tail"]:
            raise RuntimeError("%s: no おわり at the end: %r" % (case.name, seen["tail"]))
    if got != inputs[case.expect]:
        raise RuntimeError("%s: the result differs from what was expected" % case.name)


def measure(case, program, inputs, folder, run_dir, out_dir, runs, tag):
    first, second = names(case)
    row = {"case": case.name, "size": len(inputs[case.source()])}

    walls = []
    for i in range(runs):
        prepare(case, inputs, folder, run_dir)
        seen = convert(program, run_dir, case.mode, first, second)
        check_outcome(case, inputs, run_dir, seen)
        walls.append(seen["wall"])
        row["echo"] = seen["echo"]
    row["wall"] = statistics.median(walls)

    # The resident set of one run varies by a few hundred KiB from run to run
    # (where the system puts the stack and the libraries): N runs, the median
    # to compare, the largest as the peak.
    rss = []
    for i in range(runs):
        prepare(case, inputs, folder, run_dir)
        tv = os.path.join(out_dir, tag + ".time-v.txt")
        seen = convert(program, run_dir, case.mode, first, second, ["/usr/bin/time", "-v", "-o", tv])
        check_outcome(case, inputs, run_dir, seen)
        rss.append(time_v_max_rss(tv))
    row["rss"] = max(rss)
    row["rss_median"] = statistics.median(rss)

    prepare(case, inputs, folder, run_dir)
    st = os.path.join(out_dir, tag + ".strace.txt")
    seen = convert(
        program,
        run_dir,
        case.mode,
        first,
        second,
        ["strace", "-f", "-y", "-qq", "-s", "0", "-e", "trace=read,write", "-o", st],
    )
    check_outcome(case, inputs, run_dir, seen)
    sizes, row["tty_writes_all"] = terminal_writes(st)
    row["tty_writes"] = len(sizes)
    row["tty_bytes"] = sum(n for n in sizes if n > 0)
    # Every write but the last one at the end of the process is a full one.
    row["tty_smallest"] = min(sizes[:-1]) if len(sizes) > 1 else None
    os.remove(st)  # large for the big input; the counts are kept

    prepare(case, inputs, folder, run_dir)
    cg = os.path.join(out_dir, tag + ".callgrind.out")
    seen = convert(
        program,
        run_dir,
        case.mode,
        first,
        second,
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + cg, "--log-file=" + cg + ".log"],
    )
    check_outcome(case, inputs, run_dir, seen)
    row["instructions"] = callgrind_total(cg)
    annotate(cg)

    prepare(case, inputs, folder, run_dir)
    massif_out = os.path.join(out_dir, tag + ".massif.out")
    seen = convert(
        program,
        run_dir,
        case.mode,
        first,
        second,
        ["valgrind", "--tool=massif", "--massif-out-file=" + massif_out, "--log-file=" + massif_out + ".log"],
    )
    check_outcome(case, inputs, run_dir, seen)
    row["heap"] = massif_peak(massif_out)
    return row


def measure_cp(path, run_dir, out_dir, runs, tag):
    dest = os.path.join(run_dir, "COPY.OUT")
    walls = []
    for _ in range(runs):
        if os.path.exists(dest):
            os.remove(dest)
        wall, _ = spawn_wait(["/bin/cp", path, dest], run_dir)
        walls.append(wall)
    row = {"wall": statistics.median(walls)}
    rss = []
    tv = os.path.join(out_dir, tag + ".cp.time-v.txt")
    for _ in range(runs):
        os.remove(dest)
        spawn_wait(["/usr/bin/time", "-v", "-o", tv, "/bin/cp", path, dest], run_dir)
        rss.append(time_v_max_rss(tv))
    row["rss"] = max(rss)
    cg = os.path.join(out_dir, tag + ".cp.callgrind.out")
    os.remove(dest)
    subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + cg, "--log-file=" + cg + ".log",
         "/bin/cp", path, dest],
        check=True,
    )
    row["instructions"] = callgrind_total(cg)
    massif_out = os.path.join(out_dir, tag + ".cp.massif.out")
    os.remove(dest)
    subprocess.run(
        ["valgrind", "--tool=massif", "--massif-out-file=" + massif_out, "--log-file=" + massif_out + ".log",
         "/bin/cp", path, dest],
        check=True,
    )
    row["heap"] = massif_peak(massif_out)
    with open(path, "rb") as a, open(dest, "rb") as b:
        if a.read() != b.read():
            raise RuntimeError("cp made a different file")
    os.remove(dest)
    return row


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


def report(rows, cps, baseline, idle, runs, goals_out):
    lines = []
    lines.append("Machine: " + machine() + ".")
    lines.append("")
    lines.append("| run | input | wall (median of %d) | instructions | max RSS | peak heap "
                 "| echo | terminal writes | smallest write |" % runs)
    lines.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for r in rows:
        lines.append("| %s | %s | %s | %s | %s | %s | %s | %d | %s |" % (
            r["case"], kib(r["size"]), millis(r["wall"]), millions(r["instructions"]),
            kib(r["rss"] * 1024), kib(r["heap"]), kib(r["tty_bytes"]), r["tty_writes"],
            "%d B" % r["tty_smallest"] if r["tty_smallest"] is not None else "-"))
        c = cps[r["case"]]
        lines.append("| `cp` of the same file | %s | %s | %s | %s | %s | | | |" % (
            kib(r["size"]), millis(c["wall"]), millions(c["instructions"]), kib(c["rss"] * 1024),
            kib(c["heap"])))
    lines.append("| ESC at the menu | | %s | %s | %s | %s | | | |" % (
        millis(baseline["total"]), millions(baseline["instructions"]), kib(baseline["rss"] * 1024),
        kib(baseline["heap"])))
    lines.append("")
    lines.append("Wall: from the last Return typed to the end of the process (`cp`: the whole "
                 "process), median of %d runs. Instructions: callgrind, the whole process. "
                 "Max RSS: the largest of %d runs (/usr/bin/time -v). Peak heap: massif. "
                 "Echo: bytes written to the terminal after the last key; terminal writes: the "
                 "write calls that carried them; smallest write: the smallest of them but the "
                 "last." % (runs, runs))
    lines.append("")
    lines.append("CPU time while waiting for a key (%.0f s each): at the menu %d ns (%d clock "
                 "ticks), at a file-name prompt %d ns (%d clock ticks)." % (
                     idle["seconds"], idle["menu"][0], idle["menu"][1], idle["prompt"][0],
                     idle["prompt"][1]))
    lines.append("")

    goals = []
    every_rss = [r["rss"] for r in rows] + [baseline["rss"]]
    goals.append(("peak memory under 4 MiB", max(every_rss) < 4096,
                  "largest max RSS %s, largest peak heap %s" % (
                      kib(max(every_rss) * 1024), kib(max(r["heap"] for r in rows)))))
    # Flat: the largest input of a mode takes no more than its smallest.
    flat, figures = True, []
    for mode in ("mode 1", "mode 2"):
        same = [r for r in rows if r["case"].startswith(mode)]
        if len(same) < 2:
            continue
        low, high = same[0], same[-1]
        grew = high["rss_median"] - low["rss_median"]
        flat = flat and grew <= 256 and high["heap"] <= low["heap"]
        figures.append("%s, %s to %s: peak heap %s and %s, median max RSS %s and %s" % (
            mode, kib(low["size"]), kib(high["size"]), kib(low["heap"]), kib(high["heap"]),
            kib(low["rss_median"] * 1024), kib(high["rss_median"] * 1024)))
    goals.append(("peak memory flat from the smallest to the largest input",
                  flat if figures else None,
                  "; ".join(figures) or "needs the smallest and the largest input of a mode"))
    writes_ok = all(r["tty_writes"] <= -(-r["tty_bytes"] // 4096) for r in rows)
    goals.append(("at most one terminal write per 4 KiB of echo", writes_ok,
                  "; ".join("%s: %d for %s" % (r["case"], r["tty_writes"], kib(r["tty_bytes"]))
                            for r in rows)))
    idle_ok = all(idle[p][1] == 0 and idle[p][0] < 1e6 for p in ("menu", "prompt"))
    goals.append(("no CPU used while waiting for a key", idle_ok,
                  "menu %d ns, prompt %d ns in %.0f s each" % (
                      idle["menu"][0], idle["prompt"][0], idle["seconds"])))
    for r in rows:
        c = cps[r["case"]]
        ir = r["instructions"] / c["instructions"]
        wall = r["wall"] / c["wall"]
        full = "full" in r["case"]
        goals.append(("%s: wall within 5x of `cp`" % r["case"], (wall <= 5) if full else None,
                      "%.1fx (%s against %s)" % (wall, millis(r["wall"]), millis(c["wall"]))))
        goals.append(("%s: instructions within 5x of `cp`" % r["case"], (ir <= 5) if full else None,
                      "%.1fx (%s against %s)" % (ir, millions(r["instructions"]),
                                                 millions(c["instructions"]))))
    lines.append("| goal | met | figures |")
    lines.append("|---|---|---|")
    for name, met, figures in goals:
        lines.append("| %s | %s | %s |" % (
            name, "-" if met is None else ("yes" if met else "**no**"), figures))
    text = "\n".join(lines) + "\n"
    with open(goals_out, "w") as f:
        f.write(text)
    return text


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle-seconds", type=float, default=3.0)
    parser.add_argument("--results", default=None, help="folder for the profiles and the table")
    parser.add_argument("--only", default=None, help="run only the cases whose name holds this")
    parser.add_argument("--check-only", action="store_true",
                        help="run each conversion once and check its result, measure nothing "
                        "(for a sanitizer build)")
    args = parser.parse_args()

    program = os.path.abspath(args.program)
    here = os.path.dirname(os.path.abspath(__file__))
    sample_dir = os.path.join(here, "..", "examples")
    results = os.path.abspath(args.results or os.path.join(os.path.dirname(program), "bench"))
    os.makedirs(results, exist_ok=True)

    scratch = tempfile.mkdtemp(prefix="calcconv-bench-", dir="/tmp")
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

        cases = [
            Case("mode 1, sample worksheet", 1, "SMALL.DAT", expect=None),
            Case("mode 1, full worksheet", 1, "FULL.DAT", expect="FULL.CSV.expected"),
            Case("mode 2, small data file", 2, "SMALL.DAT", "SMALL.CSV",
                 expect="SMALL.DAT after SMALL.CSV"),
            Case("mode 2, full data file", 2, "FULL.DAT", "FULL.CSV",
                 expect="FULL.DAT after FULL.CSV"),
            Case("mode 2, 100 MiB of commas", 2, "FULL.DAT", "COMMAS.CSV",
                 expect="FULL.DAT after COMMAS.CSV"),
        ]
        with open(os.path.join(sample_dir, "SAMPLE.CSV"), "rb") as f:
            inputs["SAMPLE.CSV"] = f.read()
        cases[0].expect = "SAMPLE.CSV"
        if args.only:
            cases = [c for c in cases if args.only in c.name]

        if args.check_only:
            for case in cases:
                prepare(case, inputs, folder, run_dir)
                seen = convert(program, run_dir, case.mode, *names(case))
                check_outcome(case, inputs, run_dir, seen)
                print("  %s: as expected (%s)" % (case.name, millis(seen["wall"])), flush=True)
            return

        rows, cps = [], {}
        for i, case in enumerate(cases):
            tag = "case%d" % (i + 1)
            print("measuring:", case.name, flush=True)
            row = measure(case, program, inputs, folder, run_dir, results, args.runs, tag)
            rows.append(row)
            cps[case.name] = measure_cp(os.path.join(folder, case.source()), run_dir, results,
                                        args.runs, tag)

        print("measuring: ESC at the menu", flush=True)
        seen = leave_at_menu(program, run_dir)
        baseline = {"total": seen["total"]}
        tv = os.path.join(results, "menu.time-v.txt")
        rss = []
        for _ in range(args.runs):
            leave_at_menu(program, run_dir, ["/usr/bin/time", "-v", "-o", tv])
            rss.append(time_v_max_rss(tv))
        baseline["rss"] = max(rss)
        cg = os.path.join(results, "menu.callgrind.out")
        leave_at_menu(program, run_dir, ["valgrind", "--tool=callgrind",
                                         "--callgrind-out-file=" + cg, "--log-file=" + cg + ".log"])
        baseline["instructions"] = callgrind_total(cg)
        msf = os.path.join(results, "menu.massif.out")
        leave_at_menu(program, run_dir, ["valgrind", "--tool=massif",
                                         "--massif-out-file=" + msf, "--log-file=" + msf + ".log"])
        baseline["heap"] = massif_peak(msf)

        print("measuring: CPU while waiting for a key", flush=True)
        idle = idle_cpu(program, run_dir, args.idle_seconds)
        idle["seconds"] = args.idle_seconds

        text = report(rows, cps, baseline, idle, args.runs, os.path.join(results, "results.md"))
        print()
        print(text)
        print("profiles and the table:", results)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
