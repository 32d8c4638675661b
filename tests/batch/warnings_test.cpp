// The warnings of calcconv-batch: a value cut to 80 bytes, a record out of
// order; one line each, naming the file, the row and the column; the exit
// code stays; --quiet silences them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/batch_run.h"
#include "support/temp_dir.h"
#include "support/worksheet_builder.h"

namespace wb = worksheet_builder;
using namespace std::string_literals;

namespace {

// Each test's worksheet: its records between a head and a tail of its own.
constexpr auto sheet = wb::with_records;

// One hundred bytes against the limit of 80, so a cell holding this value comes out as cut_value
// and brings one cut warning.
const std::string long_value(100, 'x');
const std::string cut_value(80, 'x');

struct warning_case {
  const char* label;
  std::string records;  // of SHEET.DAT
  // Whole lines of standard error in the order they must appear; an empty list means that the run
  // prints nothing there.
  std::vector<std::string> warnings;
  std::string csv;
};

// A failing case is reported by its name.
void PrintTo(const warning_case& c, std::ostream* os) { *os << c.label; }

// Needs no set-up of its own, because each run of the test makes its own folder. Its cases run
// under the name Table/BatchToCsvWarnings, apart from the plain TEST further down that uses the
// same suite name.
class BatchToCsvWarnings : public testing::TestWithParam<warning_case> {};

TEST_P(BatchToCsvWarnings, NameTheFileRowAndColumn) {
  const warning_case& c = GetParam();
  temp_dir dir;
  write_bytes_to(dir.file("SHEET.DAT"), wb::bytes(sheet(c.records)));
  batch_result r = run_batch(dir.path(), {"to-csv", "SHEET.DAT", "OUT.CSV"});
  EXPECT_EQ(r.exit_code, 0);
  // The whole of standard error is compared, so an extra line, a missing one or two in the wrong
  // order fails the case.
  EXPECT_EQ(lines_of(r.err), c.warnings);
  EXPECT_EQ(read_bytes_of(dir.file("OUT.CSV")), c.csv);

  r = run_batch(dir.path(), {"--quiet", "to-csv", "SHEET.DAT", "OUT.CSV"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_bytes_of(dir.file("OUT.CSV")), c.csv);
}

// The tails follow a position written as row, then column, both counted from 1: a record for C2 is
// named 2行目3列目. They stand above warning_cases because objects at namespace scope are initialised
// in the order of their definitions, and the table is built from them.
const std::string cut_tail = "の値は80バイトを超えるので切りました。";
const std::string order_tail = "のレコードは順番が前後しているので、前の値の後に書きました。";

// The warning names the record's own cell, even where the value lands elsewhere. With A2 "x" and
// then C1 "y", the output stays in row 2 and only the column moves on from 1 to 3, which gives two
// commas and "\r\nx,,y", while the line says row 1, column 3. A value that does not move the
// position forward gets no separator, so A1 "a" and A1 "b" give "ab". Where one record brings both
// warnings, the cut is told before the order.
const warning_case warning_cases[] = {
    {"NoneForCellsInOrder",
     wb::string_record("A1", "a") + wb::string_record("B1", "b") + wb::string_record("A2", "c"),
     {},
     "a,b\r\nc"},
    {"AValueCutTo80Bytes",
     wb::string_record("A1", "a") + wb::string_record("C2", long_value),
     {"calcconv-batch: SHEET.DAT: 2行目3列目" + cut_tail},
     "a\r\n,," + cut_value},
    {"AnEarlierRowIsGluedOn",
     wb::string_record("B2", "b") + wb::string_record("A1", "a"),
     {"calcconv-batch: SHEET.DAT: 1行目1列目" + order_tail},
     "\r\n,ba"},
    {"AnEarlierColumnIsGluedOn",
     wb::string_record("C1", "c") + wb::string_record("A1", "a"),
     {"calcconv-batch: SHEET.DAT: 1行目1列目" + order_tail},
     ",,ca"},
    {"TheSameCellTwiceIsGluedOn",
     wb::string_record("A1", "a") + wb::string_record("A1", "b"),
     {"calcconv-batch: SHEET.DAT: 1行目1列目" + order_tail},
     "ab"},
    {"ALaterColumnOfAnEarlierRowGoesIntoTheCurrentRow",
     wb::string_record("A2", "x") + wb::string_record("C1", "y"),
     {"calcconv-batch: SHEET.DAT: 1行目3列目" + order_tail},
     "\r\nx,,y"},
    {"BothForOneRecord",
     wb::string_record("B1", "b") + wb::string_record("A1", long_value),
     {"calcconv-batch: SHEET.DAT: 1行目1列目" + cut_tail,
      "calcconv-batch: SHEET.DAT: 1行目1列目" + order_tail},
     ",b" + cut_value},
};

INSTANTIATE_TEST_SUITE_P(Table, BatchToCsvWarnings, testing::ValuesIn(warning_cases),
                         [](const testing::TestParamInfo<warning_case>& info) {
                           // GoogleTest builds the test's name from the label, so labels must be
                           // unique and hold only letters, digits and underscores.
                           return std::string(info.param.label);
                         });

// The UTF-8 forms cannot hold a byte that is no Shift-JIS character: it
// becomes U+FFFD, and each such value is warned about, as to-xlsx warns.
// The Shift-JIS forms keep the bytes and say nothing.
TEST(BatchToCsvWarnings, NameEachValueWhoseBytesBecomeReplacementCharacters) {
  const std::string replaced_tail = "の値に文字でないバイトがあります。U+FFFDにしました。";
  // In B1 only the byte 85 is replaced; the 40 after it survives as "@". B2 is 79 + 2 = 81 bytes
  // long, and a cut at 80 would split its last double-byte character, so that character goes as a
  // whole and 79 bytes remain. No half character is left over, hence B2 has a cut warning but no
  // replacement warning.
  const std::string records = wb::string_record("A1", "ok") + wb::string_record("B1", "a\x85\x40") +
                              wb::string_record("A2", "\xFD") +
                              wb::string_record("B2", std::string(79, 'x') + "\x95\x5c");
  const std::vector<std::string> warned = {"calcconv-batch: SHEET.DAT: 1行目2列目" + replaced_tail,
                                           "calcconv-batch: SHEET.DAT: 2行目1列目" + replaced_tail,
                                           "calcconv-batch: SHEET.DAT: 2行目2列目" + cut_tail};
  struct form_case {
    std::vector<std::string> options;
    std::vector<std::string> warnings;
    std::string csv;
  };
  // The UTF-8 forms expect all three lines, the Shift-JIS ones just warned[2], since the cut does
  // not depend on the encoding. The --excel form differs from --utf8 by the byte order mark at the
  // start.
  const form_case cases[] = {
      {{"--utf8"}, warned, "ok,a\uFFFD@\r\n\uFFFD," + std::string(79, 'x')},
      {{"--excel"}, warned, "\xEF\xBB\xBFok,a\uFFFD@\r\n\uFFFD," + std::string(79, 'x')},
      {{"--encoding=utf8", "--rfc4180"}, warned, "ok,a\uFFFD@\r\n\uFFFD," + std::string(79, 'x')},
      {{}, {warned[2]}, "ok,a\x85\x40\r\n\xFD," + std::string(79, 'x')},
      {{"--rfc4180"}, {warned[2]}, "ok,a\x85\x40\r\n\xFD," + std::string(79, 'x')},
  };
  for (const form_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    temp_dir dir;
    write_bytes_to(dir.file("SHEET.DAT"), wb::bytes(sheet(records)));
    std::vector<std::string> call = c.options;
    for (const char* a : {"to-csv", "SHEET.DAT", "OUT.CSV"}) call.push_back(a);
    batch_result r = run_batch(dir.path(), call);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(lines_of(r.err), c.warnings);
    EXPECT_EQ(read_bytes_of(dir.file("OUT.CSV")), c.csv);
    call.insert(call.begin(), "--quiet");
    r = run_batch(dir.path(), call);
    EXPECT_EQ(r.err, "");
  }
}

// The empty first field of the second line makes no record, yet it counts as a column: the long
// value is reported at row 2, column 2 and stored as B2. The line names DATA.CSV, the input, not
// the worksheet being written.
TEST(BatchToSheetWarnings, NameTheCsvFileRowAndColumnOfACutValue) {
  temp_dir dir;
  write_bytes_to(dir.file("SHEET.DAT"), wb::bytes(sheet("")));
  write_bytes_to(dir.file("DATA.CSV"), "a,b\r\n," + long_value + "\r\n");
  batch_result r = run_batch(dir.path(), {"to-sheet", "DATA.CSV", "SHEET.DAT"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "calcconv-batch: DATA.CSV: 2行目2列目" + cut_tail + "\n");
  EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")),
            wb::bytes(sheet(wb::string_record("A1", "a") + wb::string_record("B1", "b") +
                            wb::string_record("B2", cut_value))));

  // The run above filled the worksheet with records, so the quiet run gets an empty one again.
  write_bytes_to(dir.file("SHEET.DAT"), wb::bytes(sheet("")));
  r = run_batch(dir.path(), {"to-sheet", "--quiet", "DATA.CSV", "SHEET.DAT"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

TEST(BatchWarnings, LeaveTheExitCodeOfAFailureAndNameEachFileOfAFolder) {
  temp_dir dir;
  write_bytes_to(dir.file("A.DAT"), wb::bytes(sheet(wb::string_record("A1", long_value))));
  // B1 comes before the bad reference ABC1, so its cut is reported before the stop that makes the
  // file count as failed.
  write_bytes_to(dir.file("B.DAT"), wb::bytes(sheet(wb::string_record("B1", long_value) +
                                                    wb::string_record("ABC1", "stop"))));
  batch_result r = run_batch(dir.path(), {"to-csv", "-d", "out", "A.DAT", "B.DAT"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(r.err),
            (std::vector<std::string>{
                "calcconv-batch: A.DAT: 1行目1列目" + cut_tail,
                "calcconv-batch: B.DAT: 1行目2列目" + cut_tail,
                "calcconv-batch: B.DAT: 列の範囲の読み取りに失敗しましたので  中止します",
                "calcconv-batch: 1個のファイルを変換しました。失敗は1個です。"}));
}

// Each file of a run starts where the first one would: a file whose first
// cell lies before the last cell of the file before it is in order, and a
// file of the same records gives the same CSV file and lines after any
// other.
TEST(BatchWarnings, EachFileOfARunStartsAfresh) {
  temp_dir dir;
  const std::string late = wb::string_record("C3", "c") + wb::string_record("A2", "a");
  const std::string early = wb::string_record("A1", "x") + wb::string_record("B1", "y");
  // The added D9 leaves the run at row 9, column 4 when EARLY.DAT begins. If that position were
  // carried over, A1 of EARLY.DAT would be reported as out of order.
  write_bytes_to(dir.file("LATE.DAT"),
                 wb::bytes(sheet(late + wb::string_record("D9", long_value))));
  write_bytes_to(dir.file("EARLY.DAT"), wb::bytes(sheet(early)));
  write_bytes_to(dir.file("ALONE.DAT"), wb::bytes(sheet(early)));
  batch_result r = run_batch(dir.path(), {"to-csv", "-d", "out", "LATE.DAT", "EARLY.DAT"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(lines_of(r.err), (std::vector<std::string>{
                                 "calcconv-batch: LATE.DAT: 2行目1列目" + order_tail,
                                 "calcconv-batch: LATE.DAT: 9行目4列目" + cut_tail,
                                 "calcconv-batch: 2個のファイルを変換しました。失敗は0個です。"}));
  // With a single input there is no summary line, even with -d, so standard error stays empty.
  r = run_batch(dir.path(), {"to-csv", "-d", "alone", "ALONE.DAT"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_bytes_of(dir.file("out/EARLY.CSV")), read_bytes_of(dir.file("alone/ALONE.CSV")));
  // The comparison of the two files would also pass if both were wrong in the same way; the
  // literal text rules that out.
  EXPECT_EQ(read_bytes_of(dir.file("out/EARLY.CSV")), "x,y");
}

}  // namespace
