// The data file reader of mode 2: which cells a data file gives, what the
// screen shows, and the checking pass that measures the data beforehand.
#include "csv/csv_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "csv/csv.h"
#include "csv/csv_format.h"
#include "services/files.h"
#include "services/program_files.h"
#include "support/conversion_test.h"
#include "support/screen_capture.h"
#include "support/temp_dir.h"
#include "support/texts.h"
#include "support/value_cut_cases.h"
#include "support/worksheet_builder.h"
#include "worksheet/header_scan.h"
#include "worksheet/worksheet.h"

namespace wb = worksheet_builder;
using namespace std::string_literals;

namespace {

// One value the reader handed on, with its place counted from 1. Empty fields appear in no
// expected list, so a gap in the columns stands for them. The defaulted comparison lets whole
// vectors be compared, and since that compares element by element, expected cells must be listed
// in reading order.
struct cell {
  int row;
  int column;
  std::string value;
  bool operator==(const cell&) const = default;
};

// Called by the test framework when a comparison of cells fails. Bytes outside printable ASCII are
// written as hex, so a Shift-JIS lead byte 0x83 shows as \x83 and a stray CR as \x0D instead of
// disturbing the terminal.
std::ostream& operator<<(std::ostream& out, const cell& c) {
  out << "(" << c.row << "," << c.column << ",\"";
  for (const char ch : c.value) {
    // A plain char may be signed: 0x83 would then be negative, pass the wrong branch of the range
    // test and index before the start of the hex digits.
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b >= 0x7F) {
      static const char hex[] = "0123456789ABCDEF";
      out << "\\x" << hex[b >> 4] << hex[b & 15];
    } else {
      out << b;
    }
  }
  return out << "\")";
}

// Reads back the cell records the writer made: reference, TAB, TAB, type,
// TAB, [first value, TAB,] value, LF.
std::vector<cell> parse_records(const std::string& bytes) {
  std::vector<cell> cells;
  std::size_t at = 0;
  while (at < bytes.size()) {
    // The next LF closes the record, whatever the value holds. That works because the reader hands
    // on no LF inside a value: outside quotes it ends the line, inside quotes it is dropped.
    std::size_t end = bytes.find('\n', at);
    EXPECT_NE(end, std::string::npos) << "record without LF";
    if (end == std::string::npos) break;
    std::string record = bytes.substr(at, end - at);
    at = end + 1;

    cell c{0, 0, ""};
    std::size_t i = 0;
    int letters = 0;
    while (i < record.size() && record[i] >= 'A' && record[i] <= 'Z') {
      // Column letters are a base 26 count without a zero: A is 1, Z is 26, AA is 1 * 26 + 1 = 27
      // and ZZ is 26 * 26 + 26 = 702.
      c.column = c.column * 26 + (record[i] - 'A' + 1);
      ++i;
      ++letters;
    }
    int digits = 0;
    while (i < record.size() && record[i] >= '0' && record[i] <= '9') {
      c.row = c.row * 10 + (record[i] - '0');
      ++i;
      ++digits;
    }
    // Two letters and three digits bound a reference at ZZ999, the same limits of column 702 and
    // row 999 that the check enforces.
    EXPECT_TRUE(letters >= 1 && letters <= 2 && digits >= 1 && digits <= 3) << record;
    EXPECT_EQ(record.substr(i, 2), "\t\t") << record;
    char type = i + 2 < record.size() ? record[i + 2] : '?';
    EXPECT_EQ(record.substr(i + 3, 1), "\t") << record;
    std::string rest = record.substr(std::min(record.size(), i + 4));
    // A numeric record carries its value twice, as in "10", TAB, "10". The first TAB splits the
    // copies, which must be equal; a number holds no TAB of its own, so the split is unambiguous.
    if (type == 'N') {
      std::size_t tab = rest.find('\t');
      EXPECT_NE(tab, std::string::npos) << record;
      // The expectation above has already failed the test; leaving the loop returns the cells read
      // so far rather than guessing at the rest.
      if (tab == std::string::npos) break;
      EXPECT_EQ(rest.substr(0, tab), rest.substr(tab + 1)) << "numeric record, two copies";
      c.value = rest.substr(tab + 1);
    } else {
      EXPECT_EQ(type, 'S') << record;
      // A string value is taken whole up to the LF and not searched for TABs, because a TAB can be
      // part of it, as in the case "a\tb".
      c.value = rest;
    }
    cells.push_back(c);
  }
  return cells;
}

