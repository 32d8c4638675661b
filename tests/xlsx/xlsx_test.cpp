// calcconv-batch to-xlsx, read back with independent readers: every cell's
// kind, number, number format and text, the warnings, sheet names, and what
// a failure leaves on disk.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/batch_run.h"
#include "support/file_bytes.h"
#include "support/missing_tool.h"
#include "support/temp_dir.h"
#include "support/texts.h"
#include "support/worksheet_builder.h"
#include "xlsx_read.h"

namespace wb = worksheet_builder;
using namespace std::string_literals;

namespace {

// The UTF-8 bytes of U+FFFD, the character expected wherever a record holds a byte that is no
// character.
const std::string fffd = "\xEF\xBF\xBD";

// The chmod comes after the write so that the file ends up with exactly this mode, whatever the
// umask is; the test of the workbook's permissions depends on that. A name may hold a folder, as
// in "old/SALES.DAT", and the test that uses one makes the folder first.
void put(const temp_dir& dir, const std::string& name, const std::string& bytes,
         mode_t mode = 0644) {
  write_bytes_to(dir.file(name), bytes);
  ::chmod(dir.file(name).c_str(), mode);
}

// Builds a whole worksheet around the given records. The bytes of the tail must never turn up as a
// cell, which the tests notice because they also count the cells they read.
std::string sheet_bytes(const std::string& records) {
  wb::worksheet w;
  w.records = records;
  // The s suffix is needed: the tail begins with a NUL byte, and a plain C string would end there
  // and leave the tail empty.
  w.tail = "\x00TAIL\x0A"s;
  return wb::bytes(w);
}

// ---- the tricky values ------------------------------------------------------

struct value_case {
  // Shown by SCOPED_TRACE when a check fails, since all cases share one test body.
  const char* name;
  std::string reference;  // where the record puts it
  char type;              // 'N' or 'S'
  // Bytes as they stand in the worksheet, so text beyond ASCII is Shift-JIS here while the
  // expected text is UTF-8.
  std::string value;      // the record's value bytes
  // This is the kind as openpyxl reports it. Gnumeric reports a 'd' cell as 'n', and the test
  // allows for that.
  char kind;              // 'n', 's', 'd' (a date or time), or 0 for an empty cell
  // For a date this is the day count, for a time the fraction of a day: 12:30 is 750 of 1440
  // minutes, 0.5208333. A date with a time adds the two, so 2024/4/1 9:05 is 45383 + 545/1440.
  double number;          // for 'n', and 'd' as a day number (Gnumeric)
  // The format has to bring back what the number alone loses. "00123" needs "00000" to show its
  // zeros, and "5." needs a quoted point because no digit follows it. A zero with a minus needs
  // three sections (positive;negative;zero), the last with a literal minus: the value is plain 0,
  // so "0;-0;\-0" shows "-0".
  std::string format;     // for 'n' and 'd'
  std::string text;       // for 's': the UTF-8 text; for 'd' as openpyxl reads it
};

// The references run down column A in order and end at ZZ999, so no record causes a warning about
// its place. ToXlsxWarnings relies on this, and also on the bad byte staying at A29. A new case
// therefore belongs after A79 and before ZZ999, with a reference of its own: a second record for
// the same cell would replace the first.
std::vector<value_case> value_cases() {
  std::string kanji80;  // 40 double-byte characters: 80 bytes
  // Each character is two bytes in Shift-JIS but three in UTF-8, so the 80 bytes of the record are
  // expected back as 120.
  for (int i = 0; i < 40; ++i) kanji80 += "表";
  std::string kana;
  return {
      {"LeadingZerosOfANumber", "A1", 'N', "00123", 'n', 123, "00000", ""},
      {"LeadingZerosOfAText", "A2", 'S', "00123", 's', 0, "", "00123"},
      {"MinusFive", "A3", 'N', "-5", 'n', -5, "0", ""},
      {"PointFive", "A4", 'N', ".5", 'n', 0.5, "#.0", ""},
      {"FivePoint", "A5", 'N', "5.", 'n', 5, "0\".\"", ""},
      {"DecimalsKept", "A6", 'N', "98.50", 'n', 98.5, "0.00", ""},
      {"ExponentIsText", "A7", 'N', "1e3", 's', 0, "", "1e3"},
      {"TimeIsATime", "A8", 'N', "12:30", 'd', 0.5208333333333334, "h:mm", "12:30:00"},
      {"FifteenDigitsAreANumber", "A9", 'N', "123456789012345", 'n', 123456789012345.0, "0", ""},
      {"SixteenDigitsStayText", "A10", 'N', "1234567890123456", 's', 0, "", "1234567890123456"},
      {"ZerosInFrontAreNotSignificant", "A11", 'N', "-0.000123456789012345", 'n',
       -0.000123456789012345, "0.000000000000000000", ""},
      {"SixteenDigitsAfterThePoint", "A12", 'N', "0.1234567890123456", 's', 0, "",
       "0.1234567890123456"},
      {"MinusAlone", "A13", 'N', "-", 's', 0, "", "-"},
      {"PointAlone", "A14", 'N', ".", 's', 0, "", "."},
      {"TwoPoints", "A15", 'N', "1.2.3", 's', 0, "", "1.2.3"},
      {"PlusSign", "A16", 'N', "+5", 's', 0, "", "+5"},
      {"SpaceInFront", "A17", 'N', " 5", 's', 0, "", " 5"},
      {"DigitsOfATextRecord", "A18", 'S', "5", 's', 0, "", "5"},
      {"ShiftJis80Bytes", "A19", 'S', wb::sjis(kanji80), 's', 0, "", kanji80},
      {"HalfWidthKatakana", "A20", 'S', "\xB1\xB2\xB3", 's', 0, "", "ｱｲｳ"},
      {"Tab", "A21", 'S', "a\tb", 's', 0, "", "a\tb"},
      {"CarriageReturn", "A22", 'S', "x\ry", 's', 0, "", "x\ry"},
      {"EmptyValue", "A23", 'S', "", 0, 0, "", ""},
      {"EmptyNumericValue", "A24", 'N', "", 0, 0, "", ""},
      {"MinusZero", "A25", 'N', "-0", 'n', 0, "0;-0;\\-0", ""},
      {"LooksLikeAnEscape", "A26", 'S', "_x0041_", 's', 0, "", "_x0041_"},
      {"NulByte", "A27", 'S', "a\0b"s, 's', 0, "", "a\0b"s},
      {"ControlByte", "A28", 'S', "\x01\x1f", 's', 0, "", "\x01\x1f"},
      {"ByteOfNoCharacter", "A29", 'S', "bad\x80z", 's', 0, "", "bad" + fffd + "z"},
      {"NumberWithTheComma", "A30", 'N', "1,234", 's', 0, "", "1,234"},
      {"LeadingZerosWithDecimals", "A31", 'N', "007.50", 'n', 7.5, "000.00", ""},
      {"LeadingZeroOfANegativeNumber", "A32", 'N', "-05", 'n', -5, "00", ""},
      {"ZeroAlone", "A33", 'N', "0", 'n', 0, "0", ""},
      {"TwoZeros", "A34", 'N', "00", 'n', 0, "00", ""},
      {"ZeroBeforeThePoint", "A35", 'N', "0.25", 'n', 0.25, "0.00", ""},
      {"TrailingZerosAreNotSignificant", "A36", 'N', "1000000000000000000000", 'n', 1e21, "0", ""},
      {"SixteenDigitsWithZerosInsideStayText", "A37", 'N', "1000000000000001", 's', 0, "",
       "1000000000000001"},
      {"FifteenDigitsAndTrailingZeros", "A38", 'N', "123456789012345000", 'n', 123456789012345000.0,
       "0", ""},
      {"ZerosAfterThePointAreNotSignificant", "A39", 'N', "1.50000000000000000000", 'n', 1.5,
       "0.00000000000000000000", ""},
      {"DateWithOneDigitMonthAndDay", "A40", 'N', "2024/4/1", 'd', 45383, "yyyy/m/d",
       "2024-04-01 00:00:00"},
      {"DateWithTwoDigitMonthAndDay", "A41", 'N', "2024/04/01", 'd', 45383, "yyyy/mm/dd",
       "2024-04-01 00:00:00"},
      {"DateWithDashes", "A42", 'N', "2024-04-01", 'd', 45383, "yyyy-mm-dd", "2024-04-01 00:00:00"},
      {"DateOfTwoDigitsWithoutZeros", "A43", 'N', "2024/12/25", 'd', 45651, "yyyy/mm/dd",
       "2024-12-25 00:00:00"},
      {"DateOfOneAndTwoDigits", "A44", 'N', "2024/4/15", 'd', 45397, "yyyy/m/d",
       "2024-04-15 00:00:00"},
      {"DateWithAZeroOnOneSide", "A45", 'N', "2024/04/1", 'd', 45383, "yyyy/mm/d",
       "2024-04-01 00:00:00"},
      {"LeapDay", "A46", 'N', "2024/2/29", 'd', 45351, "yyyy/m/d", "2024-02-29 00:00:00"},
      {"FirstDateCounted", "A47", 'N', "1900/3/1", 'd', 61, "yyyy/m/d", "1900-03-01 00:00:00"},
      {"DateAndTime", "A48", 'N', "2024/4/1 9:05", 'd', 45383 + 545.0 / 1440, "yyyy/m/d h:mm",
       "2024-04-01 09:05:00"},
      {"TimeWithSeconds", "A49", 'N', "9:05:30", 'd', 32730.0 / 86400, "h:mm:ss", "09:05:30"},
      {"TimeWithALeadingZero", "A50", 'N', "09:05", 'd', 545.0 / 1440, "hh:mm", "09:05:00"},
      {"Midnight", "A51", 'N', "0:00", 'd', 0, "h:mm", "00:00:00"},
      {"NoSuchDay", "A52", 'N', "2024/02/30", 's', 0, "", "2024/02/30"},
      {"NoLeapDay", "A53", 'N', "2023/2/29", 's', 0, "", "2023/2/29"},
      {"NoSuchMonth", "A54", 'N', "2024/13/1", 's', 0, "", "2024/13/1"},
      {"MonthZero", "A55", 'N', "2024/0/1", 's', 0, "", "2024/0/1"},
      {"TwoSeparators", "A56", 'N', "2024/4-1", 's', 0, "", "2024/4-1"},
      {"TwoDigitYear", "A57", 'N', "24/4/1", 's', 0, "", "24/4/1"},
      {"ThreeDigitDay", "A58", 'N', "2024/4/001", 's', 0, "", "2024/4/001"},
      {"BeforeMarch1900", "A59", 'N', "1900/2/28", 's', 0, "", "1900/2/28"},
      {"DayFirst", "A60", 'N', "01/04/2024", 's', 0, "", "01/04/2024"},
      {"Hour24", "A61", 'N', "24:00", 's', 0, "", "24:00"},
      {"Minute60", "A62", 'N', "12:60", 's', 0, "", "12:60"},
      {"OneDigitMinute", "A63", 'N', "12:5", 's', 0, "", "12:5"},
      {"DateAndTimeWithSeconds", "A64", 'N', "2024/4/1 9:05:30", 's', 0, "", "2024/4/1 9:05:30"},
      {"DateAndTimeWithTwoSpaces", "A65", 'N', "2024/4/1  9:05", 's', 0, "", "2024/4/1  9:05"},
      {"TimeAndASpace", "A66", 'N', "12:30 ", 's', 0, "", "12:30 "},
      {"MinusDate", "A67", 'N', "-2024/4/1", 's', 0, "", "-2024/4/1"},
      {"DateInATextRecord", "A68", 'S', "2024/4/1", 's', 0, "", "2024/4/1"},
      {"TimeInATextRecord", "A69", 'S', "12:30", 's', 0, "", "12:30"},
      {"MinusPointFive", "A70", 'N', "-.5", 'n', -0.5, "#.0", ""},
      {"PointZero", "A71", 'N', ".0", 'n', 0, "#.0", ""},
      {"ZeroPoint", "A72", 'N', "0.", 'n', 0, "0\".\"", ""},
      {"MinusFivePoint", "A73", 'N', "-5.", 'n', -5, "0\".\"", ""},
      {"MinusZeroWithDecimals", "A74", 'N', "-0.00", 'n', 0, "0.00;-0.00;\\-0.00", ""},
      {"MinusPointZero", "A75", 'N', "-.0", 'n', 0, "#.0;-#.0;\\-#.0", ""},
      {"MinusZeroPoint", "A76", 'N', "-0.", 'n', 0, "0\".\";-0\".\";\\-0\".\"", ""},
      {"MinusZeros", "A77", 'N', "-00", 'n', 0, "00;-00;\\-00", ""},
      {"LeadingZerosAndABarePoint", "A78", 'N', "007.", 'n', 7, "000\".\"", ""},
      {"LeadingZerosBeforeThePointFive", "A79", 'N', "00.5", 'n', 0.5, "00.0", ""},
      {"LastCell", "ZZ999", 'S', "end", 's', 0, "", "end"},
  };
}

// Joins the records in the order of the table. The text "first" given to numeric_record is a
// decoy: no case expects it, so a cell that showed it would fail.
std::string value_records() {
  std::string records;
  for (const value_case& c : value_cases()) {
    if (c.type == 'N')
      records += wb::numeric_record(c.reference, "first", c.value);
    else
      records += wb::string_record(c.reference, c.value);
  }
  return records;
}

// Turns a reference into (row, column), the row first as in cell_key. Letters count in base 26
// with A as 1 and no zero digit: "ZZ999" gives 26 * 26 + 26 = 702, so (999, 702). It expects
// capital letters followed by digits; without a digit, substr would throw.
std::pair<int, int> place_of(const std::string& reference) {
  std::size_t digits = reference.find_first_of("0123456789");
  const std::string letters = reference.substr(0, digits);
  int column = 0;
  for (char l : letters) column = column * 26 + (l - 'A' + 1);
  return {std::stoi(reference.substr(digits)), column};
}

// One workbook holds every case; each reader reads it once and each case is
// checked in turn (a failure names its case).
struct values_run {
  // Kept as a member because the test still reads values.xlsx from this folder after the
  // constructor has finished.
  temp_dir dir;
  batch_result xlsx;
  batch_result csv;
  // The CSV output by place, a second account of the same worksheet to hold the workbook against.
  // An empty field has no entry here.
  std::map<cell_key, std::string> fields;
  // A constructor cannot use ASSERT macros, so it only keeps both results. The test has to check
  // the two exit codes before it trusts the fields.
  values_run() {
    put(dir, "VALUES.DAT", sheet_bytes(value_records()));
    xlsx = run_batch(dir.path(), {"to-xlsx", "VALUES.DAT", "values.xlsx"});
    // UTF-8 output can be compared byte for byte with the text the readers give, with no decoding
    // in the test.
    csv = run_batch(dir.path(), {"--utf8", "--rfc4180", "to-csv", "VALUES.DAT", "VALUES.CSV"});
    fields = csv_fields(read_bytes_of(dir.file("VALUES.CSV")));
  }
};

struct reader_case {
  const char* name;
  const char* reader;
  // Also tells how dates arrive: the reader with formats gives a date or time as text of kind 'd',
  // the other one a bare day number.
  bool reads_formats;
};
// GoogleTest finds this through the type's namespace and prints the name; without it a failing
// parameter would be shown as raw bytes.
void PrintTo(const reader_case& c, std::ostream* os) { *os << c.name; }

class ToXlsxValues : public ::testing::TestWithParam<reader_case> {};

// Holds each cell against two things: the table, and the field that to-csv writes for the same
// place. The two commands must agree on every value, so a change in only one of them fails here as
// well.
TEST_P(ToXlsxValues, EveryCellHasTheKindValueAndFormatItsRecordSays) {
  const reader_case& reader = GetParam();
  // Checked before the run, so that a machine without ssconvert skips the Gnumeric half and still
  // runs the openpyxl one.
  if (std::string(reader.reader) == "gnumeric" && !have_ssconvert())
    SKIP_WITHOUT_TOOL() << "ssconvert is not installed";
  values_run run;
  ASSERT_EQ(run.xlsx.exit_code, 0) << run.xlsx.err;
  ASSERT_EQ(run.csv.exit_code, 0) << run.csv.err;
  // The sheet is named after the worksheet file without its extension: VALUES.DAT gives "VALUES".
  const auto cells =
      cells_of_sheet(read_workbook(run.dir.file("values.xlsx"), reader.reader), "VALUES");
  std::size_t non_empty = 0;
  for (const value_case& c : value_cases()) {
    SCOPED_TRACE(c.name);
    const cell_key place = place_of(c.reference);
    const auto found = cells.find(place);
    const auto field = run.fields.find(place);
    // An empty value must be absent from both outputs, not present as a cell with empty text.
    // These cases stay out of non_empty, which the last check compares with the number of cells
    // read.
    if (c.kind == 0) {
      EXPECT_EQ(found, cells.end()) << "an empty value is an empty cell";
      EXPECT_EQ(field, run.fields.end());
      continue;
    }
    ++non_empty;
    // ASSERT rather than EXPECT here and on the next line, because both iterators are dereferenced
    // below.
    ASSERT_NE(found, cells.end());
    ASSERT_NE(field, run.fields.end());
    const sheet_cell& cell = found->second;
    if (c.kind == 'd') {
      // openpyxl gives a date or time; Gnumeric the day number.
      if (reader.reads_formats) {
        EXPECT_EQ(cell.kind, 'd');
        EXPECT_EQ(cell.value, c.text);
        EXPECT_EQ(cell.format, c.format);
      } else {
        EXPECT_EQ(cell.kind, 'n');
        // The fraction of a day has no exact decimal form, so a small difference is allowed. 1e-9
        // of a day is under a tenth of a millisecond, while one second is about 1.2e-5 of a day,
        // so a time that is a second off still fails.
        EXPECT_NEAR(cell.number(), c.number, 1e-9) << cell.value;
      }
      // A date keeps the record's own spelling in CSV: "2024/4/1" stays that, with no zeros added.
      EXPECT_EQ(field->second, c.value) << "the text that to-csv writes";
      continue;
    }
    EXPECT_EQ(cell.kind, c.kind);
    if (c.kind == 'n') {
      // Exact equality is meant: a number must survive the trip to the last bit. The check cannot
      // tell -0 from 0, which compare equal; the minus is covered by the format and by
      // NumbersShowAsWritten.
      EXPECT_EQ(cell.number(), c.number) << cell.value;
      if (reader.reads_formats) {
        EXPECT_EQ(cell.format, c.format);
      }
      // The number that to-csv's text says.
      EXPECT_EQ(cell.number(), std::strtod(field->second.c_str(), nullptr));
    } else {
      // For text the whole string counts, controls included. "_x0041_" must come back as those
      // seven characters: xlsx uses that pattern as an escape for "A", so text that only looks
      // like one has to be protected when it is written.
      EXPECT_EQ(cell.value, c.text);
      EXPECT_EQ(cell.value, field->second) << "the text that to-csv --utf8 writes";
    }
  }
  // Catches what the loop cannot see: a cell at a place that no case names, such as one made from
  // the bytes of the tail.
  EXPECT_EQ(cells.size(), non_empty) << "no other cells";
}

// The last argument makes the test names from the name field, so it may hold only letters and
// digits and must differ between readers.
INSTANTIATE_TEST_SUITE_P(Readers, ToXlsxValues,
                         ::testing::Values(reader_case{"Openpyxl", "openpyxl", true},
                                           reader_case{"Gnumeric", "gnumeric", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The message names row 29, column 1, which is the case ByteOfNoCharacter at A29. Moving that case
// means changing this text too.
TEST(ToXlsxWarnings, AByteOfNoCharacterIsNamedWithItsCell) {
  temp_dir dir;
  put(dir, "VALUES.DAT", sheet_bytes(value_records()));
  batch_result r = run_batch(dir.path(), {"to-xlsx", "VALUES.DAT", "values.xlsx"});
  EXPECT_EQ(r.exit_code, 0);
  // Comparing the whole list also shows that nothing else in the table warns: NUL and control
  // bytes, numbers kept as text and dates that do not exist all pass in silence.
  EXPECT_EQ(lines_of(r.err), std::vector<std::string>{
                                 "calcconv-batch: VALUES.DAT: 29行目1列目の値に文字でないバイトが"
                                 "あります。U+FFFDにしました。"});
}

// Numbers are shown as written: their decimals, a point with no digit on
// one side of it, the minus of a zero (Gnumeric's own text of each cell).
TEST(ToXlsxShown, NumbersShowAsWritten) {
  // Only ssconvert gives the text a cell shows after its format is applied, so there is nothing to
  // compare without it.
  if (!have_ssconvert()) SKIP_WITHOUT_TOOL() << "ssconvert is not installed";
  // Several of these are the same number, such as "5" and "5.", or "0", "-0", "0." and ".0". Only
  // the format keeps them apart, so a wrong one shows up here even though the stored number is
  // right.
  const std::vector<std::string> values = {"98.50",
                                           "5.",
                                           "5",
                                           ".5",
                                           "-.5",
                                           "-0",
                                           "0",
                                           "-0.00",
                                           ".0",
                                           "0.",
                                           "-5.",
                                           "-.0",
                                           "-0.",
                                           "-00",
                                           "00.5",
                                           "0.5",
                                           "007.",
                                           "-007.50",
                                           "-12.000",
                                           "123456789012345",
                                           "1000000000000000000000"};
  std::string records;
  // Value i goes to row i + 1 of column A; the last check goes back from the row to the value with
  // row - 1.
  for (std::size_t i = 0; i < values.size(); ++i)
    records += wb::numeric_record("A" + std::to_string(i + 1), "x", values[i]);
  temp_dir dir;
  put(dir, "N.DAT", sheet_bytes(records));
  ASSERT_EQ(run_batch(dir.path(), {"to-xlsx", "N.DAT", "n.xlsx"}).exit_code, 0);
  // The whole list is compared, so a cell too many, too few or in another row fails as well as a
  // wrong text.
  EXPECT_EQ(shown_texts(dir.file("n.xlsx")), values);
  // Each is a number cell.
  for (const auto& [place, cell] :
       cells_of_sheet(read_workbook(dir.file("n.xlsx"), "openpyxl"), "N"))
    EXPECT_EQ(cell.kind, 'n') << values[static_cast<std::size_t>(place.first - 1)];
}

// ---- the sample and the full-size sheet ---------------------------------------

// The kind a value must have: a plain decimal number of at most 15
// significant digits in an N record is a number.
bool plain_number(char type, const std::string& v) {
  // Digits with an optional point and decimals, or a point that digits follow. This turns away
  // "-", ".", "+5", " 5", "1e3" and "1,234", which must stay text.
  static const std::regex plain("-?([0-9]+\\.?[0-9]*|\\.[0-9]+)");
  if (type != 'N' || !std::regex_match(v, plain)) return false;
  std::string digits;
  for (char ch : v)
    if (ch >= '0' && ch <= '9') digits += ch;
  // Zeros before the first other digit do not count: "0.05" gives the digits "005" and counts as
  // one, "98.50" counts as four. A value made only of zeros has no such digit and is a number
  // whatever its length.
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string::npos || digits.size() - first <= 15;
}

// Whether a value of an N record is a date or time that exists, in one of
// the forms 2024/4/1 (or with "-"), 9:05, 9:05:30, 2024/4/1 9:05, from
// 1900/3/1 on.
bool date_or_time(char type, const std::string& v) {
  // The \2 asks for the same separator twice, so "2024/4-1" does not match. The groups are 1 year,
  // 2 separator, 3 month, 4 day, 5 the optional time with its space, 6 hour and 7 minute.
  static const std::regex date(
      "([0-9]{4})([/-])([0-9]{1,2})\\2([0-9]{1,2})( ([0-9]{1,2}):([0-9]{2}))?");
  // Groups 1 and 2 are hour and minute, 4 the seconds without their colon. Group 4 is unset in
  // "9:05", so it must be tested with matched before stoi, which throws on an empty string.
  static const std::regex time("([0-9]{1,2}):([0-9]{2})(:([0-9]{2}))?");
  std::smatch m;
  if (type != 'N') return false;
  if (std::regex_match(v, m, time))
    return std::stoi(m[1]) < 24 && std::stoi(m[2]) < 60 && (!m[4].matched || std::stoi(m[4]) < 60);
  if (!std::regex_match(v, m, date)) return false;
  // Building the value checks nothing; ok() below does. 2024/2/29 passes and 2023/2/29 does not.
  const std::chrono::year_month_day day{std::chrono::year{std::stoi(m[1])},
                                        std::chrono::month{static_cast<unsigned>(std::stoi(m[3]))},
                                        std::chrono::day{static_cast<unsigned>(std::stoi(m[4]))}};
  // The day count of spreadsheets includes a 29 February 1900 that never was. From 1 March 1900,
  // day 61, it agrees with the calendar; before that it does not, so earlier dates must stay text.
  if (!day.ok() || day < std::chrono::year{1900} / 3 / 1) return false;
  // Groups 6 and 7 have a value only when group 5 matched, so the test of group 5 has to come
  // first.
  return !m[5].matched || (std::stoi(m[6]) < 24 && std::stoi(m[7]) < 60);
}

// The number format that shows a plain number as it was written: its
// decimals, and its leading zeros.
std::string written_format(const std::string& v) {
  // The sign is dropped because a format with one section puts the minus in front by itself.
  // "-007.50" leaves "007.50": three places before the point and two after it, so "000.00".
  const std::string digits = v[0] == '-' ? v.substr(1) : v;
  const std::size_t point = digits.find('.');
  const std::size_t integer = point == std::string::npos ? digits.size() : point;
  const std::size_t decimals = point == std::string::npos ? 0 : digits.size() - point - 1;
  // Zeros are asked for only when the value was written with a zero in front of other digits.
  // "98.50" and "0.25" both give "0.00", while "00.5" gives "00.0". Bare points and zeros with a
  // minus need the longer formats of value_cases; the cells given to expect_workbook_matches hold
  // neither.
  const std::string before = integer > 1 && digits[0] == '0' ? std::string(integer, '0') : "0";
  return decimals == 0 ? before : joined({before, ".", std::string(decimals, '0')});
}

// What a record says, not what a reader should return: expect_workbook_matches works out the kind
// from the type and the value.
struct expected_cell {
  int row;
  int column;
  char type;
  std::string value;  // Shift-JIS
};

// The cells a worksheet holds, in order, from its records as the tests
// build them.
void expect_workbook_matches(const std::string& folder, const std::string& worksheet,
                             const std::vector<expected_cell>& cells, const std::string& sheet) {
  // Runs both commands and leaves out.xlsx and OUT.CSV in the folder; the sample test reads
  // out.xlsx again afterwards. The ASSERTs here end only this helper, not the test that calls it.
  batch_result x = run_batch(folder, {"to-xlsx", worksheet, "out.xlsx"});
  ASSERT_EQ(x.exit_code, 0) << x.err;
  // No warning at all is allowed, so the records must come in row order, then column order, with
  // no cell given twice.
  EXPECT_EQ(x.err, "");
  // The expected values are Shift-JIS and the readers give UTF-8, so texts are compared through
  // this CSV, not with the value itself.
  batch_result c = run_batch(folder, {"--utf8", "--rfc4180", "to-csv", worksheet, "OUT.CSV"});
  ASSERT_EQ(c.exit_code, 0) << c.err;
  const std::map<cell_key, std::string> csv = csv_fields(read_bytes_of(folder + "/OUT.CSV"));
  std::vector<std::string> readers = {"openpyxl"};
  // Without ssconvert the openpyxl check still runs, so the test is not skipped as a whole.
  if (have_ssconvert()) readers.push_back("gnumeric");
  for (const std::string& reader : readers) {
    SCOPED_TRACE(reader);
    const auto read = cells_of_sheet(read_workbook(folder + "/out.xlsx", reader), sheet);
    std::size_t non_empty = 0;
    for (const expected_cell& e : cells) {
      SCOPED_TRACE(joined({wb::column_letters(e.column), std::to_string(e.row)}));
      // An empty value must have no cell. It is not looked up here; a cell made for it would upset
      // the count after the loop.
      if (e.value.empty()) continue;
      ++non_empty;
      const auto found = read.find({e.row, e.column});
      ASSERT_NE(found, read.end());
      const auto field = csv.find({e.row, e.column});
      ASSERT_NE(field, csv.end());
      // The order of the three branches gives the rule: a plain number first, then a date or time
      // that exists, and everything else is text, which includes every S record.
      if (plain_number(e.type, e.value)) {
        EXPECT_EQ(found->second.kind, 'n');
        EXPECT_EQ(found->second.number(), std::strtod(e.value.c_str(), nullptr));
        if (reader == "openpyxl") {
          EXPECT_EQ(found->second.format, written_format(e.value));
        }
      } else if (date_or_time(e.type, e.value)) {
        // openpyxl gives a date or time, Gnumeric its day number; its
        // shown text is checked where ssconvert shows it.
        EXPECT_EQ(found->second.kind, reader == "openpyxl" ? 'd' : 'n') << e.value;
        // Dates are held against the record's own bytes, which is possible because they are plain
        // ASCII.
        EXPECT_EQ(field->second, e.value);
      } else {
        EXPECT_EQ(found->second.kind, 's');
        EXPECT_EQ(found->second.value, field->second);
      }
    }
    // Holds only if each place is listed once in cells, since the map read from the workbook has
    // one entry per place.
    EXPECT_EQ(read.size(), non_empty) << "no other cells";
  }
}

TEST(ToXlsxSample, EveryCellHasItsKindAndValue) {
  temp_dir dir;
  // The sample is copied first, so the outputs land in the temporary folder and not in the source
  // tree.
  put(dir, "SAMPLE.DAT", read_bytes_of(std::string(CALCCONV_SOURCE_DIR) + "/examples/SAMPLE.DAT"));
  // The sample's cells as its records say (row, column, type, value).
  const std::vector<expected_cell> cells = {
      {1, 1, 'S', wb::sjis("2024年度 果物の売上")},
      {2, 1, 'S', wb::sjis("品名")},
      {2, 2, 'S', wb::sjis("数量")},
      {2, 3, 'S', wb::sjis("単価")},
      {2, 4, 'S', wb::sjis("日付")},
      {3, 1, 'S', wb::sjis("りんご")},
      {3, 2, 'N', "120"},
      {3, 3, 'N', "98.50"},
      {3, 4, 'N', "2024/04/01"},
      {4, 1, 'S', "\xCA\xDE\xC5\xC5"},
      {4, 2, 'N', "75"},
      {4, 3, 'N', "128.00"},
      {4, 4, 'N', "2024/04/15"},
      {6, 1, 'S', wb::sjis("合計")},
      {6, 2, 'N', "195"},
      {6, 27, 'S', wb::sjis("備考：二文字の列")},
  };
  expect_workbook_matches(dir.path(), "SAMPLE.DAT", cells, "SAMPLE");
  if (have_ssconvert()) {
    // Checks what the helper leaves open: the text that dates and decimals show. "98.50" and
    // "2024/04/01" must look as they were written, not only hold the right number.
    std::vector<std::string> shown;
    for (const sheet_cell& c : read_workbook(dir.file("out.xlsx"), "shown"))
      if (c.row == 3 || c.row == 4) shown.push_back(c.value);
    EXPECT_EQ(shown, (std::vector<std::string>{"りんご", "120", "98.50", "2024/04/01", "ﾊﾞﾅﾅ", "75",
                                               "128.00", "2024/04/15"}));
  }
}

// A data block of 65535 bytes, the most a worksheet holds: twelve columns of
// texts, numbers, decimals, dates and times, row after row.
std::vector<expected_cell> full_size_cells(std::string* records) {
  // Appends to *records, which must be empty at the call, and returns the same cells in the same
  // order. Every value follows from row and column alone, so each run builds the same worksheet.
  const std::vector<std::string> fruits = {"りんご", "みかん", "ぶどう", "もも"};
  std::vector<expected_cell> cells;
  // The preamble is part of the data block, so the records get only what it leaves of the 65535
  // bytes.
  const std::size_t room = 65535 - wb::preamble().size();
  for (int row = 1;; ++row) {
    std::vector<expected_cell> line;
    for (int column = 1; column <= 12; ++column) {
      // A running number that differs for every cell, so that neighbours hold different values.
      // The first cell of row 1 has 12 + 1 = 13.
      const int k = row * 12 + column;
      std::string v;
      char type = 'N';
      // Six kinds of value, used for columns 1 to 6 and again for 7 to 12.
      switch ((column - 1) % 6) {
        case 0:
          v = wb::sjis(fruits[static_cast<std::size_t>(k % 4)] + "（第" +
                       std::to_string(row % 9 + 1) + "便）");
          type = 'S';
          break;
        case 1:
          v = std::to_string(k * 37 % 100000);
          break;
        case 2:
          // 10 + k % 90 lies between 10 and 99, so there are two decimals every time. In row 1,
          // column 3, k is 15 and the value is "195.25".
          v = std::to_string(k * 13 % 1000) + "." + std::to_string(10 + k % 90);
          break;
        case 3:
          // The month runs from 1 to 12 without a zero in front while the day has one, so row 1
          // gives "2024/2/01". The day is the first of the month, so every date exists.
          v = "2024/" + std::to_string(row % 12 + 1) + "/01";
          break;
        case 4:
          // The hour stays between 0 and 23, so each value is a time of day and none falls back to
          // text.
          v = std::to_string(row % 24) + ":30";
          break;
        case 5:
          // The ".5" keeps the value from being zero even when k % 500 is 0, so no cell here needs
          // the special format of a zero with a minus.
          v = "-" + std::to_string(k % 500) + ".5";
          break;
      }
      line.push_back({row, column, type, v});
    }
    std::string bytes;
    for (const expected_cell& c : line) {
      const std::string ref = joined({wb::column_letters(c.column), std::to_string(c.row)});
      bytes +=
          c.type == 'N' ? wb::numeric_record(ref, "0", c.value) : wb::string_record(ref, c.value);
    }
    // Tested before anything is added, so a row goes in whole or not at all and the cells always
    // match the records. The limit of 999 is the last row a reference may name; A1000 is among the
    // failures further down.
    if (row > 999 || records->size() + bytes.size() > room) break;
    *records += bytes;
    cells.insert(cells.end(), line.begin(), line.end());
  }
  return cells;
}

TEST(ToXlsxFullSize, EveryCellOfAFullDataBlock) {
  temp_dir dir;
  std::string records;
  const std::vector<expected_cell> cells = full_size_cells(&records);
  wb::worksheet w;
  w.records = records;
  // Guards the test itself: if the rows grew so large that the last one left a wide gap, the sheet
  // would no longer be nearly full and the test would prove less.
  ASSERT_GT(wb::data_block(w).size(), 65000u);
  put(dir, "FULL.DAT", wb::bytes(w));
  expect_workbook_matches(dir.path(), "FULL.DAT", cells, "FULL");
}

// A full data block of texts of 40 kana each, each cell's its own: their
// UTF-8 (120 bytes each) takes more room than the data block itself, and
// every text stays whole and in its own cell.
TEST(ToXlsxFullSize, TextsLongerAsUtf8ThanTheDataBlock) {
  // Twenty kana, each two bytes in Shift-JIS and three in UTF-8.
  const std::vector<std::string> kana = {"あ", "い", "う", "え", "お", "か", "き",
                                         "く", "け", "こ", "さ", "し", "す", "せ",
                                         "そ", "た", "ち", "つ", "て", "と"};
  std::string records;
  std::vector<expected_cell> cells;
  std::size_t utf8_bytes = 0;
  const std::size_t room = 65535 - wb::preamble().size();
  for (int k = 0;; ++k) {
    // Ten cells to a row, filled from left to right, so the places rise and no warning is due.
    const int row = k / 10 + 1;
    const int column = k % 10 + 1;
    std::string v;
    // Steps of 7 through 20 kana reach each of them twice in 40 characters. The text of cell k
    // differs from those beside, above and below it in every position, so a text that slipped into
    // a neighbour or ran on into it would be seen.
    for (int i = 0; i < 40; ++i) v += kana[static_cast<std::size_t>(k + i * 7) % kana.size()];
    const std::string record =
        wb::string_record(joined({wb::column_letters(column), std::to_string(row)}), wb::sjis(v));
    if (records.size() + record.size() > room) break;
    records += record;
    cells.push_back({row, column, 'S', wb::sjis(v)});
    // Counts one byte more than the 120 of each text.
    utf8_bytes += v.size() + 1;
  }
  // Makes sure the texts really outgrow the data block: they must come to more than 81920 bytes,
  // against the 65535 of the block.
  ASSERT_GT(utf8_bytes, 65536u + 16384u);
  temp_dir dir;
  wb::worksheet w;
  w.records = records;
  put(dir, "KANA.DAT", wb::bytes(w));
  expect_workbook_matches(dir.path(), "KANA.DAT", cells, "KANA");
}

// ---- where records land -------------------------------------------------------

TEST(ToXlsxPlaces, RecordsOutOfOrderAndTwiceEachLandInTheirOwnCell) {
  // Places are ordered by row first, then column. A2 after B2 and C1 after A2 each go back and
  // warn. The second B2 comes after C1, so it gets only the warning for a repeated cell, and A3
  // gets none.
  temp_dir dir;
  put(dir, "ORDER.DAT",
      sheet_bytes(wb::string_record("B2", "b2") + wb::string_record("A2", "a2") +
                  wb::string_record("C1", "c1") + wb::numeric_record("B2", "7", "7") +
                  wb::string_record("A3", "a3")));
  batch_result r = run_batch(dir.path(), {"to-xlsx", "ORDER.DAT", "order.xlsx"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(lines_of(r.err),
            (std::vector<std::string>{
                "calcconv-batch: ORDER.DAT: 2行目1列目のセルは前のセルより前にあります。"
                "その場所に置きました。",
                "calcconv-batch: ORDER.DAT: 1行目3列目のセルは前のセルより前にあります。"
                "その場所に置きました。",
                "calcconv-batch: ORDER.DAT: 2行目2列目のセルは二度目です。後の値にしました。"}));
  const auto cells = cells_of_sheet(read_workbook(dir.file("order.xlsx"), "openpyxl"), "ORDER");
  // Five records make four cells. This is an ASSERT because at() below throws when a place is not
  // there.
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells.at({2, 1}).value, "a2");
  EXPECT_EQ(cells.at({1, 3}).value, "c1");
  // The later record changes the kind as well as the value: the text "b2" must leave nothing
  // behind when a number takes its place.
  EXPECT_EQ(cells.at({2, 2}).kind, 'n') << "the later record of B2";
  EXPECT_EQ(cells.at({2, 2}).number(), 7);
  EXPECT_EQ(cells.at({3, 1}).value, "a3");
}

TEST(ToXlsxPlaces, QuietLeavesOutTheWarningsButNotTheCells) {
  temp_dir dir;
  put(dir, "ORDER.DAT",
      sheet_bytes(wb::string_record("B2", "b2") + wb::string_record("A2", "a2") +
                  wb::string_record("B2", "again")));
  // The same kinds of disorder as in the test before, one step back and one repeat, but the later
  // value still has to win without a word on stderr.
  batch_result r = run_batch(dir.path(), {"to-xlsx", "--quiet", "ORDER.DAT", "order.xlsx"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  const auto cells = cells_of_sheet(read_workbook(dir.file("order.xlsx"), "openpyxl"), "ORDER");
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells.at({2, 1}).value, "a2");
  EXPECT_EQ(cells.at({2, 2}).value, "again");
}

TEST(ToXlsxFolder, EachWorksheetIntoAWorkbookOfItsOwnAndFailuresCounted) {
  temp_dir dir;
  put(dir, "SALES.DAT", sheet_bytes(wb::numeric_record("A1", "5", "5")));
  put(dir, "apr.dat", sheet_bytes(wb::string_record("B1", "apr")));
  put(dir, "NOT.DAT", "no worksheet");
  // The bad file stands in the middle to show that the files after it are still converted. The
  // folder "out" does not exist beforehand; the command makes it.
  batch_result r =
      run_batch(dir.path(), {"to-xlsx", "-d", "out", "SALES.DAT", "NOT.DAT", "apr.dat"});
  // One failure is enough for exit code 1, even though two workbooks were written.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.err),
            (std::vector<std::string>{
                "calcconv-batch: NOT.DAT: ミドリスコープのファイルの形式が誤りです。",
                "calcconv-batch: 2個のファイルを変換しました。失敗は1個です。"}));
  // The extension follows the case of the worksheet's own: SALES.DAT gives SALES.XLSX and apr.dat
  // gives apr.xlsx.
  const auto sales = cells_of_sheet(read_workbook(dir.file("out/SALES.XLSX"), "openpyxl"), "SALES");
  ASSERT_EQ(sales.size(), 1u);
  EXPECT_EQ(sales.at({1, 1}).kind, 'n');
  EXPECT_EQ(sales.at({1, 1}).number(), 5);
  const auto apr = cells_of_sheet(read_workbook(dir.file("out/apr.xlsx"), "openpyxl"), "apr");
  ASSERT_EQ(apr.size(), 1u);
  EXPECT_EQ(apr.at({1, 2}).value, "apr");
  EXPECT_FALSE(std::filesystem::exists(dir.file("out/NOT.XLSX")));
}

TEST(ToXlsxPlaces, ACellWithoutAPlaceInASheetIsLeftOutWithAWarning) {
  temp_dir dir;
  // Row digits run from 0x2A up: "A0" is row 0, "@1" column 0.
  put(dir, "NOWHERE.DAT",
      sheet_bytes(wb::string_record("A0", "row 0") + wb::string_record("@1", "column 0") +
                  wb::string_record("B1", "kept")));
  batch_result r = run_batch(dir.path(), {"to-xlsx", "NOWHERE.DAT", "x.xlsx"});
  // Leaving out a cell is a warning, not a failure, so the exit code stays 0.
  EXPECT_EQ(r.exit_code, 0);
  // The 161 is what "@1" comes to when "@" is taken as a digit: 0x40 is 16 above "0", and 16 * 10
  // + 1 = 161. No letter is left for the column, hence 0.
  EXPECT_EQ(
      lines_of(r.err),
      (std::vector<std::string>{
          "calcconv-batch: NOWHERE.DAT: 0行目1列目のセルはシートに置けないので飛ばしました。",
          "calcconv-batch: NOWHERE.DAT: 161行目0列目のセルはシートに置けないので飛ばしました。"}));
  const auto cells = cells_of_sheet(read_workbook(dir.file("x.xlsx"), "openpyxl"), "NOWHERE");
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells.at({1, 2}).value, "kept");
}

// ---- a workbook of several worksheets -----------------------------------------

TEST(ToXlsxBook, OneSheetPerWorksheetNamedAfterItsFileAndUnique) {
  temp_dir dir;
  ::mkdir(dir.file("old").c_str(), 0755);
  ::mkdir(dir.file("new").c_str(), 0755);
  put(dir, "old/SALES.DAT", sheet_bytes(wb::string_record("A1", "old sales")));
  put(dir, "new/SALES.DAT", sheet_bytes(wb::string_record("A1", "new sales")));
  // The same name in other letters must count as taken too, because spreadsheet programs compare
  // sheet names without regard to case. The number goes on from the earlier ones, so this one
  // becomes "sales (3)" and keeps its own spelling.
  put(dir, "sales.bak", sheet_bytes(wb::numeric_record("A1", "1", "1")));
  batch_result r = run_batch(dir.path(), {"to-xlsx", "--book", "book.xlsx", "old/SALES.DAT",
                                          "new/SALES.DAT", "sales.bak"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Compared whole, with its newline: a book of several worksheets ends with this line even when
  // nothing failed, and two files of the same name are no reason for a warning.
  EXPECT_EQ(r.err,
            "calcconv-batch: book.xlsx: "
            "3個のミドリスコープのファイルをワークブックに入れました。失敗は0個です。\n");
  const std::string book = dir.file("book.xlsx");
  // The sheets stand in the order of the command line.
  EXPECT_EQ(sheet_names_of(book), (std::vector<std::string>{"SALES", "SALES (2)", "sales (3)"}));
  const std::vector<sheet_cell> cells = read_workbook(book, "openpyxl");
  EXPECT_EQ(cells_of_sheet(cells, "SALES").at({1, 1}).value, "old sales");
  EXPECT_EQ(cells_of_sheet(cells, "SALES (2)").at({1, 1}).value, "new sales");
  EXPECT_EQ(cells_of_sheet(cells, "sales (3)").at({1, 1}).number(), 1);
  // Shows that no temporary file is left beside the finished workbook.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"old", "new", "sales.bak", "book.xlsx"}));
}

// ---- failures -----------------------------------------------------------------

struct failure_case {
  const char* name;
  // The number of files picks the form of the call: one is converted straight to the target, more
  // than one go through --book.
  std::vector<std::string> files;  // the worksheets given
  // Empty means that BAD.DAT is not made at all. "not a worksheet" and "cut short" are marks for
  // two special files; anything else is used as real records.
  std::string records_of_bad;      // the records of BAD.DAT
  std::string target;
  int exit_code;
  // Compared exactly, and it has to come first, before any summary.
  std::string message;   // the first stderr line
  bool target_replaced;  // with the cells read so far
  // Empty where no summary is checked, as with a single worksheet.
  std::string summary;   // the last stderr line of a book of several
};
void PrintTo(const failure_case& c, std::ostream* os) { *os << c.name; }

class ToXlsxFailure : public ::testing::TestWithParam<failure_case> {};

// Not a real workbook, only bytes that can be recognised: if they are still there afterwards, the
// file was not touched.
const std::string old_book = "an older workbook";

// A worksheet whose length field says more than the file holds.
std::string cut_short_sheet() {
  // A1 is a complete record and B1 stops in the middle of its text, so there is one cell to keep
  // and one to lose. The records are set before the length because the length is measured from the
  // block they make; the extra 20 bytes are then promised but not in the file.
  wb::worksheet w;
  w.records = wb::string_record("A1", "kept") + "B1\t\tS\tcu";
  w.length = static_cast<std::uint16_t>(wb::data_block(w).size() + 20);
  return wb::bytes(w);
}

// Every failure must end in one of two ways: the target holds a readable workbook with the cells
// read before the error, or the folder is just as it was. Temporary files may not remain in either
// case.
TEST_P(ToXlsxFailure, LeavesNothingBehindAndKeepsAnExistingFile) {
  const failure_case& c = GetParam();
  temp_dir dir;
  put(dir, "GOOD.DAT", sheet_bytes(wb::string_record("A1", "good")));
  if (!c.records_of_bad.empty()) {
    if (c.records_of_bad == "not a worksheet")
      put(dir, "BAD.DAT", "a,b\r\nc,d\r\n");
    else if (c.records_of_bad == "cut short")
      put(dir, "BAD.DAT", cut_short_sheet());
    else
      put(dir, "BAD.DAT", sheet_bytes(c.records_of_bad));
  }
  ::mkdir(dir.file("folder.xlsx").c_str(), 0755);
  // Made for every case, even where the target is another file, so the last check can always
  // compare it.
  put(dir, "old.xlsx", old_book);
  // Taken after all the set-up and before the run, so that any difference comes from the command.
  const std::set<std::string> before = names_in(dir.path());
  std::vector<std::string> call = {"to-xlsx"};
  if (c.files.size() > 1) call = {"to-xlsx", "--book", c.target};
  call.insert(call.end(), c.files.begin(), c.files.end());
  if (c.files.size() == 1) call.push_back(c.target);
  batch_result r = run_batch(dir.path(), call);
  EXPECT_EQ(r.exit_code, c.exit_code);
  // The next line takes element 0, so an empty list has to stop the test here.
  ASSERT_FALSE(lines_of(r.err).empty());
  EXPECT_EQ(lines_of(r.err)[0], c.message);
  if (!c.summary.empty()) {
    EXPECT_EQ(lines_of(r.err).back(), c.summary);
  }
  std::set<std::string> after = names_in(dir.path());
  if (c.target_replaced) {
    EXPECT_NE(read_bytes_of(dir.file(c.target)), old_book);
    const auto cells = read_workbook(dir.file(c.target), "openpyxl");
    ASSERT_FALSE(cells.empty());
    // In a book GOOD.DAT is read first, so its cell leads; with BAD.DAT alone it is the cell
    // before the error.
    EXPECT_TRUE(cells[0].value == "good" || cells[0].value == "kept") << cells[0].value;
    // The target is taken out of both sets, since its content has been checked and only the other
    // names matter now.
    after.erase(c.target);
    std::set<std::string> expected = before;
    expected.erase(c.target);
    EXPECT_EQ(after, expected) << "no file left behind";
  } else {
    // Covers both a stray temporary file and a target that did not exist before, such as
    // none/out.xlsx and its folder.
    EXPECT_EQ(after, before) << "no file left behind, none made";
    EXPECT_EQ(read_bytes_of(dir.file("old.xlsx")), old_book);
  }
}

// What decides the outcome is where the failure comes. A worksheet that cannot be opened or
// recognised leaves the old file alone, even in a book whose first worksheet was good, and the
// summary then counts 0 converted. An error inside the records still writes the workbook with the
// cells before it, and GOOD.DAT counts as 1. Both ways end with exit code 1.
INSTANTIATE_TEST_SUITE_P(
    Failures, ToXlsxFailure,
    ::testing::Values(
        failure_case{"MissingWorksheet",
                     {"NONE.DAT"},
                     "",
                     "old.xlsx",
                     1,
                     "calcconv-batch: NONE.DAT: ファイルが有りません。",
                     false,
                     ""},
        failure_case{"NotAWorksheet",
                     {"BAD.DAT"},
                     "not a worksheet",
                     "old.xlsx",
                     1,
                     "calcconv-batch: BAD.DAT: ミドリスコープのファイルの形式が誤りです。",
                     false,
                     ""},
        failure_case{"NotAWorksheetInABook",
                     {"GOOD.DAT", "BAD.DAT"},
                     "not a worksheet",
                     "old.xlsx",
                     1,
                     "calcconv-batch: BAD.DAT: ミドリスコープのファイルの形式が誤りです。",
                     false,
                     "calcconv-batch: old.xlsx: "
                     "0個のミドリスコープのファイルをワークブックに入れました。失敗は1個です。"},
        failure_case{"MissingWorksheetInABook",
                     {"GOOD.DAT", "NONE.DAT"},
                     "",
                     "old.xlsx",
                     1,
                     "calcconv-batch: NONE.DAT: ファイルが有りません。",
                     false,
                     "calcconv-batch: old.xlsx: "
                     "0個のミドリスコープのファイルをワークブックに入れました。失敗は1個です。"},
        failure_case{"OutputInAMissingFolder",
                     {"GOOD.DAT"},
                     "",
                     "none/out.xlsx",
                     1,
                     "calcconv-batch: none/out.xlsx: パス名が誤りです。",
                     false,
                     ""},
        failure_case{"OutputIsAFolder",
                     {"GOOD.DAT"},
                     "",
                     "folder.xlsx",
                     1,
                     "calcconv-batch: folder.xlsx: ファイルの生成に異常が有ります。",
                     false,
                     ""},
        failure_case{"OutputIsTheWorksheet",
                     {"GOOD.DAT"},
                     "",
                     "GOOD.DAT",
                     1,
                     "calcconv-batch: GOOD.DAT: 出力ファイルとミドリスコープのファイルが同じです。",
                     false,
                     ""},
        failure_case{"BadColumnKeepsTheCellsBefore",
                     {"BAD.DAT"},
                     wb::string_record("A1", "kept") + wb::string_record("ABCD1", "x"),
                     "old.xlsx",
                     1,
                     "calcconv-batch: BAD.DAT: 列の範囲の読み取りに失敗しましたので  中止します",
                     true,
                     ""},
        failure_case{"BadRowInABookKeepsTheOthers",
                     {"GOOD.DAT", "BAD.DAT"},
                     wb::string_record("A1000", "x"),
                     "old.xlsx",
                     1,
                     "calcconv-batch: BAD.DAT: 行の範囲の読み取りに失敗しましたので  中止します",
                     true,
                     "calcconv-batch: old.xlsx: "
                     "1個のミドリスコープのファイルをワークブックに入れました。失敗は1個です。"},
        failure_case{"CutShortKeepsTheCellsBefore",
                     {"BAD.DAT"},
                     "cut short",
                     "old.xlsx",
                     1,
                     "calcconv-batch: BAD.DAT: ミドリスコープのファイルが途中で終わっています。",
                     true,
                     ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToXlsxFiles, TheWorkbookIsNoMoreOpenThanItsWorksheetAndASymlinkStaysOne) {
  temp_dir dir;
  // Only the owner may read the worksheet, while the workbook it replaces is readable by all. The
  // stricter of the two has to win.
  put(dir, "PRIVATE.DAT", sheet_bytes(wb::string_record("A1", "secret")), 0600);
  put(dir, "real.xlsx", old_book, 0644);
  // The link target is relative, so it is resolved from the temporary folder that holds the link.
  ASSERT_EQ(::symlink("real.xlsx", dir.file("link.xlsx").c_str()), 0);
  batch_result r = run_batch(dir.path(), {"to-xlsx", "PRIVATE.DAT", "link.xlsx"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  struct stat link, real;
  // lstat looks at the link itself and stat, below, at the file behind it. Replacing the link with
  // a regular file would fail here.
  ASSERT_EQ(::lstat(dir.file("link.xlsx").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  ASSERT_EQ(::stat(dir.file("real.xlsx").c_str(), &real), 0);
  // Was 0644 before the run: the mode is that of the worksheet, not that of the file overwritten.
  EXPECT_EQ(real.st_mode & 0777, 0600u);
  EXPECT_EQ(
      cells_of_sheet(read_workbook(dir.file("real.xlsx"), "openpyxl"), "PRIVATE").at({1, 1}).value,
      "secret");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"PRIVATE.DAT", "real.xlsx", "link.xlsx"}));
}

// "-" names the standard output elsewhere; a workbook cannot go there, and
// no file of that name is made either.
TEST(ToXlsxCall, TheWorkbookCannotBeTheStandardOutput) {
  // Both forms of the call are tried, since each takes the workbook's name from a different place
  // in the arguments.
  for (const std::vector<std::string>& call :
       {std::vector<std::string>{"to-xlsx", "GOOD.DAT", "-"},
        std::vector<std::string>{"to-xlsx", "--book", "-", "GOOD.DAT"}}) {
    // A new folder for each call, so a file made by the first cannot hide or spoil the result of
    // the second.
    temp_dir dir;
    put(dir, "GOOD.DAT", sheet_bytes(wb::string_record("A1", "good")));
    // The English locale is chosen because the message is compared in English; the other tests
    // here run without it and expect Japanese.
    const batch_result r = run_batch(dir.path(), call, english_locale);
    // A call that cannot be carried out gives 2, unlike the 1 for files that failed.
    EXPECT_EQ(r.exit_code, 2);
    ASSERT_FALSE(lines_of(r.err).empty());
    EXPECT_EQ(lines_of(r.err)[0],
              "calcconv-batch: the workbook of to-xlsx cannot be '-': it is not written as a "
              "stream");
    EXPECT_EQ(r.out, "");
    // A file called "-" would show up in this list.
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"GOOD.DAT"});
  }
}

}  // namespace
