// The summary of a worksheet file, read without converting anything: its
// data block, its records by kind, the rows and columns they use, what a
// conversion would cut or put elsewhere, and where mode 1 would stop; and
// the letters of a column.
#include "worksheet/worksheet_summary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/files.h"
#include "services/program_files.h"
#include "support/conversion_test.h"
#include "support/texts.h"
#include "support/worksheet_builder.h"
#include "worksheet/cell_writer.h"
#include "worksheet/header_scan.h"
#include "worksheet/record_reader.h"
#include "worksheet/worksheet.h"

namespace wb = worksheet_builder;

namespace {

wb::worksheet sheet(std::string records) { return wb::with_records(std::move(records)); }

// The file offset of the record after `before` in w's data block.
std::int32_t offset_after(const wb::worksheet& w, const std::string& before) {
  // The preamble stands between the start of the block and the first record, so its bytes count
  // too. With `before` empty the result is the offset of the first record.
  return wb::data_block_start(w) + static_cast<std::int32_t>(w.preamble.size() + before.size());
}

std::int32_t block_of(const wb::worksheet& w) {
  return static_cast<std::int32_t>(wb::data_block(w).size());
}

// Stands above summary_cases because both are set up at run time, in the order they are defined,
// and several cases are built from this record.
const std::string a1 = wb::string_record("A1", "a");

struct summary_case {
  const char* label;
  std::string bytes;
  // What the test expects, field by field; a field the case leaves out is expected at its default.
  worksheet_summary summary;
};

// GoogleTest finds this by the type of its argument and prints the label in place of the bytes of
// the whole case.
void PrintTo(const summary_case& c, std::ostream* os) { *os << c.label; }

// Fills in what follows from the size of the built block, so that a case states by hand only its
// counts and its last row and column. The room left is what longest_data_block leaves after the
// block.
summary_case of_records(const char* label, const std::string& records, worksheet_summary s) {
  const wb::worksheet w = sheet(records);
  s.is_worksheet = true;
  s.data_block_bytes = block_of(w);
  s.room_left = longest_data_block - block_of(w);
  return {label, wb::bytes(w), s};
}

// The counts in `s` are those of `before` alone, as the bad record is not counted. The stop is
// expected at the first byte of `bad`: for A1 followed by ABCD1, one record is counted and the
// offset is that of the second.
summary_case stopped_at(const char* label, const std::string& before, const std::string& bad,
                        record_stop stop, worksheet_summary s) {
  summary_case c = of_records(label, before + bad, s);
  c.summary.stop = stop;
  c.summary.stop_offset = offset_after(sheet(before + bad), before);
  return c;
}

summary_case cut_short() {
  wb::worksheet w = sheet(a1 + wb::string_record("B1", "b"));
  // The length field promises 2000 bytes while the file ends after B1. The summary is expected to
  // report the promised length, to count both records that are there, and to stop where the third
  // would begin.
  w.length = 2000;
  w.tail = "";
  worksheet_summary s;
  s.is_worksheet = true;
  s.data_block_bytes = 2000;
  s.room_left = longest_data_block - 2000;
  s.records = 2;
  s.text = 2;
  s.last_row = 1;
  s.last_column = 2;
  s.stop = record_stop::cut_short;
  s.stop_offset = offset_after(w, a1 + wb::string_record("B1", "b"));
  return {"CutShort", wb::bytes(w), s};
}

summary_case not_a_worksheet(const char* label, std::string bytes) {
  return {label, std::move(bytes), worksheet_summary{}};
}

// Columns count from 1, so AA is 26 + 1 = 27. In the case out of order the cells come as B2, A1,
// C2, C2: A1 goes back and the second C2 repeats its place, which makes 2, so a repeated cell
// counts as out of order too. Its value of 81 bytes is the one long value.
const summary_case summary_cases[] = {
    of_records("NoRecords", "", {}),
    of_records("TextsAndNumbers",
               wb::string_record("B2", "x") + wb::numeric_record("C3", "12", "12") +
                   wb::numeric_record("AA3", "1", "1"),
               {.records = 3, .numeric = 2, .text = 1, .last_row = 3, .last_column = 27}),
    of_records("LongValuesAndRecordsOutOfOrder",
               wb::string_record("B2", std::string(81, 'x')) + a1 +
                   wb::numeric_record("C2", "1", "1") + wb::string_record("C2", "y"),
               {.records = 4,
                .numeric = 1,
                .text = 3,
                .last_row = 2,
                .last_column = 3,
                .long_values = 1,
                .out_of_order = 2}),
    stopped_at("AColumnOfFourLetters", a1, wb::string_record("ABCD1", "x"), record_stop::bad_column,
               {.records = 1, .text = 1, .last_row = 1, .last_column = 1}),
    stopped_at("ARowOfFourDigits", a1, wb::string_record("B1000", "x"), record_stop::bad_row,
               {.records = 1, .text = 1, .last_row = 1, .last_column = 1}),
    stopped_at("TheFirstRecordUnreadable", "", wb::string_record("11", "x"),
               record_stop::bad_column, {}),
    cut_short(),
    not_a_worksheet("AnEmptyFile", ""),
    not_a_worksheet("AText", "name,value\r\nx,1\r\n"),
    not_a_worksheet("NoBlockTag",
                    [] {
                      // A good worksheet but for its tag, so nothing else can be the reason that
                      // it is not taken for one.
                      wb::worksheet w = sheet(a1);
                      w.tag = "";
                      return wb::bytes(w);
                    }()),
};

int cells_seen = 0;
void count_cell(std::int32_t, std::int32_t, std::int32_t, text) { ++cells_seen; }
// A stop that reached this consumer would end the test program at once instead of passing
// unnoticed.
[[noreturn]] void no_stop(reader_stop) { std::abort(); }
const cell_consumer counting = {count_cell, no_stop};

class WorksheetSummary : public conversion_test,
                         public ::testing::WithParamInterface<summary_case> {
 protected:
  void SetUp() override {
    // The base is set up first and torn down last, so the worksheet state is cleared while what
    // the base provides is still there. Clearing it in TearDown also takes out the consumer that
    // the test put in place.
    conversion_test::SetUp();
    start_worksheet_state();
  }
  void TearDown() override {
    start_worksheet_state();
    conversion_test::TearDown();
  }
};

// The summary of each file, from anywhere in it; the cell consumer in place
// before stays, and nothing is shown.
TEST_P(WorksheetSummary, TellsWhatTheFileHolds) {
  const summary_case& c = GetParam();
  write_bytes_to("SHEET.DAT", c.bytes);
  open_file(worksheet_file, as_text("SHEET.DAT"));
  ASSERT_FALSE(file_error());
  // Put in place before the summary, so that the test can tell whether the summary hands it cells
  // or leaves another consumer behind.
  use_cell_consumer(&counting);
  cells_seen = 0;
  // The file is neither reopened nor moved back between the passes, so the second gives the same
  // result only if the summary finds its own way to the start.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "first" : "again, from where the first left the file");
    const worksheet_summary s = summarize_worksheet();
    EXPECT_EQ(s.is_worksheet, c.summary.is_worksheet);
    EXPECT_EQ(s.data_block_bytes, c.summary.data_block_bytes);
    EXPECT_EQ(s.room_left, c.summary.room_left);
    EXPECT_EQ(s.records, c.summary.records);
    EXPECT_EQ(s.numeric, c.summary.numeric);
    EXPECT_EQ(s.text, c.summary.text);
    EXPECT_EQ(s.last_row, c.summary.last_row);
    EXPECT_EQ(s.last_column, c.summary.last_column);
    EXPECT_EQ(s.long_values, c.summary.long_values);
    EXPECT_EQ(s.out_of_order, c.summary.out_of_order);
    EXPECT_EQ(s.stop, c.summary.stop);
    EXPECT_EQ(s.stop_offset, c.summary.stop_offset);
    EXPECT_EQ(cell_consumer_in_use(), &counting);
  }
  EXPECT_EQ(cells_seen, 0) << "the consumer in place sees no cell of the summary";
  close_file(worksheet_file);
  EXPECT_EQ(read_bytes_of("SHEET.DAT"), c.bytes) << "only read";
  EXPECT_EQ(screen(), "");
}