// Fixture for reading a data file into cell records. A test opens a pair of files, runs one or
// both passes, and then closes the records file to look at its bytes. A test that loops over
// several inputs must close all files between rounds, since each call of open uses the same two
// names.
class CsvReader : public conversion_test {
 protected:
  // Opens the data file and an empty file that takes the cell records.
  void open(const std::string& data) {
    // The data goes to disk as raw bytes, so line ends, NULs and Shift-JIS bytes reach the reader
    // exactly as the case spells them.
    write_bytes_to("DATA.CSV", data);
    open_file(data_file, as_text("DATA.CSV"));
    ASSERT_FALSE(file_error());
    create_file(new_worksheet, as_text("CELLS"));
    ASSERT_FALSE(file_error());
  }
  std::string records() {
    // Closed before it is read back, so that the bytes compared are the finished file's.
    close_file(new_worksheet);
    return read_bytes_of("CELLS");
  }
};

// Fillers around the limit of 80 bytes for a value: 79 leaves room for one more byte, 80 fills the
// value exactly, and 100 forces a cut.
const std::string x79(79, 'x');
const std::string x80(80, 'x');
const std::string y100(100, 'y');

// On the expected screen each value that is handed on is followed by " : ", and each line end
// shows as CR LF even where the data has a lone LF. Empty fields show nothing: "a,,c" gives "a : c
// : ".
struct reader_case {
  const char* name;
  std::string data;
  std::vector<cell> cells;
  std::string screen;
};

