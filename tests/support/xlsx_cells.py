#!/usr/bin/python3
"""The cells of a workbook as an independent reader sees them, for the tests.

    xlsx_cells.py openpyxl FILE   openpyxl (Debian's python3-openpyxl)
    xlsx_cells.py gnumeric FILE   Gnumeric's ssconvert, through its own format
    xlsx_cells.py shown FILE      Gnumeric's ssconvert: each cell as shown

One line per cell that holds a value, sheet by sheet, row by row:

    SHEET <TAB> ROW <TAB> COLUMN <TAB> KIND <TAB> FORMAT <TAB> VALUE

ROW and COLUMN count from 1; KIND is "n" (number) or "s" (text); SHEET,
FORMAT and VALUE are hex digits of their UTF-8 bytes. A number's VALUE is
Python's repr of the float. A text is decoded as the file format says
(characters that XML cannot hold are escaped as _xHHHH_); neither reader
does that itself, so it is done here with openpyxl's own decoder. "shown" gives
KIND "s" and FORMAT "" for every cell: VALUE is the text the spreadsheet
program shows. Exit status 2 when the file cannot be read.
"""

import csv
import gzip
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def hexed(s):
    return s.encode("utf-8").hex()


def line(sheet, row, column, kind, fmt, value):
    return "%s\t%d\t%d\t%s\t%s\t%s" % (hexed(sheet), row, column, kind, hexed(fmt), hexed(value))


def with_openpyxl(path):
    import openpyxl
    from openpyxl.utils.escape import unescape

    book = openpyxl.load_workbook(path)
    out = []
    for sheet in book.worksheets:
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is None:
                    continue
                if cell.data_type == "n":
                    out.append(line(sheet.title, cell.row, cell.column, "n", cell.number_format,
                                    repr(float(cell.value))))
                elif cell.data_type == "s":
                    out.append(line(sheet.title, cell.row, cell.column, "s", cell.number_format,
                                    unescape(cell.value)))
                else:
                    out.append(line(sheet.title, cell.row, cell.column, cell.data_type,
                                    cell.number_format, str(cell.value)))
    return out


def ssconvert(args):
    result = subprocess.run(["ssconvert"] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.stderr.write(result.stderr.decode("utf-8", "replace"))
        sys.exit(2)


def with_gnumeric(path):
    from openpyxl.utils.escape import unescape

    ns = {"gnm": "http://www.gnumeric.org/v10.dtd"}
    out = []
    with tempfile.TemporaryDirectory() as folder:
        converted = os.path.join(folder, "book.gnumeric")
        ssconvert([path, converted])
        with gzip.open(converted) as f:
            root = ET.parse(f).getroot()
    for sheet in root.findall("gnm:Sheets/gnm:Sheet", ns):
        name = sheet.find("gnm:Name", ns).text
        for cell in sheet.findall("gnm:Cells/gnm:Cell", ns):
            kind = {"40": "n", "60": "s"}.get(cell.get("ValueType"), cell.get("ValueType"))
            value = cell.text or ""
            if kind == "n":
                value = repr(float(value))
            elif kind == "s":
                value = unescape(value)
            out.append((int(cell.get("Row")) + 1, int(cell.get("Col")) + 1, name, kind,
                        cell.get("ValueFormat") or "", value))
    return [line(n, r, c, k, f, v) for (r, c, n, k, f, v) in out]


def shown(path):
    out = []
    with tempfile.TemporaryDirectory() as folder:
        ssconvert(["-S", "-O", "format=preserve quoting-mode=always", "--export-type",
                   "Gnumeric_stf:stf_assistant", path, os.path.join(folder, "%n.csv")])
        for index in range(len(os.listdir(folder))):
            with open(os.path.join(folder, "%d.csv" % index), newline="", encoding="utf-8") as f:
                for r, fields in enumerate(csv.reader(f), start=1):
                    for c, value in enumerate(fields, start=1):
                        if value != "":
                            out.append(line(str(index), r, c, "s", "", value))
    return out


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    readers = {"openpyxl": with_openpyxl, "gnumeric": with_gnumeric, "shown": shown}
    try:
        lines = readers[sys.argv[1]](sys.argv[2])
    except Exception as e:  # the file is no workbook the reader takes
        sys.stderr.write("%s: %s\n" % (type(e).__name__, e))
        return 2
    sys.stdout.write("".join(l + "\n" for l in lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