// The label becomes part of the test's name, so it must be unique and made of letters and digits,
// without spaces.
INSTANTIATE_TEST_SUITE_P(Files, WorksheetSummary, ::testing::ValuesIn(summary_cases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ColumnLetters, AreTheColumnsOfACellReference) {
  struct letters_case {
    std::int32_t column;
    const char* letters;
  };
  // The letters have no zero, so Z is followed by AA: 702 is 26 * 26 + 26, or ZZ, and 703 starts
  // three letters. Zero and negative columns have no letters and give a count of 0.
  const letters_case cases[] = {{1, "A"},    {26, "Z"},    {27, "AA"},     {52, "AZ"}, {53, "BA"},
                                {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}, {0, ""},    {-1, ""}};
  for (const letters_case& c : cases) {
    char out[8] = "unset";
    const int count = column_letters(c.column, out);
    EXPECT_EQ(count, static_cast<int>(std::string(c.letters).size())) << c.column;
    // For a count of 0 only the count is checked, not what the buffer holds.
    if (count > 0) {
      EXPECT_STREQ(out, c.letters) << c.column;
    }
  }
  // The largest column still fits the room of 8 with its terminator.
  char out[8];
  EXPECT_EQ(column_letters(INT32_MAX, out), 7);
  EXPECT_EQ(out[7], '\0');
}

}  // namespace
