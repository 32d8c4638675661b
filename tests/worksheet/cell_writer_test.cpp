// The cell writer: the bytes of each cell record, and the finished worksheet
// with its new length field and the tail taken from the old worksheet.
#include "worksheet/cell_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "services/file_names.h"
#include "services/files.h"
#include "services/program_files.h"
#include "support/conversion_test.h"
#include "support/screen_capture.h"
#include "support/temp_dir.h"
#include "support/texts.h"
#include "support/worksheet_builder.h"
#include "worksheet/header_scan.h"
#include "worksheet/record_reader.h"
#include "worksheet/worksheet.h"

namespace wb = worksheet_builder;
using namespace std::string_literals;

namespace {

// Runs the writer against a real file named CELLS. A test calls start_cells, writes its cells and
// then takes the bytes with cells_written.
class CellWriter : public conversion_test {
 protected:
  static void start_cells() {
    create_file(new_worksheet, as_text("CELLS"));
    ASSERT_FALSE(file_error());
  }
  static std::string cells_written() {
    // Closed before it is read, so that bytes still waiting in a buffer are in the file. A test
    // can therefore call this once for each start_cells.
    close_file(new_worksheet);
    return read_bytes_of("CELLS");
  }
};

// One cell and the exact record expected for it; an empty record means that nothing may be
// written.
struct record_case {
  int row;
  int column;
  std::string value;
  std::string record;
};

TEST_F(CellWriter, WritesRecordsByteForByte) {
  const std::string v80(80, '7');
  const record_case cases[] = {
      // type letter by the numeric-byte rule
      {12, 3, "3.5", "C12\t\tN\t3.5\t3.5\n"},
      {1, 1, "abc", "A1\t\tS\tabc\n"},
      {1, 1, "10", "A1\t\tN\t10\t10\n"},
      {1, 1, "0", "A1\t\tN\t0\t0\n"},
      {1, 1, "12:30", "A1\t\tN\t12:30\t12:30\n"},
      {1, 1, ".", "A1\t\tN\t.\t.\n"},
      {1, 1, ";<=>?@", "A1\t\tN\t;<=>?@\t;<=>?@\n"},
      {1, 1, "-5", "A1\t\tS\t-5\n"},
      {1, 1, "+5", "A1\t\tS\t+5\n"},
      {1, 1, "1e3", "A1\t\tS\t1e3\n"},
      {1, 1, " 10", "A1\t\tS\t 10\n"},
      {1, 1, "1/2", "A1\t\tS\t1/2\n"},
      {1, 1, "1A", "A1\t\tS\t1A\n"},
      {1, 1, "1\r", "A1\t\tS\t1\r\n"},
      {1, 1, wb::sjis("１"), "A1\t\tS\t" + wb::sjis("１") + "\n"},
      {1, 1, v80, "A1\t\tN\t" + v80 + "\t" + v80 + "\n"},
      // rows: 1, 2 and 3 digits, zeros inside kept
      {9, 1, "x", "A9\t\tS\tx\n"},
      {10, 1, "x", "A10\t\tS\tx\n"},
      {99, 1, "x", "A99\t\tS\tx\n"},
      {100, 1, "x", "A100\t\tS\tx\n"},
      {105, 1, "x", "A105\t\tS\tx\n"},
      {999, 1, "x", "A999\t\tS\tx\n"},
      // columns: one letter to 26, two letters beyond
      {1, 26, "x", "Z1\t\tS\tx\n"},
      {1, 27, "x", "AA1\t\tS\tx\n"},
      {1, 52, "x", "AZ1\t\tS\tx\n"},
      {1, 53, "x", "BA1\t\tS\tx\n"},
      {1, 702, "x", "ZZ1\t\tS\tx\n"},
      {999, 702, "1", "ZZ999\t\tN\t1\t1\n"},
  };
  // Each case creates CELLS anew, so the bytes read back are those of one record. The size told in
  // advance has to match them: C12 with 3.5 takes 15 bytes, as a numeric value is written twice,
  // and A1 with abc takes 10.
  for (const record_case& c : cases) {
    SCOPED_TRACE(c.record);
    start_cells();
    write_cell(c.row, c.column, as_text(c.value));
    EXPECT_FALSE(file_error());
    EXPECT_EQ(cells_written(), c.record);
    EXPECT_EQ(cell_record_size(c.row, c.column, as_text(c.value)),
              static_cast<std::int32_t>(c.record.size()));
  }
  EXPECT_EQ(screen(), "") << "writing a cell shows nothing";
}

// A value is numeric when every byte is 0x30-0x40 or ".": every length a
// value has, with a byte of each kind at each place among numeric ones.
TEST(NumericValue, TellsEveryByteAtEveryPlace) {
  // The rule written out a second time, apart from the writer's. The slash, 2F, lies between the
  // full stop and 0 and is not numeric, which is why 1/2 is a text above.
  const auto numeric_byte = [](int b) { return (b >= 0x30 && b <= 0x40) || b == 0x2E; };
  // Length 0 is included: an empty value counts as numeric here, though write_cell writes no
  // record for it.
  for (int length = 0; length <= text_capacity; ++length) {
    std::string value(static_cast<std::size_t>(length), '7');
    ASSERT_TRUE(numeric_value(as_text(value))) << length;
    for (int at = 0; at < length; ++at) {
      for (int b = 0; b < 256; ++b) {
        // Only this byte differs from a row of sevens, so it alone decides the answer, and a check
        // that skips the first or last byte would be caught.
        std::string one = value;
        one[static_cast<std::size_t>(at)] = static_cast<char>(b);
        ASSERT_EQ(numeric_value(as_text(one)), numeric_byte(b))
            << "length " << length << ", byte " << std::hex << b << " at " << std::dec << at;
      }
    }
  }
  EXPECT_FALSE(numeric_value(as_text("-.5")));
  EXPECT_TRUE(numeric_value(as_text("1.5:@?")));
}

TEST_F(CellWriter, WritesNothingForCellsNoReferenceCanName) {
  // Each case is one step outside a limit: row 999, column 702 (ZZ), row 1, column 1, and a value
  // of at least one byte.
  const record_case cases[] = {
      {1000, 1, "x", ""}, {1, 703, "x", ""}, {0, 1, "x", ""}, {1, 0, "x", ""}, {1, 1, "", ""},
  };
  // One file serves all the cases, since a single byte from any of them would show at the end.
  start_cells();
  for (const record_case& c : cases) {
    write_cell(c.row, c.column, as_text(c.value));
    EXPECT_EQ(cell_record_size(c.row, c.column, as_text(c.value)), 0);
  }
  EXPECT_EQ(cells_written(), "");
}

// Every reference the writer makes is read back by the record reader as the
// same row and column.
TEST_F(CellWriter, ReferencesReadBackAsTheSameCell) {
  // Both ends of one, two and three digits, and a zero inside, since the row follows the letters
  // with nothing between them.
  const int rows[] = {1, 9, 10, 99, 100, 105, 999};
  start_cells();
  for (int row : rows)
    for (int column = 1; column <= last_column; ++column) write_cell(row, column, as_text("v"));
  // Called for its closing of the file, which is opened again below through worksheet_file; the
  // bytes are not needed.
  cells_written();

  open_file(worksheet_file, as_text("CELLS"));
  ASSERT_FALSE(file_error());
  for (int row : rows) {
    for (int column = 1; column <= last_column; ++column) {
      // The records are read in the order they were written, rows outside and columns inside.
      // After the checks the rest of the record is passed over up to its LF, so that the next
      // round starts at a reference. The end-of-file check there makes a lost LF fail the test
      // instead of looping for ever.
      read_reference();
      parse_column();
      parse_row();
      ASSERT_EQ(worksheet.reader.cell_column, column) << "row " << row;
      ASSERT_EQ(worksheet.reader.cell_row, row) << "column " << column;
      while (read_byte(worksheet_file) != '\n') ASSERT_EQ(end_of_file(), 0);
    }
  }
}

// A worksheet rewritten with `cells` the way mode 2 does it, from the open
// files to the closed worksheet.
struct new_cell {
  // Used only for the expected records. The writer gets row and column, so a wrong reference from
  // it cannot slip into the expectation.
  std::string reference;
  int row;
  int column;
  std::string value;
};

std::string expected_records(const std::vector<new_cell>& cells) {
  std::string out;
  for (const new_cell& c : cells) {
    // These characters are the bytes 30 to 40 and the full stop, spelled out so that the
    // expectation does not lean on numeric_value.
    bool numeric = c.value.find_first_not_of("0123456789:;<=>?@.") == std::string::npos;
    out += numeric ? wb::numeric_record(c.reference, c.value, c.value)
                   : wb::string_record(c.reference, c.value);
  }
  return out;
}

// The order of the calls matters: the length field is found before the preamble is skipped, the
// old head goes out before the cells, and the length and the tail follow the last cell. A failed
// ASSERT leaves only this function, so the caller still goes on to its own checks.
void rewrite(const wb::worksheet& old, const std::vector<new_cell>& cells) {
  wb::write_worksheet("SHEET.DAT", old);
  assign_text(worksheet_file_name, as_text("SHEET.DAT"));
  open_file(worksheet_file, as_text("SHEET.DAT"));
  // The old worksheet stays open beside the new one, because its head and its tail are still to be
  // copied.
  create_replacement(new_worksheet, as_text("SHEET.DAT"), &worksheet_file,
                     replacement::replaces_model);
  ASSERT_FALSE(file_error());
  start_worksheet_state();
  find_length_field();
  skip_preamble();
  ASSERT_TRUE(worksheet_format_valid());
  copy_worksheet_head();
  for (const new_cell& c : cells) write_cell(c.row, c.column, as_text(c.value));
  // Has to come after the last cell, as the length depends on all the records written.
  update_block_length();
  append_tail();
  EXPECT_EQ(read_bytes_of("SHEET.DAT"), wb::bytes(old)) << "untouched until it is replaced";
  replace_worksheet();
  close_all_files();
}

std::vector<new_cell> column_a(int rows, const std::string& prefix) {
  std::vector<new_cell> cells;
  for (int row = 1; row <= rows; ++row)
    cells.push_back({numbered("A", row), row, 1, numbered(prefix, row)});
  return cells;
}

TEST_F(CellWriter, ReplacesTheCellsAndKeepsEverythingElse) {
  wb::worksheet old;
  // The s suffix keeps the zero bytes inside the literals. This head is 227 bytes long, so the tag
  // does not stand right at the start of the search, and the data block begins at 231.
  old.head = std::string(214, '\x11') + "head bytes \x00\x01"s;
  old.preamble = wb::preamble("\x05\x06", " preamble ");
  for (const new_cell& c : column_a(40, "old value "))
    old.records += wb::string_record(c.reference, c.value);
  old.tail = "\x00tail\n\x1a\xff"s;

  wb::worksheet no_tail = old;
  no_tail.tail = "";

  // The data block's length field ends it before its last records: those
  // count as tail.
  wb::worksheet short_block = old;
  // The preamble and the record of A1 are 18 bytes each, so the field says 36 and the old records
  // from A2 on have to survive as tail.
  short_block.length = static_cast<std::uint16_t>(old.preamble.size() +
                                                  wb::string_record("A1", "old value 1").size());

  // A data block said to run past the end of the file: no tail at all.
  wb::worksheet long_block = old;
  long_block.tail = "";
  // The data block is 800 bytes long and the field says 1300, while the file ends with the block.
  long_block.length = static_cast<std::uint16_t>(wb::data_block(old).size() + 500);

  struct finish_case {
    const char* name;
    wb::worksheet old;
    std::vector<new_cell> cells;
  };
  const std::vector<new_cell> few = {
      {"A1", 1, 1, "abc"}, {"C12", 12, 3, "3.5"}, {"AA2", 2, 27, "x"}};
  // The second case has to stay the larger one, as the check after the loop takes it by its index.
  // Its records come to 57726 bytes, which with the preamble still fits a 16-bit length.
  const finish_case cases[] = {
      {"fewer cells: a smaller file", old, few},
      {"more cells: a larger file", old,
       column_a(999, "a longer new value, many of them fill buffers ")},
      {"no cells", old, {}},
      {"no tail", no_tail, few},
      {"length field shorter than the records", short_block, few},
      {"length field beyond the end of the file", long_block, few},
  };
  for (const finish_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = wb::bytes(c.old);
    rewrite(c.old, c.cells);

    const int block_start = wb::data_block_start(c.old);
    // The old length field decides where the tail begins, even when it is wrong. The short block
    // ends at 231 + 36 = 267, inside the records; the long one would end at 1531, past the file's
    // 1031 bytes, so its expected tail is empty.
    const std::size_t old_block_end = static_cast<std::size_t>(block_start) +
                                      (c.old.length ? *c.old.length : wb::data_block(c.old).size());
    wb::worksheet expected = c.old;
    // Without a forced length, bytes() works out the right one for the new records.
    expected.length.reset();
    expected.records = expected_records(c.cells);
    expected.tail = old_block_end < before.size() ? before.substr(old_block_end) : "";
    const std::string after = read_bytes_of("SHEET.DAT");
    EXPECT_EQ(after, wb::bytes(expected));
    EXPECT_EQ(worksheet.writer.written_record_bytes,
              static_cast<std::int64_t>(expected.records.size()));

    // The length field counts preamble and records, not the tail.
    const auto field = static_cast<std::size_t>(block_start - 2);
    // Low byte first. The casts keep bytes from 80 up from turning negative where char is signed.
    // The three cells of `few` give 18 + 34 = 52, and the larger case 57744, stored as 90 E1.
    const std::size_t length = static_cast<unsigned char>(after[field]) +
                               256u * static_cast<unsigned char>(after[field + 1]);
    EXPECT_EQ(length, c.old.preamble.size() + expected.records.size());
    // Only the end of the screen is compared, so whatever was shown earlier does not matter.
    EXPECT_EQ(
        screen().substr(screen().size() - msg::finished.length),
        std::string(reinterpret_cast<const char*>(msg::finished.bytes), msg::finished.length));
    EXPECT_EQ(open_file_count(), 0);
  }
  // Guards the test data itself: with fewer or shorter values the larger case could fit into a
  // buffer and no longer test what happens when one fills up.
  EXPECT_GT(expected_records(cases[1].cells).size(), 4u * file_buffer_size)
      << "the larger case crosses the buffer size";
}

}  // namespace
