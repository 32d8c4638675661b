#!/usr/bin/env python3
"""Writes examples/SAMPLE.DAT, a small worksheet file, and examples/SAMPLE.CSV,
the CSV file that mode 1 makes of it.

The worksheet is put together from the record layout:

    file head (214 bytes), block tag 00 58, length field (16-bit little-endian),
    data block: block preamble ("@18" ... "分" LF), then the cell records,
    tail.

Cell record: reference TAB second-field TAB type separator
             [first-value-text TAB, for type "N"] value LF

The CSV file is derived from the same cells: one line per row (CR LF between
lines, none after the last), each value preceded by as many commas as its
column lies right of the value before it.

Usage: tools/make_sample.py [output folder]   (default: examples/ of the repo)
"""

import os
import sys

# (reference, type, second field, first value text, value) in worksheet
# order: row by row, left to right. Texts are UTF-8 here and stored as
# Shift-JIS.
CELLS = [
    ("A1", "S", "", "", "2024年度 果物の売上"),
    ("A2", "S", "", "", "品名"),
    ("B2", "S", "", "", "数量"),
    ("C2", "S", "", "", "単価"),
    ("D2", "S", "", "", "日付"),
    ("A3", "S", "", "", "りんご"),
    ("B3", "N", "F0", "120", "120"),
    ("C3", "N", "F2", "98.5", "98.50"),
    ("D3", "N", "D1", "45383", "2024/04/01"),
    ("A4", "S", "", "", "ﾊﾞﾅﾅ"),
    ("B4", "N", "F0", "75", "75"),
    ("C4", "N", "F2", "128", "128.00"),
    ("D4", "N", "D1", "45397", "2024/04/15"),
    ("A6", "S", "", "", "合計"),
    ("B6", "N", "F0", "195", "195"),
    ("AA6", "S", "", "", "備考：二文字の列"),
]

HEAD_SIZE = 214
PREAMBLE = b"\x01\x00@18 1 1 80 25 " + "分".encode("cp932") + b"\n"
TAIL = b"\x00\x00\x1a"


def sjis(s):
    return s.encode("cp932")


def column_number(letters):
    n = 0
    for ch in letters:
        n = n * 26 + (ord(ch) - 64)
    return n


def split_reference(ref):
    letters = "".join(ch for ch in ref if ch.isalpha())
    digits = ref[len(letters):]
    return column_number(letters), int(digits)


def record(ref, kind, second, first_value, value):
    out = sjis(ref) + b"\t" + sjis(second) + b"\t" + kind.encode() + b"\t"
    if kind == "N":
        out += sjis(first_value) + b"\t"
    return out + sjis(value) + b"\n"


def worksheet():
    head = b"CALCCONV SAMPLE WORKSHEET\r\n\x1a"
    head += b"\x00" * (HEAD_SIZE - len(head))
    block = PREAMBLE + b"".join(record(*cell) for cell in CELLS)
    assert len(block) <= 0xFFFF
    length = bytes([len(block) & 0xFF, len(block) >> 8])
    return head + b"\x00\x58" + length + block + TAIL


def csv():
    out = b""
    row, column = 1, 1
    for ref, _kind, _second, _first, value in CELLS:
        cell_column, cell_row = split_reference(ref)
        if cell_row > row:
            out += b"\r\n" * (cell_row - row)
            row, column = cell_row, 1
        if cell_column > column:
            out += b"," * (cell_column - column)
            column = cell_column
        out += sjis(value)
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "examples")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "SAMPLE.DAT"), "wb") as f:
        f.write(worksheet())
    with open(os.path.join(folder, "SAMPLE.CSV"), "wb") as f:
        f.write(csv())


if __name__ == "__main__":
    main()
