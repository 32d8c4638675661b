/*
 * Most readers here run a Python child process through run_in and turn the lines it prints into
 * C++ values. Cell text, sheet names and properties cross that pipe as hex digits, so a tab, line
 * break or Japanese character inside them cannot upset the line and field splitting. A child that
 * exits with an error is recorded as a non-fatal test failure, and the caller still gets a result,
 * possibly empty. csv_fields and zip_part do their work in this process instead.
 */
#include "xlsx_read.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <unzip.h>

#include <cstdlib>

#include "support/batch_run.h"

// Takes the digits two at a time, so "4142" becomes "AB"; an odd last digit is dropped and empty
// input gives empty text. std::stoi throws on a pair it cannot parse, such as "zz".
std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

namespace {

const std::string script = std::string(CALCCONV_SOURCE_DIR) + "/tests/support/xlsx_cells.py";

std::string hex_of(const std::string& s) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char ch : s) {
    // Without the cast, a byte from 0x80 up would be negative where char is signed, and the shift
    // would index before the digits.
    const auto c = static_cast<unsigned char>(ch);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Empty parts are kept: "a\t\tb" gives three, and an empty string gives one. read_workbook counts
// on this, since a cell with an empty last field must still have six.
std::vector<std::string> split(const std::string& s, char separator) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    std::size_t end = s.find(separator, at);
    parts.push_back(s.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return parts;
    at = end + 1;
  }
}

}  // namespace

// Text that does not start with a number gives 0, so check kind first where that matters.
double sheet_cell::number() const { return std::strtod(value.c_str(), nullptr); }

std::vector<sheet_cell> read_workbook(const std::string& path, const std::string& reader) {
  batch_result r = run_in(".", {"/usr/bin/python3", script, reader, path});
  EXPECT_EQ(r.exit_code, 0) << reader << " cannot read " << path << ": " << r.err;
  std::vector<sheet_cell> cells;
  for (const std::string& l : lines_of(r.out)) {
    const std::vector<std::string> f = split(l, '\t');
    if (f.size() != 6) {
      ADD_FAILURE() << "reader line: " << l;
      continue;
    }
    sheet_cell c;
    c.sheet = unhex(f[0]);
    c.row = std::stoi(f[1]);
    c.column = std::stoi(f[2]);
    c.kind = f[3].empty() ? '?' : f[3][0];
    c.format = unhex(f[4]);
    c.value = unhex(f[5]);
    cells.push_back(c);
  }
  return cells;
}

std::string with_ascii_minus(std::string shown) {
  // U+2212 takes three bytes in UTF-8, hence substr(3). Only a leading sign is replaced.
  if (shown.starts_with("\u2212")) shown = "-" + shown.substr(3);
  return shown;
}

std::vector<std::string> shown_texts(const std::string& path) {
  std::vector<std::string> shown;
  for (const sheet_cell& c : read_workbook(path, "shown"))
    shown.push_back(with_ascii_minus(c.value));
  return shown;
}

std::vector<std::string> sheet_names_of(const std::string& path) {
  batch_result r = run_in(".", {"/usr/bin/python3", "-c",
                                "import sys, openpyxl\n"
                                "for n in openpyxl.load_workbook(sys.argv[1]).sheetnames:\n"
                                "    sys.stdout.write(n.encode('utf-8').hex() + '\\n')\n",
                                path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> names;
  for (const std::string& l : lines_of(r.out)) names.push_back(unhex(l));
  return names;
}

std::map<int, double> column_widths_of(const std::string& path, const std::string& sheet) {
  // The sheet name goes in as hex too, which keeps the argument plain ASCII. One dimension may
  // span several columns: min 2 and max 4 print three lines with the same width.
  batch_result r =
      run_in(".", {"/usr/bin/python3", "-c",
                   "import sys, openpyxl\n"
                   "s = openpyxl.load_workbook(sys.argv[1])[bytes.fromhex(sys.argv[2]).decode()]\n"
                   "for d in s.column_dimensions.values():\n"
                   "    if d.customWidth:\n"
                   "        for c in range(d.min, d.max + 1):\n"
                   "            print(c, repr(d.width))\n",
                   path, hex_of(sheet)});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::map<int, double> widths;
  for (const std::string& l : lines_of(r.out)) {
    const std::vector<std::string> f = split(l, ' ');
    if (f.size() == 2) widths[std::stoi(f[0])] = std::strtod(f[1].c_str(), nullptr);
  }
  return widths;
}

book_properties properties_of(const std::string& path) {
  batch_result r = run_in(".", {"/usr/bin/python3", "-c",
                                "import sys, openpyxl\n"
                                "p = openpyxl.load_workbook(sys.argv[1]).properties\n"
                                "for v in (p.title, p.description, p.created, p.modified):\n"
                                "    v = v.isoformat() if hasattr(v, 'isoformat') else (v or '')\n"
                                "    print(v.encode('utf-8').hex())\n",
                                path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> l = lines_of(r.out);
  // Guards the four indexes below, whose order must match both the Python loop and the members of
  // book_properties.
  if (l.size() != 4) {
    ADD_FAILURE() << "properties: " << r.out;
    return {};
  }
  return {unhex(l[0]), unhex(l[1]), unhex(l[2]), unhex(l[3])};
}

bool have_ssconvert() {
  return ::access("/usr/bin/ssconvert", X_OK) == 0 ||
         ::access("/usr/local/bin/ssconvert", X_OK) == 0;
}

std::map<cell_key, sheet_cell> cells_of_sheet(const std::vector<sheet_cell>& cells,
                                              const std::string& sheet) {
  std::map<cell_key, sheet_cell> out;
  for (const sheet_cell& c : cells)
    if (c.sheet == sheet) out[{c.row, c.column}] = c;
  return out;
}

// Walks the bytes once, with quoted telling whether commas and line ends are text. For a,"b,""c"
// CR LF ,d the result is (1,1) a, (1,2) b,"c and (2,2) d.
std::map<cell_key, std::string> csv_fields(const std::string& csv) {
  std::map<cell_key, std::string> out;
  int row = 1;
  int column = 1;
  std::string field;
  bool quoted = false;
  auto end_field = [&] {
    if (!field.empty()) out[{row, column}] = field;
    field.clear();
    // Counted for empty fields as well, so those after them keep their true column.
    ++column;
  };
  for (std::size_t i = 0; i < csv.size(); ++i) {
    const char ch = csv[i];
    if (quoted) {
      if (ch != '"') {
        field += ch;
      } else if (i + 1 < csv.size() && csv[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == ',') {
      end_field();
    } else if (ch == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n') {
      // Must come before the row and column change, because it stores the field under the current
      // position.
      end_field();
      ++row;
      column = 1;
      ++i;
    } else {
      field += ch;
    }
  }
  // Stores a last field that has no CR LF after it; after a final CR LF the field is empty and
  // nothing is added.
  end_field();
  return out;
}

std::string zip_part(const std::string& path, const char* name) {
  unzFile zip = unzOpen64(path.c_str());
  if (!zip) return "";
  std::string content;
  if (unzLocateFile(zip, name, 0) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
    char block[4096];
    // minizip returns 0 at the end of the part and a negative number on an error; either ends the
    // loop.
    for (int n; (n = unzReadCurrentFile(zip, block, sizeof block)) > 0;)
      content.append(block, static_cast<std::size_t>(n));
    unzCloseCurrentFile(zip);
  }
  unzClose(zip);
  return content;
}
