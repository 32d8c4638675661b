// The record reader: what it makes of cell records, where it stops, and what
// a stop leaves in the CSV file and on the screen.
#include "worksheet/record_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "csv/csv.h"
#include "csv/csv_writer.h"
#include "services/files.h"
#include "services/messages.h"
#include "services/program_files.h"
#include "support/scratch_dir.h"
#include "support/screen_capture.h"
#include "support/texts.h"
#include "support/value_cut_cases.h"
#include "support/worksheet_builder.h"
#include "worksheet/header_scan.h"
#include "worksheet/worksheet.h"

namespace wb = worksheet_builder;

namespace {

wb::worksheet sheet(std::string records, std::string tail = "") {
  wb::worksheet w;
  w.records = std::move(records);
  w.tail = std::move(tail);
  return w;
}

// The data block of w claims `missing` more bytes than the file holds.
wb::worksheet cut_short(wb::worksheet w, int missing) {
  w.length =
      static_cast<std::uint16_t>(wb::data_block(w).size() + static_cast<std::size_t>(missing));
  return w;
}

constexpr int returned = 42;  // the child's exit code when read_records returned

class RecordReader : public ::testing::Test {
 protected:
  void SetUp() override {
    capture_screen_to(dir_.file("screen"));
    start_file_services();
    start_worksheet_state();
    start_csv_state();
  }
  void TearDown() override {
    close_all_files();
    stop_screen_capture();
  }

  // A mode 1 run's steps around the reader, on the worksheet w: the CSV
  // writer takes the cells unless the test put another consumer in place.
  static void open_and_read(const wb::worksheet& w) {
    wb::write_worksheet("SHEET.DAT", w);
    open_file(worksheet_file, as_text("SHEET.DAT"));
    create_file(output_file, as_text("OUT.CSV"));
    find_length_field();
    skip_preamble();
    reset_cell_position();
    if (!cell_consumer_in_use()) use_cell_consumer(&csv_cell_consumer);
    read_records();
  }

  // The CSV file of w, when the reader returns.
  std::string convert(const wb::worksheet& w) {
    start_worksheet_state();
    open_and_read(w);
    close_file(output_file);
    close_file(worksheet_file);
    return read_bytes_of("OUT.CSV");
  }

  std::string csv() const { return read_bytes_of(dir_.file("OUT.CSV")); }
  std::string screen() const { return read_bytes_of(dir_.file("screen")); }
  // Empties the screen record (the capture keeps writing to the same file).
  void forget_screen() const { ASSERT_EQ(truncate(dir_.file("screen").c_str(), 0), 0); }