// Cases without quote handling. The ones near 80 bytes pin down what a CR means: 79 bytes, CR, LF
// gives 79 bytes, as the CR belongs to the line end, while 79 bytes, CR, "zz", CR, LF keeps the
// first CR as the 80th byte and drops "zz". A two-byte character starting at byte 80 is dropped
// whole, leaving 79. Byte 1A is dropped only at the very end of the file; before a line end it is
// content.
const std::vector<reader_case>& reader_cases() {
  // Built on the first call and then kept, so the reference handed out stays valid. Literals
  // containing a NUL need the s suffix: a plain literal would end at the NUL and lose the rest of
  // the data.
  static const std::vector<reader_case> cases = {
      {"empty file", "", {}, ""},
      {"one line", "a,b,c\r\n", {{1, 1, "a"}, {1, 2, "b"}, {1, 3, "c"}}, "a : b : c : \r\n"},
      {"empty middle field", "a,,c\r\n", {{1, 1, "a"}, {1, 3, "c"}}, "a : c : \r\n"},
      {"empty lines",
       "\r\n\r\na\r\n\r\nb,c\r\n",
       {{3, 1, "a"}, {5, 1, "b"}, {5, 2, "c"}},
       "\r\n\r\na : \r\n\r\nb : c : \r\n"},
      {"trailing comma", "a,b,\r\n,\r\n", {{1, 1, "a"}, {1, 2, "b"}}, "a : b : \r\n\r\n"},
      // The last line keeps its last value without a line end: a CSV file
      // that mode 1 wrote reads back whole.
      {"no final line end",
       "a,b\r\nc,d",
       {{1, 1, "a"}, {1, 2, "b"}, {2, 1, "c"}, {2, 2, "d"}},
       "a : b : \r\nc : d : "},
      {"end-of-file mark after the last line end", "a\r\n\x1a", {{1, 1, "a"}}, "a : \r\n"},
      {"end-of-file mark after the last value",
       "a,b\x1a\x1a",
       {{1, 1, "a"}, {1, 2, "b"}},
       "a : b : "},
      {"only bytes without a delimiter", "abc", {{1, 1, "abc"}}, "abc : "},
      {"a trailing comma at the end", "a,", {{1, 1, "a"}}, "a : "},
      {"lone CR", "a\rb,c\r\n", {{1, 1, "a\rb"}, {1, 2, "c"}}, "a\rb : c : \r\n"},
      {"CR CR LF", "a\r\r\n", {{1, 1, "a\r"}}, "a\r : \r\n"},
      // An LF ends a line, with or without a CR before it.
      {"lone LF ends a line",
       "a\nb,c\r\n",
       {{1, 1, "a"}, {2, 1, "b"}, {2, 2, "c"}},
       "a : \r\nb : c : \r\n"},
      {"LF line ends",
       "a\nb\n,x\n",
       {{1, 1, "a"}, {2, 1, "b"}, {3, 2, "x"}},
       "a : \r\nb : \r\nx : \r\n"},
      {"LF alone is an empty line", "\n,z\r\n\n\r\n", {{2, 2, "z"}}, "\r\nz : \r\n\r\n\r\n"},
      {"LF after a line end", "a\r\n\nb\r\n", {{1, 1, "a"}, {3, 1, "b"}}, "a : \r\n\r\nb : \r\n"},
      {"100 bytes before a comma",
       y100 + ",z\r\n",
       {{1, 1, std::string(80, 'y')}, {1, 2, "z"}},
       std::string(80, 'y') + " : z : \r\n"},
      {"100 bytes before a line end",
       y100 + "\r\nz\r\n",
       {{1, 1, std::string(80, 'y')}, {2, 1, "z"}},
       std::string(80, 'y') + " : \r\nz : \r\n"},
      {"CR as the 81st byte", x80 + "\r\n", {{1, 1, x80}}, x80 + " : \r\n"},
      {"CR as the 80th byte", x79 + "\r\n", {{1, 1, x79}}, x79 + " : \r\n"},
      {"kept CR before a cut line end", x79 + "\rzz\r\n", {{1, 1, x79 + "\r"}}, x79 + "\r : \r\n"},
      {"LFs end lines after a long field",
       std::string(78, 'x') + "\n\nab,c\r\n",
       {{1, 1, std::string(78, 'x')}, {3, 1, "ab"}, {3, 2, "c"}},
       std::string(78, 'x') + " : \r\n\r\nab : c : \r\n"},
      {"quotes are content",
       "\"a,b\",\"\"\r\n",
       {{1, 1, "\"a"}, {1, 2, "b\""}, {1, 3, "\"\""}},
       "\"a : b\" : \"\" : \r\n"},
      {"spaces are content",
       " a , ,b \r\n",
       {{1, 1, " a "}, {1, 2, " "}, {1, 3, "b "}},
       " a  :   : b  : \r\n"},
      {"TAB, NUL and 1A are content",
       "a\tb,\x00,\x1a\r\n"s,
       {{1, 1, "a\tb"}, {1, 2, "\x00"s}, {1, 3, "\x1a"}},
       "a\tb : \x00 : \x1a : \r\n"s},
      {"Shift-JIS values",
       wb::sjis("表,ソフト") + "\r\n" + wb::sjis("１２"),
       {{1, 1, wb::sjis("表")}, {1, 2, wb::sjis("ソフト")}, {2, 1, wb::sjis("１２")}},
       wb::sjis("表") + " : " + wb::sjis("ソフト") + " : \r\n" + wb::sjis("１２") + " : "},
      {"a lead byte as the 80th byte",
       x79 + wb::sjis("表") + ",\r\n",
       {{1, 1, x79}},
       x79 + " : \r\n"},
      {"numeric and string values",
       "10,3.5,-5,12:30,1e3\r\n",
       {{1, 1, "10"}, {1, 2, "3.5"}, {1, 3, "-5"}, {1, 4, "12:30"}, {1, 5, "1e3"}},
       "10 : 3.5 : -5 : 12:30 : 1e3 : \r\n"},
  };
  return cases;
}

