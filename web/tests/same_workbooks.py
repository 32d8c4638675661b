#!/usr/bin/python3
"""Whether two workbooks hold the same sheets, cells and column widths.

    same_workbooks.py A.xlsx B.xlsx

Compares, by openpyxl: the sheet names in order; each cell that holds a value
(its row, column, value, data type and number format); each column's width
as set. Exit status 0 when they are the same, 1 with the differences on
standard output, 2 when a file cannot be read.
"""

import sys


def contents(path):
    import openpyxl

    book = openpyxl.load_workbook(path)
    out = []
    for sheet in book.worksheets:
        out.append(("sheet", sheet.title))
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is None:
                    continue
                out.append(("cell", sheet.title, cell.coordinate, repr(cell.value), cell.data_type,
                            cell.number_format))
        for key, dimension in sorted(sheet.column_dimensions.items()):
            out.append(("width", sheet.title, key, dimension.min, dimension.max, dimension.width))
    return out


def main():
    try:
        a = contents(sys.argv[1])
        b = contents(sys.argv[2])
    except Exception as e:  # noqa: BLE001 - any reader failure is a refusal
        print("cannot read: %s" % e)
        return 2
    if a == b:
        return 0
    only_a = [x for x in a if x not in b]
    only_b = [x for x in b if x not in a]
    print("only in %s: %s" % (sys.argv[1], only_a[:10]))
    print("only in %s: %s" % (sys.argv[2], only_b[:10]))
    return 1


if __name__ == "__main__":
    sys.exit(main())