  scratch_dir dir_;  // the current folder while the test runs
};

// Runs the reader on w in a child process; the child's exit code is what
// the reader ended with (`returned` when it returned).
#define EXPECT_READER_EXIT(w, code) \
  EXPECT_EXIT(                      \
      {                             \
        open_and_read(w);           \
        close_file(output_file);    \
        close_file(worksheet_file); \
        std::exit(returned);        \
      },                            \
      ::testing::ExitedWithCode(code), "")

struct conversion_case {
  const char* name;
  wb::worksheet sheet;
  std::string csv;
};

std::vector<conversion_case> conversion_cases() {
  const std::string sjis_text = wb::sjis("日本語ﾃｷｽﾄ");
  wb::cell_record numeric_with_format{"C1", "F2", 'N', '\t', "1", "1.0", "\n"};
  std::string raw_cut_reference = std::string("A1xxxxx") + "yy\t" + "S\t" + "v\n";
  std::string block_cut_in_value = "A1\t\tS\tabcd";
  std::string second_field_past_block = wb::string_record("A1", "x") + "B3\tlo";

  return {
      {"string record", sheet(wb::string_record("A1", "abc")), "abc"},
      {"numeric record", sheet(wb::numeric_record("B12", "3.5", "3.50")), line_ends(11) + ",3.50"},
      {"second field skipped", sheet(wb::record_bytes(numeric_with_format)), ",,1.0"},
      {"other type letters are not numeric", sheet("A1\t\tT\tval\n"), "val"},
      {"Z999", sheet(wb::string_record("Z999", "z")), line_ends(998) + commas(25) + "z"},
      {"A7", sheet(wb::string_record("A7", "a")), line_ends(6) + "a"},
      {"A100", sheet(wb::string_record("A100", "a")), line_ends(99) + "a"},
      {"AA is column 27", sheet(wb::string_record("AA1", "v")), commas(26) + "v"},
      {"AZ is column 52", sheet(wb::string_record("AZ1", "v")), commas(51) + "v"},
      {"BA is column 53", sheet(wb::string_record("BA1", "v")), commas(52) + "v"},
      {"ZZ is column 702", sheet(wb::string_record("ZZ1", "v")), commas(701) + "v"},
      {"digits anywhere in the reference", sheet(wb::string_record("A1B2", "v")),
       line_ends(11) + "v"},
      {"only seven reference bytes", sheet(raw_cut_reference), "v"},
      {"value cut at 80 bytes",
       sheet(wb::string_record("A1", std::string(100, 'a')) + wb::string_record("B1", "b")),
       std::string(80, 'a') + ",b"},
      {"CR, TAB, comma, quote and Shift-JIS unchanged",
       sheet(wb::string_record("A1", "a\r\tb,c\"" + sjis_text) + wb::string_record("A2", "x\r")),
       "a\r\tb,c\"" + sjis_text + "\r\nx\r"},
      {"earlier row stays on the line",
       sheet(wb::string_record("A2", "a") + wb::string_record("C1", "c")), "\r\na,,c"},
      {"further left follows directly",
       sheet(wb::string_record("C1", "c") + wb::string_record("A1", "a")), ",,ca"},
      {"same cell twice", sheet(wb::string_record("A1", "x") + wb::string_record("A1", "y")), "xy"},
      // The block's last byte is "d": it ends the value and is not part of it.
      {"block ends inside a value",
       sheet(block_cut_in_value, "ef\n" + wb::string_record("B1", "no")), "abc"},
      {"block ends after an LF",
       sheet(wb::string_record("A1", "abc"), wb::string_record("B1", "no")), "abc"},
      {"block holds only the preamble", sheet("", wb::string_record("A1", "no")), ""},
      // A record cut inside its second field is read on to the next TAB in
      // the tail; its value is then empty, and the reader ends after it.
      {"second field across the block end", sheet(second_field_past_block, "ng\tS\tval\n"),
       "x\r\n\r\n,"},
  };
}

TEST_F(RecordReader, ConvertsRecordsToCsv) {
  for (const conversion_case& c : conversion_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(convert(c.sheet), c.csv);
  }
}

TEST_F(RecordReader, TakesRecordsApart) {
  convert(sheet(wb::string_record("A1", "abc")));
  EXPECT_EQ(worksheet.reader.cell_column, 1);
  EXPECT_EQ(worksheet.reader.cell_row, 1);
  EXPECT_EQ(worksheet.reader.type_letter, 'S');
  EXPECT_EQ(str(view_of(worksheet.reader.cell_value)), "abc");

  convert(sheet(wb::numeric_record("B12", "3.5", "3.50")));
  EXPECT_EQ(worksheet.reader.cell_column, 2);
  EXPECT_EQ(worksheet.reader.cell_row, 12);
  EXPECT_EQ(worksheet.reader.type_letter, 'N');
  EXPECT_EQ(str(view_of(worksheet.reader.cell_value)), "3.50");
}

// A data block of 65535 bytes whose last reference runs past its end: the
// block offset passes 65535, and the tail must not be read as records.
TEST_F(RecordReader, EndsAtTheLongestBlockEvenWhenTheOffsetWraps) {
  wb::worksheet w;
  const int value_size = 65533 - static_cast<int>(w.preamble.size()) - 7;
  w.records =
      wb::string_record("A1", std::string(static_cast<std::size_t>(value_size), 'v')) + "B1\t";
  w.length = 65535;
  w.tail = "\tS\tgarbage\n" + wb::string_record("C1", "more");
  ASSERT_EQ(wb::data_block(w).size(), 65536u);
  EXPECT_READER_EXIT(w, returned);
  EXPECT_EQ(csv(), std::string(80, 'v'));
}

struct stop_case {
  const char* name;
  std::string bad_reference;
  text message;
};

TEST_F(RecordReader, StopsOnAnUnreadableReference) {
  const stop_case cases[] = {
      {"four letters", "ABCD1", msg::bad_column},
      {"five letters", "ABCDE", msg::bad_column},
      {"seven letters, no TAB", "ABCDEFG", msg::bad_column},
      {"three letters", "ABC1", msg::bad_column},
      {"no letter", "11", msg::bad_column},
      {"four digits", "A1000", msg::bad_row},
      {"no digit", "A", msg::bad_row},
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.name);
    wb::worksheet w = sheet(wb::string_record("A1", "a") + wb::string_record(c.bad_reference, "b") +
                            wb::string_record("A2", "c"));
    EXPECT_READER_EXIT(w, 1);
    // The record before stays, the bad one writes nothing; the message
    // stands where the cursor was, with nothing after it: no file was left
    // open for the end of the process to report.
    EXPECT_EQ(csv(), "a");
    EXPECT_EQ(screen(), "a " + str(c.message));
    forget_screen();
  }
}

