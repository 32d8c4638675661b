// Mode 2 with an arbitrary data file written into an arbitrary worksheet.
//
// Input: two bytes (little-endian) give the size of the data file, which
// follows; the rest is the worksheet file.
//
// Whatever the bytes, the worksheet ends up either refused and byte for
// byte as it was, or valid: its head, block preamble and tail unchanged,
// its length field right, and read back by mode 1 it finishes without a
// stop and gives the values of the data file. Which of the two happens is
// told beforehand by a small model of the formats, written from the
// description of the files rather than from the program's code: the data
// file as cells (row, column, value) and the worksheet's regions.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"
#include "outcomes.h"
#include "platform/cp932.h"
#include "worksheet/record_reader.h"

namespace {

using bytes = std::string;

// ---- the worksheet's regions -----------------------------------------------

struct sheet_layout {
  bool valid = false;            // block tag, preamble mark and end found, preamble in the block
  std::size_t length_field = 0;  // offset of the length field
  std::size_t block_start = 0;   // offset of the data block
  std::size_t block_length = 0;  // the length field's value
  std::size_t preamble = 0;      // bytes from the block start through the preamble end
};

sheet_layout layout_of(const bytes& w) {
  sheet_layout s;
  // The block tag 00 58: the first pair at offset 214 or later.
  std::size_t tag = bytes::npos;
  for (std::size_t i = 214; i + 1 < w.size(); ++i) {
    if (w[i] == '\0' && w[i + 1] == 'X') {
      tag = i;
      break;
    }
  }
  if (tag == bytes::npos || tag + 4 > w.size()) return s;
  s.length_field = tag + 2;
  s.block_start = tag + 4;
  s.block_length = static_cast<unsigned char>(w[s.length_field]) +
                   256u * static_cast<unsigned char>(w[s.length_field + 1]);
  // The preamble: from the block start, the mark "@18", after it the end 95 AA 0A.
  std::size_t mark = w.find("@18", s.block_start);
  if (mark == bytes::npos) return s;
  std::size_t end = w.find("\x95\xAA\x0A", mark + 3);
  if (end == bytes::npos) return s;
  s.preamble = end + 3 - s.block_start;
  // The whole data block must be in the file.
  s.valid = s.preamble <= s.block_length && s.block_start + s.block_length <= w.size();
  return s;
}

// ---- the data file as cells ------------------------------------------------

struct cell {
  long long row;
  long long column;
  bytes value;
};

struct data_cells {
  std::vector<cell> cells;
  bool out_of_reach = false;   // a value in a row above 999 or a column above 702
  long long record_bytes = 0;  // the size of the cell records the values make
};

bool lead_byte(char c) { return cp932::is_lead_byte(static_cast<unsigned char>(c)); }

// A value: the field's first 80 bytes. When the field was
// longer, a double-byte character left without its second byte (counting
// characters from the value's first byte) is left out.
bytes value_of(const bytes& field) {
  bytes v;
  for (std::size_t i = 0; i < field.size() && i < 80; ++i) v += field[i];
  if (field.size() > 80) {
    std::size_t at = 0;
    while (at < v.size()) at += lead_byte(v[at]) ? 2 : 1;
    if (at > v.size()) v.pop_back();
  }
  return v;
}

bool numeric(const bytes& v) {
  for (char c : v) {
    auto b = static_cast<unsigned char>(c);
    if (!((b >= 0x30 && b <= 0x40) || b == 0x2E)) return false;
  }
  return true;
}

// Record size: reference (letters, digits), TAB TAB, type letter, TAB,
// [value TAB for a numeric value], value, LF.
long long record_size(const cell& c) {
  long long letters = c.column > 26 ? 2 : 1;
  long long digits = c.row >= 100 ? 3 : (c.row >= 10 ? 2 : 1);
  auto n = static_cast<long long>(c.value.size());
  return letters + digits + 4 + n + 1 + (numeric(c.value) ? n + 1 : 0);
}

// Commas separate fields; every LF ends a line, and a CR right before it is
// no part of the field; after the last delimiter, the rest without its DOS
// end-of-file marks is the last field. Empty values give no cell.
data_cells cells_of(const bytes& d) {
  data_cells out;
  long long row = 1;
  long long column = 1;
  bytes field;
  auto deliver = [&](const bytes& f) {
    bytes v = value_of(f);
    if (v.empty()) return;
    cell c{row, column, v};
    if (row > 999 || column > 702) out.out_of_reach = true;
    if (!out.out_of_reach) out.record_bytes += record_size(c);
    out.cells.push_back(c);
  };
  for (std::size_t i = 0; i < d.size(); ++i) {
    char b = d[i];
    if (b == ',') {
      deliver(field);
      field.clear();
      ++column;
    } else if (b == '\n') {
      if (i > 0 && d[i - 1] == '\r') field.pop_back();  // the CR of the line end
      deliver(field);
      field.clear();
      ++row;
      column = 1;
    } else {
      field += b;
    }
  }
  while (!field.empty() && field.back() == '\x1A') field.pop_back();
  deliver(field);
  return out;
}

// The CSV text of cells: a line per row, commas up to each value's column.
bytes csv_of(const std::vector<cell>& cells) {
  bytes out;
  long long row = 1;
  long long column = 1;
  for (const cell& c : cells) {
    for (; row < c.row; ++row) {
      out += "\r\n";
      column = 1;
    }
    for (; column < c.column; ++column) out += ',';
    out += c.value;
  }
  return out;
}

// A finished run keeps everything but the cell records.
void check_written_layout(const bytes& before, const bytes& after, const sheet_layout& s,
                          const data_cells& model) {
  const std::size_t tail_start = s.block_start + s.block_length;
  const bytes tail = tail_start < before.size() ? before.substr(tail_start) : bytes();
  const std::size_t kept = s.length_field + 2 + s.preamble + tail.size();
  if (after.size() < kept) fuzz_run::fail("the written worksheet is shorter than its fixed parts");
  if (after.compare(0, s.length_field, before, 0, s.length_field) != 0)
    fuzz_run::fail("the written worksheet's head changed");
  if (after.compare(s.block_start, s.preamble, before, s.block_start, s.preamble) != 0)
    fuzz_run::fail("the written worksheet's block preamble changed");
  if (after.compare(after.size() - tail.size(), tail.size(), tail) != 0)
    fuzz_run::fail("the written worksheet's tail changed");
  const auto records = static_cast<long long>(after.size() - kept);
  if (records != model.record_bytes)
    fuzz_run::fail("the written cell records are not the size the values make");
  const std::size_t length = static_cast<unsigned char>(after[s.length_field]) +
                             256u * static_cast<unsigned char>(after[s.length_field + 1]);
  if (length != s.preamble + static_cast<std::size_t>(records))
    fuzz_run::fail("the written length field is not preamble plus records");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_run::prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t split = data[0] + 256u * data[1];
  if (split > size - 2) split = size - 2;
  const bytes csv(reinterpret_cast<const char*>(data) + 2, split);
  const bytes sheet(reinterpret_cast<const char*>(data) + 2 + split, size - 2 - split);

  fuzz_run::put_file("DATA.CSV", reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size());
  fuzz_run::put_file("SHEET.DAT", reinterpret_cast<const std::uint8_t*>(sheet.data()),
                     sheet.size());
  fuzz_run::remove_file("working.bak");
  fuzz_run::remove_file("OUT.CSV");

  int code = fuzz_run::run_mode2("DATA.CSV", "SHEET.DAT");
  fuzz_run::check_run_clean(outcomes::mode2_heap_bound);

  const sheet_layout layout = layout_of(sheet);
  const data_cells model = cells_of(csv);
  const bool fits = layout.valid && !model.out_of_reach &&
                    static_cast<long long>(layout.preamble) + model.record_bytes <= 65535;
  const bytes after = fuzz_run::file_bytes("SHEET.DAT");
  bool notice = false;
  const text last = outcomes::last_words(&notice);

  if (code == 1) {
    if (after != sheet) fuzz_run::fail("mode 2 stopped, but the worksheet is not as it was");
    if (!outcomes::is_one_of(last, {msg::bad_worksheet_format, msg::worksheet_cut_short,
                                    msg::too_many_rows, msg::too_many_columns, msg::too_much_data}))
      fuzz_run::fail("mode 2 stopped without one of its refusal texts");
    if (fits) fuzz_run::fail("mode 2 refused a data file that fits the worksheet");
    return 0;
  }
  if (code != 0) fuzz_run::fail("mode 2 ended with an exit code other than 0 and 1");
  if (!fits) fuzz_run::fail("mode 2 wrote a data file that does not fit, or into no worksheet");
  if (notice || !same_text(last, msg::finished))
    fuzz_run::fail("mode 2 finished, but its last words are not the finishing text");
  if (fuzz_run::file_bytes("working.bak") != sheet)
    fuzz_run::fail("the working copy is not the worksheet as it was");
  check_written_layout(sheet, after, layout, model);

  // Read back by mode 1: the values written, in their rows and columns.
  code = fuzz_run::run_mode1("SHEET.DAT", "OUT.CSV");
  fuzz_run::check_run_clean(outcomes::mode1_heap_bound);
  outcomes::check_mode1_outcome(code, /*must_finish=*/true);
  if (fuzz_run::file_bytes("OUT.CSV") != csv_of(model.cells))
    fuzz_run::fail("read back by mode 1, the worksheet does not give the values written");
  if (fuzz_run::file_bytes("SHEET.DAT") != after) fuzz_run::fail("mode 1 changed the worksheet");
  return 0;
}