// Mode 2 on the data file: the check, which reads it, then the writing of
// the values the check kept. The cell records written.
std::string check_and_read(data_file_check& check) {
  // Both passes count rows and columns in shared state, so the position must go back to the start
  // before each of them. Without the second reset the writing would go on from where the check
  // stopped and name the wrong cells.
  reset_cell_position();
  check = check_data_file();
  // The whole file must have been consumed, including empty lines and end-of-file marks that give
  // no value.
  EXPECT_EQ(csv.reader.bytes_read, read_bytes_of("DATA.CSV").size());
  reset_cell_position();
  const data_file_check written = read_data_file();
  // The two passes must agree on the number of values and on the size of the records; a difference
  // would mean the size measured beforehand is not the size written.
  EXPECT_EQ(written.values, check.values);
  EXPECT_EQ(written.record_bytes, check.record_bytes);
  // Still the file's size and not twice that: the count does not add up over the two passes.
  EXPECT_EQ(csv.reader.bytes_read, read_bytes_of("DATA.CSV").size());
  close_file(new_worksheet);
  return read_bytes_of("CELLS");
}

// Runs the whole table within one test, so files and screen have to be cleared by hand after each
// round.
TEST_F(CsvReader, GivesTheCellsOfTheDataFile) {
  for (const reader_case& c : reader_cases()) {
    SCOPED_TRACE(c.name);
    open(c.data);
    data_file_check check;
    const std::string written = check_and_read(check);
    EXPECT_EQ(parse_records(written), c.cells);
    EXPECT_EQ(screen(), c.screen) << "the check shows nothing, the writing the values";
    // The check measures exactly what is written.
    EXPECT_EQ(check.fault, data_file_fault::none);
    // Holds the measured size against the real file, not just against the second pass's own count,
    // which could be wrong in the same way.
    EXPECT_EQ(check.record_bytes, static_cast<std::int64_t>(written.size()));

    close_all_files();
    // Captured output adds up over the test; without this the next case would also see the values
    // shown for this one.
    forget_screen();
  }
}

TEST_F(CsvReader, CountsRowsAndColumnsFromOne) {
  open("a\r\n,b\r\n,,c\r\nd");
  data_file_check check;
  EXPECT_EQ(parse_records(check_and_read(check)),
            (std::vector<cell>{{1, 1, "a"}, {2, 2, "b"}, {3, 3, "c"}, {4, 1, "d"}}));
  // Left in the last line: row 4, column 1.
  EXPECT_EQ(worksheet.scan.row_counter, 4);
  EXPECT_EQ(worksheet.scan.column_counter, 1);
}

// Only a value can be out of range, so empty lines and fields past row 999 or column 702 pass. The
// first offending value in reading order decides the fault, and if that one value is beyond both
// limits the row is reported.
TEST_F(CsvReader, CheckFindsTheFirstValueNoReferenceCanName) {
  struct check_case {
    const char* name;
    std::string data;
    data_file_fault fault;
  };
  // The counts are one less than the position they lead to: 998 line ends and 701 commas put "z"
  // in row 999, column 702, the last cell allowed, and one more of either goes over.
  const check_case cases[] = {
      {"row 999 and column 702", line_ends(998) + commas(701) + "z\r\n", data_file_fault::none},
      {"a value in row 1000", line_ends(999) + "z\r\n", data_file_fault::row_too_large},
      {"a value in column 703", commas(702) + "z\r\n", data_file_fault::column_too_large},
      {"empty lines beyond row 999", "a\r\n" + line_ends(1500) + commas(5) + "\r\n",
       data_file_fault::none},
      {"empty fields beyond column 702", joined({"a", commas(900), "\r\n"}), data_file_fault::none},
      {"an unfinished last field beyond the limits", line_ends(1200) + commas(800) + "z",
       data_file_fault::row_too_large},
      {"an end-of-file mark beyond the limits", line_ends(1200) + "\x1a", data_file_fault::none},
      {"empty LF lines beyond row 999", line_ends(999) + "\n\n\r\n", data_file_fault::none},
      {"the column comes first in reading order",
       "a\r\n" + commas(702) + "z\r\n" + line_ends(1000) + "z\r\n",
       data_file_fault::column_too_large},
      {"the row comes first in reading order", line_ends(999) + "z," + commas(702) + "z\r\n",
       data_file_fault::row_too_large},
      {"row and column both beyond", line_ends(999) + commas(702) + "z\r\n",
       data_file_fault::row_too_large},
      {"LF lines beyond row 999", repeat("\n", 1000) + "z\n", data_file_fault::row_too_large},
      // A CR LF elsewhere in the file changes nothing: each LF is a line.
      {"LFs beyond row 999 in a CR LF file", repeat("\n", 999) + "z\r\n",
       data_file_fault::row_too_large},
      {"LF lines then a value beyond column 702", repeat("\n", 5) + commas(702) + "z\r\n",
       data_file_fault::column_too_large},
  };
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.data);
    reset_cell_position();
    // Only the check runs here, without the writing pass, which is why both the records and the
    // screen must stay empty.
    EXPECT_EQ(check_data_file().fault, c.fault);
    EXPECT_EQ(records(), "") << "the check writes nothing";
    EXPECT_EQ(screen(), "") << "the check shows nothing";
    close_all_files();
  }
}