struct cut_case {
  const char* name;
  std::string records;  // the file ends after them, inside the data block
  int missing;          // bytes of the data block not in the file
  std::string csv;
};

TEST_F(RecordReader, StopsWhenTheWorksheetEndsInsideItsDataBlock) {
  const std::string first = wb::string_record("A1", "a");
  const cut_case cases[] = {
      {"before the first record", "", 10, ""},
      {"inside a reference", first + "B", 10, "a"},
      {"inside the second field", first + "B1\tsec", 10, "a"},
      {"after the type letter", first + "B1\t\tS", 10, "a,"},
      {"inside the first value text", first + "B1\t\tN\t12", 10, "a"},
      {"inside a value", first + "B1\t\tS\tpart", 10, "a,part"},
      {"only the block's last byte missing", first + "B1\t\tS\tpart", 1, "a,part"},
  };
  for (const cut_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_READER_EXIT(cut_short(sheet(c.records), c.missing), 1);
    EXPECT_EQ(csv(), c.csv);
    EXPECT_NE(screen().find(str(msg::worksheet_cut_short) + "\r\n\a"), std::string::npos);
    forget_screen();
  }
}

struct quiet_end_case {
  const char* name;
  std::string records;  // the whole data block after the preamble; no tail
  std::string csv;
};

// A file that ends right after its data block is complete, whatever the
// reader was looking for past the block: the conversion ends normally.
TEST_F(RecordReader, EndsQuietlyAtAFileEndPastTheBlock) {
  const std::string first = wb::string_record("A1", "a");
  const quiet_end_case cases[] = {
      {"empty sheet", "", ""},
      {"block ends inside a reference", first + "B1", "a"},
      {"block ends inside a second field", first + "B1\tsec", "a"},
  };
  for (const quiet_end_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_READER_EXIT(sheet(c.records), 0);
    EXPECT_EQ(csv(), c.csv);
    EXPECT_EQ(screen(), c.csv.empty() ? "" : c.csv + " ");
    forget_screen();
  }
}

class RecordReaderCut : public RecordReader,
                        public ::testing::WithParamInterface<value_cut::cut_case> {};

TEST_P(RecordReaderCut, KeepsWholeCharacters) {
  const value_cut::cut_case& c = GetParam();
  EXPECT_EQ(convert(sheet(wb::string_record("A1", c.stored))), c.taken);
  EXPECT_EQ(worksheet.reader.cell_value_cut, c.cut);
  // The rest of the value is read and dropped: the next record is whole.
  EXPECT_EQ(convert(sheet(wb::numeric_record("A1", "1", c.stored) + wb::string_record("B1", "b"))),
            c.taken + ",b");
}

INSTANTIATE_TEST_SUITE_P(Values, RecordReaderCut, ::testing::ValuesIn(value_cut::cases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct reference_case {
  const char* name;
  std::string reference;
  int column;  // 0: the conversion stops with the column message
};

// A failing case is reported by its name.
void PrintTo(const reference_case& c, std::ostream* os) { *os << c.name; }

class RecordReaderReference : public RecordReader,
                              public ::testing::WithParamInterface<reference_case> {};

TEST_P(RecordReaderReference, GivesAColumnOfItsOwnOrStops) {
  const reference_case& c = GetParam();
  wb::worksheet w = sheet(wb::string_record("A1", "a") + wb::string_record(c.reference, "b") +
                          wb::string_record("A2", "c"));
  if (c.column == 0) {
    EXPECT_READER_EXIT(w, 1);
    EXPECT_EQ(csv(), "a");
    EXPECT_EQ(screen(), "a " + str(msg::bad_column));
  } else {
    EXPECT_EQ(convert(w), "a" + commas(c.column - 1) + "b\r\nc");
  }
}

INSTANTIATE_TEST_SUITE_P(Columns, RecordReaderReference,
                         ::testing::Values(
                             // "@" is no letter A to Z, though a byte from 0x40 up.
                             reference_case{"AtSignAfterA", "A@1", 0},
                             reference_case{"LowerCaseSecond", "Aa1", 0},
                             reference_case{"LowerCaseBoth", "ab1", 0},
                             reference_case{"BracketSecond", "Z[1", 0},
                             // One letter: its byte - 64, whatever the byte.
                             reference_case{"LowerCaseAlone", "a1", 0x61 - 64},
                             reference_case{"BracketAlone", "[1", 0x5B - 64},
                             reference_case{"AZ", "AZ1", 52}, reference_case{"ZZ", "ZZ1", 702}),
                         [](const auto& info) { return std::string(info.param.name); });

// Records around the edge of the worksheet file's buffer: the reader takes
// the buffer's bytes in place and must read across its edge as byte by
// byte. The header scan starts reading at offset 214, so the buffer's
// pieces begin at 214 + k * file_buffer_size.
struct edge_case {
  const char* name;
  std::string record;  // a record whose byte at `at` is the first of a new piece
  int at;
  std::string csv;  // the CSV of that record, after the padding record's value
  std::string tail = "";
};

void PrintTo(const edge_case& c, std::ostream* os) { *os << c.name; }

class RecordReaderBufferEdge : public RecordReader,
                               public ::testing::WithParamInterface<edge_case> {};

TEST_P(RecordReaderBufferEdge, ReadsAcrossIt) {
  const edge_case& c = GetParam();
  wb::worksheet w;
  // A padding record (its value is cut to 80 bytes) puts the byte in place.
  const int records_start = wb::data_block_start(w) + static_cast<int>(w.preamble.size());
  const int padding = wb::search_start + file_buffer_size - c.at - records_start - 7;
  ASSERT_GT(padding, 80);
  w.records = wb::string_record("A1", std::string(static_cast<std::size_t>(padding), 'p')) +
              c.record + wb::string_record("A3", "end");
  w.tail = c.tail;
  ASSERT_EQ(wb::bytes(w).substr(static_cast<std::size_t>(wb::search_start + file_buffer_size),
                                c.record.size() - static_cast<std::size_t>(c.at)),
            c.record.substr(static_cast<std::size_t>(c.at)));
  EXPECT_EQ(convert(w), std::string(80, 'p') + c.csv + "\r\n\r\nend");
}

std::vector<edge_case> edge_cases() {
  const std::string kanji = wb::sjis("漢");
  const std::string long_value = std::string(79, 'v') + kanji + "tail of the value";
  std::vector<edge_case> cases = {
      {"ReferenceTabLastInAPiece", wb::string_record("B1", "x"), 3, ",x"},
      {"ReferenceTabFirstInAPiece", wb::string_record("B1", "x"), 2, ",x"},
      {"ReferenceAcrossTheEdge", wb::string_record("AB1", "x"), 1, commas(27) + "x"},
      {"SecondFieldTabFirstInAPiece", "B1\tsecond\tS\tx\n", 9, ",x"},
      {"TypeLetterFirstInAPiece", wb::numeric_record("B1", "1", "2"), 4, ",2"},
      {"SeparatorFirstInAPiece", wb::numeric_record("B1", "1", "2"), 5, ",2"},
      {"FirstValueTextAcrossTheEdge", wb::numeric_record("B1", "123", "4"), 7, ",4"},
      {"ValueAcrossTheEdge", wb::string_record("B1", "abcdef"), 9, ",abcdef"},
      {"LfFirstInAPiece", wb::string_record("B1", "abc"), 9, ",abc"},
      {"CharacterAcrossTheEdge", wb::string_record("B1", "a" + kanji + "b"), 7, ",a" + kanji + "b"},
      {"CutValueAcrossTheEdge", wb::string_record("B1", long_value), 60,
       "," + std::string(79, 'v')},
      {"CutCharacterAcrossTheEdge", wb::string_record("B1", long_value), 85,
       "," + std::string(79, 'v')},
  };
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Pieces, RecordReaderBufferEdge, ::testing::ValuesIn(edge_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Where each cell went: the reader's consumer of the equivalence test.
std::vector<std::pair<std::int32_t, std::int32_t>> cells_taken;
void take_place(std::int32_t row, std::int32_t column, std::int32_t, text) {
  cells_taken.emplace_back(row, column);
}
[[noreturn]] void no_stop(reader_stop) { std::abort(); }
const cell_consumer place_consumer = {take_place, no_stop};

// A record that lies whole in the buffer is taken apart in place; every
// reference must give the row and column that the byte-by-byte reading
// gives it, the usual ones (letters A to Z, digits 0 to 9) and the odd ones
// left to that reading (the references that stop a conversion are the
// column and row tests' own).
TEST_F(RecordReader, TakesEveryReferenceApartAsTheByteByByteReading) {
  const char* const references[] = {
      "A1", "Z9",  "A10",  "Z99", "A100",  "Z999", "AA1",  "AZ10", "ZZ999",
      "A0", "A00", "A000", "A01", "AB012", "A1B2", "AB1C", "@1",   "[1",
      "A*", "A:9", "A1@",  "A1;", "A 1",   "ZZ1A", "A9z",
  };
  for (const char* reference : references) {
    SCOPED_TRACE(reference);
    const std::string record = wb::string_record(reference, "value");
    // Byte by byte, as the reader does it where a record is not whole in
    // the buffer.
    wb::write_worksheet("ONE.DAT", sheet(record));
    open_file(worksheet_file, as_text("ONE.DAT"));
    find_length_field();
    skip_preamble();
    read_reference();
    const std::string bytes(reinterpret_cast<const char*>(worksheet.reader.reference_bytes),
                            reference_size);
    parse_column();
    parse_row();
    const std::pair<std::int32_t, std::int32_t> expected{worksheet.reader.cell_row,
                                                         worksheet.reader.cell_column};
    close_file(worksheet_file);

    // In place: the same record, whole in the buffer.
    cells_taken.clear();
    start_worksheet_state();
    use_cell_consumer(&place_consumer);
    wb::write_worksheet("ONE.DAT", sheet(record));
    open_file(worksheet_file, as_text("ONE.DAT"));
    find_length_field();
    skip_preamble();
    reset_cell_position();
    read_records();
    use_cell_consumer(nullptr);
    close_file(worksheet_file);
    ASSERT_EQ(cells_taken.size(), 1u);
    EXPECT_EQ(cells_taken[0], expected);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(worksheet.reader.reference_bytes),
                          reference_size),
              bytes);
  }
}

// A worksheet file of exactly one or two buffers: the last piece is full.
// Its data block ends with the file, or claims more bytes than the file
// has, so that the read after the last piece finds nothing.
TEST_F(RecordReader, ReadsAFileOfWholeBuffers) {
  for (int buffers : {1, 2}) {
    SCOPED_TRACE(buffers);
    wb::worksheet w;
    w.records = wb::string_record("A1", "first");
    const std::size_t so_far = wb::bytes(w).size();
    const std::size_t size = static_cast<std::size_t>(buffers) * file_buffer_size;
    w.records += wb::string_record("B1", std::string(size - so_far - 7, 'z'));
    ASSERT_EQ(wb::bytes(w).size(), size);
    EXPECT_EQ(convert(w), "first," + std::string(80, 'z'));

    EXPECT_READER_EXIT(cut_short(w, 5), 1);
    EXPECT_EQ(csv(), "first," + std::string(80, 'z'));
    EXPECT_TRUE(contains(screen(), str(msg::worksheet_cut_short)));
    forget_screen();
  }
}

}  // namespace