TEST_F(CsvReader, CheckMeasuresRecordsBeyondTheBufferSize) {
  std::string data;
  // Two values a row make 600 records. Row 300 alone gives 16 bytes for the number, which is
  // stored twice, and 13 for "v300", so the total is well above the 4000 bytes expected below.
  for (int row = 1; row <= 300; ++row)
    data += std::to_string(row) + ",v" + std::to_string(row) + "\r\n";
  open(data);
  data_file_check check;
  const std::string written = check_and_read(check);
  EXPECT_EQ(check.fault, data_file_fault::none);
  EXPECT_GT(written.size(), 4000u);
  EXPECT_EQ(check.record_bytes, static_cast<std::int64_t>(written.size()));
  EXPECT_EQ(parse_records(written).size(), 600u);
}

// Like the cases above, with a switch for quote handling. When it is on, enclosing quotes are
// removed and commas or line ends between them do not split the value.
struct line_end_case {
  const char* name;
  std::string data;
  bool rfc4180;
  std::vector<cell> cells;
  std::string screen;
};

// A failing case is reported by its name.
void PrintTo(const line_end_case& c, std::ostream* os) { *os << c.name; }

class CsvReaderLineEnds : public CsvReader, public ::testing::WithParamInterface<line_end_case> {
 protected:
  // The quote switch lives in global state that outlasts a test. Putting the start state back here
  // keeps a case that turned it on from changing how later tests read their quotes.
  void TearDown() override {
    start_csv_state();
    CsvReader::TearDown();
  }
};

TEST_P(CsvReaderLineEnds, FollowTheKindOfFile) {
  const line_end_case& c = GetParam();
  // Set before either pass runs, because both must read the quotes in the same way for their
  // counts to match.
  csv.format.rfc4180 = c.rfc4180;
  open(c.data);
  data_file_check check;
  const std::string written = check_and_read(check);
  EXPECT_EQ(check.fault, data_file_fault::none);
  EXPECT_EQ(parse_records(written), c.cells);
  EXPECT_EQ(screen(), c.screen);
  EXPECT_EQ(check.record_bytes, static_cast<std::int64_t>(written.size()));
}

// The framework accepts only letters, digits and underscores in these test names, and they must be
// unique, hence names without spaces, unlike the tables that are merely looped over.
INSTANTIATE_TEST_SUITE_P(
    Files, CsvReaderLineEnds,
    ::testing::Values(
        line_end_case{"LfOnly",
                      "a,b\nc\n",
                      false,
                      {{1, 1, "a"}, {1, 2, "b"}, {2, 1, "c"}},
                      "a : b : \r\nc : \r\n"},
        line_end_case{"CrLfOnly",
                      "a,b\r\nc\r\n",
                      false,
                      {{1, 1, "a"}, {1, 2, "b"}, {2, 1, "c"}},
                      "a : b : \r\nc : \r\n"},
        // Lines added in an editor of LF lines to a file of CR LF lines:
        // every LF ends a line, and a CR before it is the line end's.
        line_end_case{"Mixed",
                      "a\nb\r\nc\nd\n",
                      false,
                      {{1, 1, "a"}, {2, 1, "b"}, {3, 1, "c"}, {4, 1, "d"}},
                      "a : \r\nb : \r\nc : \r\nd : \r\n"},
        line_end_case{"CrLfOnlyAtTheEnd",
                      "a\nb,c\nd\r\n",
                      false,
                      {{1, 1, "a"}, {2, 1, "b"}, {2, 2, "c"}, {3, 1, "d"}},
                      "a : \r\nb : c : \r\nd : \r\n"},
        line_end_case{"LoneLfInsideACrLfFile",
                      "a\r\nb\nc\r\n",
                      false,
                      {{1, 1, "a"}, {2, 1, "b"}, {3, 1, "c"}},
                      "a : \r\nb : \r\nc : \r\n"},
        line_end_case{"CrCrLfInAnLfFile",
                      "a\nb\r\r\nc\n",
                      false,
                      {{1, 1, "a"}, {2, 1, "b\r"}, {3, 1, "c"}},
                      "a : \r\nb\r : \r\nc : \r\n"},
        line_end_case{"LfOnlyWithoutAFinalLineEnd",
                      "a\nb",
                      false,
                      {{1, 1, "a"}, {2, 1, "b"}},
                      "a : \r\nb : "},
        line_end_case{
            "LfOnlyEmptyLines", "\n\na\n\n", false, {{3, 1, "a"}}, "\r\n\r\na : \r\n\r\n"},
        line_end_case{"CrIsContentInALfFile",
                      "a\rb\nc\r\x1a\n",
                      false,
                      {{1, 1, "a\rb"}, {2, 1, "c\r\x1a"}},
                      "a\rb : \r\nc\r\x1a : \r\n"},
        line_end_case{"LfOnlyValueCut",
                      y100 + "\n" + x80 + "\n",
                      false,
                      {{1, 1, std::string(80, 'y')}, {2, 1, x80}},
                      std::string(80, 'y') + " : \r\n" + x80 + " : \r\n"},
        line_end_case{"LfOnlyQuotedLf",
                      "\"a\nb\",c\nd\n",
                      true,
                      {{1, 1, "ab"}, {1, 2, "c"}, {2, 1, "d"}},
                      "ab : c : \r\nd : \r\n"},
        line_end_case{"CrLfQuotedLf",
                      "\"a\nb\",c\r\nd\r\n",
                      true,
                      {{1, 1, "ab"}, {1, 2, "c"}, {2, 1, "d"}},
                      "ab : c : \r\nd : \r\n"},
        // Inside quotes an LF ends no line and is dropped; the CR stays.
        line_end_case{"CrLfOnlyInsideQuotes",
                      "\"a\r\nb\"\nc\n",
                      true,
                      {{1, 1, "a\rb"}, {2, 1, "c"}},
                      "a\rb : \r\nc : \r\n"},
        line_end_case{"EmptyFile", "", false, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Takes its values from the cut cases shared with other tests: what the file stores, what must be
// handed on, and whether that counts as cut.
class CsvReaderCut : public CsvReader, public ::testing::WithParamInterface<value_cut::cut_case> {};

TEST_P(CsvReaderCut, KeepsWholeCharacters) {
  const value_cut::cut_case& c = GetParam();
  struct ending {
    const char* name;
    std::string bytes;
    cell next;  // where a value after the ending goes
  };
  // A "z" placed after the ending lands in row 2, column 1 after a line end and in row 1, column 2
  // after a comma. Finding it there shows that the reader skipped the cut bytes and resumed at the
  // right place.
  const ending endings[] = {
      {"CR LF", "\r\n", {2, 1, "z"}},
      {"LF", "\n", {2, 1, "z"}},
      {"comma", ",", {1, 2, "z"}},
  };
  for (const ending& e : endings) {
    SCOPED_TRACE(e.name);
    open(c.stored + e.bytes + "z");
    data_file_check check;
    EXPECT_EQ(parse_records(check_and_read(check)), (std::vector<cell>{{1, 1, c.taken}, e.next}));
    close_all_files();

    // Alone in the file, the value is the last one handed on.
    open(c.stored + e.bytes);
    // Run for its effect on the reader's state only. With "z" still in the file, the flag would
    // tell about "z" and not about the value under test.
    check_and_read(check);
    EXPECT_EQ(csv.reader.value_cut, c.cut);
    close_all_files();
  }
  // With no ending at all, the end of the file has to finish the value and apply the same cut.
  open(c.stored);
  data_file_check check;
  EXPECT_EQ(parse_records(check_and_read(check)), (std::vector<cell>{{1, 1, c.taken}}));
  EXPECT_EQ(csv.reader.value_cut, c.cut);
}

INSTANTIATE_TEST_SUITE_P(Values, CsvReaderCut, ::testing::ValuesIn(value_cut::cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Data around the edge of the data file's buffer: the reader takes the
// buffer's bytes in place and must read across its edge as byte by byte.
// A first line of padding (its value cut to 80 bytes) puts the byte at
// `at` of the data to the start of the second piece.
struct data_edge_case {
  const char* name;
  std::string data;
  // Offset within the data at which the second piece starts: for "a,b" and 2, the first piece ends
  // with the comma and the second begins with "b".
  int at;
  std::vector<cell> cells;  // of the data, which starts in row 2
  bool rfc4180 = false;
  // Needed where the line ends are mixed. If the data holds a CR LF, the padding would get one
  // too, and a case meant to have its only CR LF in the second piece would no longer test that.
  const char* padding_end = nullptr;  // the padding's line end, when not the data's kind
};
void PrintTo(const data_edge_case& c, std::ostream* os) { *os << c.name; }

class CsvReaderBufferEdge : public CsvReader, public ::testing::WithParamInterface<data_edge_case> {
 protected:
  // As with the line end cases, the quote switch must not carry over into the next test.
  void TearDown() override {
    start_csv_state();
    CsvReader::TearDown();
  }
};

TEST_P(CsvReaderBufferEdge, ReadsAcrossIt) {
  const data_edge_case& c = GetParam();
  csv.format.rfc4180 = c.rfc4180;
  const std::string line_end = c.padding_end              ? c.padding_end
                               : contains(c.data, "\r\n") ? "\r\n"
                                                          : "\n";
  // Padding, its line end and the first `at` bytes of the data add up to exactly one buffer. For
  // `at` 2 and a CR LF the padding is the buffer size less 4.
  const std::string padding(static_cast<std::size_t>(file_buffer_size - c.at) - line_end.size(),
                            'p');
  const std::string data = padding + line_end + c.data;
  // Guards the arithmetic above: if the edge were elsewhere, the cases would still pass without
  // testing what their names say.
  ASSERT_EQ(data.substr(file_buffer_size), c.data.substr(static_cast<std::size_t>(c.at)));
  open(data);
  data_file_check check;
  const std::string written = check_and_read(check);
  // The padding fills row 1 and comes out cut to 80 bytes, so it has to be at least that long; the
  // case's own cells follow from row 2.
  std::vector<cell> cells = {{1, 1, std::string(80, 'p')}};
  cells.insert(cells.end(), c.cells.begin(), c.cells.end());
  EXPECT_EQ(parse_records(written), cells);
  EXPECT_EQ(check.record_bytes, static_cast<std::int64_t>(written.size()));
}

// Each offset splits something that must be read as a unit. With 80, the lead byte of the
// character is the last byte of the first piece and its second byte opens the next, yet the value
// must still end at 79. With 4, the quoted field is split between its CR and LF; the CR stays, the
// LF goes and the doubled quote becomes one.
std::vector<data_edge_case> data_edge_cases() {
  const std::string kanji = wb::sjis("漢");
  const std::string x79(79, 'x');
  // The literals with \x1a before a "b" are written in two parts because a hex escape takes in all
  // hex digits after it, and "b" is one.
  return {
      {"CommaLastInAPiece", "a,b\r\n", 2, {{2, 1, "a"}, {2, 2, "b"}}},
      {"CommaFirstInAPiece", "a,b\r\n", 1, {{2, 1, "a"}, {2, 2, "b"}}},
      {"CrLfAcrossTheEdge", "a\r\nb\r\n", 2, {{2, 1, "a"}, {3, 1, "b"}}},
      {"CrLfFirstInAPiece", "a\r\nb\r\n", 1, {{2, 1, "a"}, {3, 1, "b"}}},
      {"LfFirstInAPiece", "a\nb\n", 1, {{2, 1, "a"}, {3, 1, "b"}}},
      {"LfLastInAPiece", "a\nb\n", 2, {{2, 1, "a"}, {3, 1, "b"}}},
      // The only CR LF is in the second piece: the LFs before it end lines
      // all the same.
      {"CrLfOnlyInTheSecondPiece",
       "a\nb\nc\r\nd",
       4,
       {{2, 1, "a"}, {3, 1, "b"}, {4, 1, "c"}, {5, 1, "d"}},
       false,
       "\n"},
      {"CrAndLfOfALineEndInTwoPieces", "ab\r\nc\n", 3, {{2, 1, "ab"}, {3, 1, "c"}}, false, "\n"},
      {"CharacterAcrossTheEdge", "a" + kanji + "b\r\n", 2, {{2, 1, "a" + kanji + "b"}}},
      {"ValueAcrossTheEdge", "abcdef,g\r\n", 3, {{2, 1, "abcdef"}, {2, 2, "g"}}},
      {"CutAcrossTheEdge",
       std::string(100, 'y') + ",z\r\n",
       50,
       {{2, 1, std::string(80, 'y')}, {2, 2, "z"}}},
      {"CutCharacterAcrossTheEdge", x79 + kanji + "more,z\r\n", 80, {{2, 1, x79}, {2, 2, "z"}}},
      {"CrOfTheLineEndAsThe81stByteAcrossTheEdge",
       std::string(80, 'y') + "\r\nz\r\n",
       81,
       {{2, 1, std::string(80, 'y')}, {3, 1, "z"}}},
      {"EmptyFieldsAcrossTheEdge", "a" + commas(300) + "b\r\n", 100, {{2, 1, "a"}, {2, 301, "b"}}},
      {"EndOfFileMarkLastInAPiece",
       "a\x1a"
       "b\r\n",
       2,
       {{2, 1,
         "a\x1a"
         "b"}}},
      {"QuotedFieldAcrossTheEdge",
       "\"x,\r\ny\"\"z\",w\r\n",
       4,
       {{2, 1, "x,\ry\"z"}, {2, 2, "w"}},
       true},
      {"ClosingQuoteFirstInAPiece", "\"x\",w\r\n", 2, {{2, 1, "x"}, {2, 2, "w"}}, true},
  };
}

INSTANTIATE_TEST_SUITE_P(Pieces, CsvReaderBufferEdge, ::testing::ValuesIn(data_edge_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A data file of exactly one or two buffers, with and without a line end
// at its end: the read after the last full piece finds nothing.
TEST_F(CsvReader, ReadsAFileOfWholeBuffers) {
  // Two buffers as well as one, so that a full piece is also followed by another full piece before
  // the empty read.
  for (int buffers : {1, 2}) {
    for (const std::string ending : {"\r\n", "\n", ""}) {
      SCOPED_TRACE(std::to_string(buffers) + " buffers, ending " + testing::PrintToString(ending));
      std::string data;
      int lines = 0;
      const std::size_t size = static_cast<std::size_t>(buffers) * file_buffer_size;
      // With no ending at the end of the file, the earlier lines still need one to be separate
      // rows.
      const std::string line_end = ending.empty() ? "\r\n" : ending;
      std::vector<cell> cells;
      // A line is at most 26 bytes while its number has three digits: 20 for the value, a comma, 3
      // digits and a CR LF. One is added only when more than 40 bytes are left, so at least 15
      // remain for the last line.
      while (data.size() + 40 < size) {
        ++lines;
        // Rows up to 999 only: lines of some 30 bytes.
        const std::string value = "line " + std::to_string(lines) + " of the file";
        data += value + "," + std::to_string(lines) + line_end;
        cells.push_back({lines, 1, value});
        cells.push_back({lines, 2, std::to_string(lines)});
      }
      // Fills the file to the exact size. Between 13 and 40 bytes are left for it, so it is never
      // empty and stays below the 80 bytes at which a value is cut.
      const std::string last(size - data.size() - ending.size(), 'e');
      data += last + ending;
      cells.push_back({lines + 1, 1, last.substr(0, 80)});
      ASSERT_EQ(data.size(), size);
      open(data);
      data_file_check check;
      EXPECT_EQ(parse_records(check_and_read(check)), cells);
      close_all_files();
    }
  }
}

}  // namespace
