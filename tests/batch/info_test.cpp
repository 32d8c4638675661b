// calcconv-batch info: what worksheet files hold, before anything is
// converted; a readable block per file, or a table with --tsv.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/batch_run.h"
#include "support/locales.h"
#include "support/temp_dir.h"
#include "support/worksheet_builder.h"

namespace wb = worksheet_builder;
using namespace std::string_literals;

namespace {

// Path of the source tree, from the build. The tests copy SAMPLE.DAT out of it into a temporary
// folder, so info runs on a copy.
const std::string source_dir = CALCCONV_SOURCE_DIR;
// Thirteen columns. Every expected row below has to give all thirteen, with empty strings where a
// value does not apply.
const std::string tsv_header =
    "file\tworksheet\tdata_block_bytes\troom_left\trecords\tnumeric\ttext\tlast_row\t"
    "last_column\tlong_values\tout_of_order\tstop\tstop_offset";

// Each test's worksheet: its records between a head and a tail of its own.
constexpr auto sheet = wb::with_records;

// The file offset of the record after `records_before` in w.
int offset_after(const wb::worksheet& w, const std::string& records_before) {
  // The data block opens with the preamble and the records follow it, so both sizes are added to
  // the block's start. `records_before` must be the very bytes that w's records begin with;
  // nothing here compares them.
  return wb::data_block_start(w) + static_cast<int>(w.preamble.size() + records_before.size());
}

// Joins the fields with tabs. The first field must not be empty, because a tab is put in only once
// the line holds something. Later empty fields keep their tabs: {"a", "", ""} gives "a" and two
// tabs.
std::string row(const std::vector<std::string>& fields) {
  std::string line;
  for (const std::string& f : fields) line += (line.empty() ? "" : "\t") + f;
  return line;
}

// Eleven empty fields after the name and "no" fill the thirteen columns of the header.
std::string no_worksheet_row(const std::string& name) {
  return row({name, "no", "", "", "", "", "", "", "", "", "", "", ""});
}

// One file in each form of output, so the figures have to agree: 282 + 65253 = 65535 bytes, and 7
// numeric + 9 text = 16 records.
TEST(BatchInfo, DescribesTheSampleWorksheet) {
  temp_dir dir;
  write_bytes_to(dir.file("SAMPLE.DAT"), read_bytes_of(source_dir + "/examples/SAMPLE.DAT"));
  batch_result r = run_batch(dir.path(), {"info", "SAMPLE.DAT"}, english_locale);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "SAMPLE.DAT: worksheet\n"
            "  data block:        282 bytes, room for 65253 more (65535 at most)\n"
            "  cell records:      16 (7 numeric N, 9 text S)\n"
            "  rows and columns:  up to row 6, up to column AA\n"
            "  values over 80 bytes (cut when converted): 0\n"
            "  records out of order (glued to the one before): 0\n"
            "  to-csv stops:      no\n");
  // In Japanese, in UTF-8 or in Shift-JIS as the locale has it.
  const std::string japanese =
      "SAMPLE.DAT: ミドリスコープのファイル\n"
      "  データブロック:    282バイト、残り65253バイト（最大65535バイト）\n"
      "  セルのレコード:    16（数値 N が 7、文字列 S が 9）\n"
      "  行と列:            6行目まで、AA列まで\n"
      "  80バイトを超える値（変換のとき切る）: 0\n"
      "  順番が前後したレコード（前の値の後に付く）: 0\n"
      "  to-csv の中止:     なし\n";
  r = run_batch(dir.path(), {"info", "SAMPLE.DAT"}, utf8_locale);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, japanese);
  // Without a Shift-JIS locale on the machine only this part is passed over; the checks around it
  // still count.
  if (shift_jis_locale_made()) {
    r = run_batch(dir.path(), {"info", "SAMPLE.DAT"}, sjis_locale);
    EXPECT_EQ(r.out, wb::sjis(japanese));
  }

  // The same figures as in the block. A file read to its end has "none" as its stop and an empty
  // stop_offset.
  r = run_batch(dir.path(), {"info", "--tsv", "SAMPLE.DAT"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{
                                 tsv_header, row({"SAMPLE.DAT", "yes", "282", "65253", "16", "7",
                                                  "9", "6", "AA", "0", "0", "none", ""})}));
}

// A name longer than a short string holds: each file's run ends cleanly
// (under the sanitizers, a run that jumped past its texts would leak).
TEST(BatchInfo, DescribesWorksheetsOfLongNames) {
  // At 39 bytes the name is past the 15 that libstdc++ keeps inside a std::string, so it is held
  // on the heap.
  const std::string name = "a worksheet with a rather long name.DAT";
  temp_dir dir;
  write_bytes_to(dir.file(name), read_bytes_of(source_dir + "/examples/SAMPLE.DAT"));
  // The same name given twice is described twice: the header and two rows make the three lines
  // asserted below.
  batch_result r = run_batch(dir.path(), {"info", "--tsv", name, name});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(lines_of(r.out).size(), 3u) << r.out;
  // rfind with position 0 can match only at the start, which makes this a test for a prefix. The
  // figures after it are left to the other tests.
  EXPECT_EQ(lines_of(r.out)[1].rfind(name + "\tyes\t", 0), 0u) << r.out;
}

TEST(BatchInfo, DescribesAFullDataBlock) {
  temp_dir dir;
  const wb::worksheet w = sheet(wb::full_records());
  // The expected row has 65535 bytes and no room left written into it, so the test ends here if
  // the builder's block is not exactly full.
  ASSERT_EQ(wb::data_block(w).size(), 65535u);
  write_bytes_to(dir.file("FULL.DAT"), wb::bytes(w));
  // The builder's cells: twelve a row, text in the odd columns, numbers in
  // the even ones, the last one a text.
  const int cells = wb::full_record_count();
  int numeric = 0;
  // i % 12 is the column counted from 0, so an odd remainder is an even column and a number. The
  // last cell is left out because it is a text in whatever column it falls. With 14 cells, i = 1,
  // 3, 5, 7, 9 and 11 count, giving 6 numbers and 8 texts.
  for (int i = 0; i < cells - 1; ++i) numeric += (i % 12) % 2 == 1 ? 1 : 0;
  // Rounds up to whole rows: 12 cells give 11 / 12 + 1 = 1, and 13 cells give 12 / 12 + 1 = 2.
  const int last_row = (cells - 1) / 12 + 1;
  batch_result r = run_batch(dir.path(), {"info", "--tsv", "FULL.DAT"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(lines_of(r.out),
            (std::vector<std::string>{tsv_header,
                                      row({"FULL.DAT", "yes", "65535", "0", std::to_string(cells),
                                           std::to_string(numeric), std::to_string(cells - numeric),
                                           std::to_string(last_row), "L", "0", "0", "none", ""})}));
}

// `err` also decides the kind of case. Empty means that info takes the file for a worksheet, even
// one it cannot read to the end; otherwise it is the message without the program and file name in
// front.
struct damaged_case {
  const char* label;
  std::string bytes;  // of X.DAT
  std::string tsv;    // the line after the header; "X.DAT" is the name
  std::string err;    // the message line, if any
};

// A failing case is reported by its name.
void PrintTo(const damaged_case& c, std::ostream* os) { *os << c.label; }

class BatchInfoOfDamagedFiles : public testing::TestWithParam<damaged_case> {};

TEST_P(BatchInfoOfDamagedFiles, TellsWhatIsWrong) {
  const damaged_case& c = GetParam();
  temp_dir dir;
  write_bytes_to(dir.file("X.DAT"), c.bytes);
  const std::string before = read_bytes_of(dir.file("X.DAT"));
  batch_result r = run_batch(dir.path(), {"info", "--tsv", "X.DAT"});
  // A stop inside a worksheet is a finding in the table, not a failure: exit code 0 and nothing on
  // standard error. A file that is no worksheet gives 1 and a message, and still has its row.
  const bool worksheet = c.err.empty();
  EXPECT_EQ(r.exit_code, worksheet ? 0 : 1);
  EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{tsv_header, c.tsv}));
  EXPECT_EQ(r.err, worksheet ? "" : "calcconv-batch: X.DAT: " + c.err + "\n");
  EXPECT_EQ(read_bytes_of(dir.file("X.DAT")), before) << "only read";
}

// This and a1 have to stand above damaged_cases: globals of one file are initialized from top to
// bottom, and the table's initializers use both.
const std::string format = "ミドリスコープのファイルの形式が誤りです。";
const std::string a1 = wb::string_record("A1", "a");

// A worksheet sound but for its preamble, so that a case fails on the preamble alone.
wb::worksheet with_preamble(std::string preamble) {
  wb::worksheet w = sheet(a1);
  w.preamble = std::move(preamble);
  return w;
}

// The length says 2000 bytes, but two short records are all that follows the preamble. The tail is
// emptied too, or its bytes would be read as part of the block.
wb::worksheet cut_short() {
  wb::worksheet w = sheet(a1 + wb::string_record("B1", "b"));
  w.length = 2000;
  w.tail = "";
  return w;
}

// Where reading stops, the counts cover the records before the stop, and stop_offset is where the
// unreadable record starts. In the last case the 81 bytes of B2 are one over the limit of 80; A1
// after B2 and the second C2 are the two records out of order.
const damaged_case damaged_cases[] = {
    {"NoBlockTag",
     [] {
       // Built in a lambda called on the spot, since the tag has to be emptied between making the
       // worksheet and taking its bytes.
       wb::worksheet w = sheet(a1);
       w.tag = "";
       return wb::bytes(w);
     }(),
     no_worksheet_row("X.DAT"), format},
    {"NoPreambleMark", wb::bytes(with_preamble("\x01\x02 0 0 " + wb::preamble_end())),
     no_worksheet_row("X.DAT"), format},
    {"NoPreambleEnd", wb::bytes(with_preamble("\x01" + wb::preamble_mark() + " 0 0 ")),
     no_worksheet_row("X.DAT"), format},
    {"EmptyFile", "", no_worksheet_row("X.DAT"), format},
    {"TextFile", "name,value\r\nx,1\r\n", no_worksheet_row("X.DAT"), format},
    {"UnreadableColumn", wb::bytes(sheet(a1 + wb::string_record("ABC1", "x"))),
     row({"X.DAT", "yes",
          std::to_string(wb::data_block(sheet(a1 + wb::string_record("ABC1", "x"))).size()),
          std::to_string(65535 - wb::data_block(sheet(a1 + wb::string_record("ABC1", "x"))).size()),
          "1", "0", "1", "1", "A", "0", "0", "bad_column",
          std::to_string(offset_after(sheet(a1 + wb::string_record("ABC1", "x")), a1))}),
     ""},
    {"UnreadableRow", wb::bytes(sheet(a1 + wb::string_record("B1000", "x"))),
     row({"X.DAT", "yes",
          std::to_string(wb::data_block(sheet(a1 + wb::string_record("B1000", "x"))).size()),
          std::to_string(65535 -
                         wb::data_block(sheet(a1 + wb::string_record("B1000", "x"))).size()),
          "1", "0", "1", "1", "A", "0", "0", "bad_row",
          std::to_string(offset_after(sheet(a1 + wb::string_record("B1000", "x")), a1))}),
     ""},
    {"CutShort", wb::bytes(cut_short()),
     row({"X.DAT", "yes", "2000", "63535", "2", "0", "2", "1", "B", "0", "0", "cut_short",
          std::to_string(offset_after(cut_short(), a1 + wb::string_record("B1", "b")))}),
     ""},
    {"LongValuesAndRecordsOutOfOrder",
     wb::bytes(sheet(wb::string_record("B2", std::string(81, 'x')) + a1 +
                     wb::numeric_record("C2", "1", "1") + wb::string_record("C2", "y"))),
     row({"X.DAT", "yes",
          std::to_string(wb::data_block(sheet(wb::string_record("B2", std::string(81, 'x')) + a1 +
                                              wb::numeric_record("C2", "1", "1") +
                                              wb::string_record("C2", "y")))
                             .size()),
          std::to_string(65535 -
                         wb::data_block(sheet(wb::string_record("B2", std::string(81, 'x')) + a1 +
                                              wb::numeric_record("C2", "1", "1") +
                                              wb::string_record("C2", "y")))
                             .size()),
          "4", "1", "3", "2", "C", "1", "2", "none", ""}),
     ""},
};

INSTANTIATE_TEST_SUITE_P(Table, BatchInfoOfDamagedFiles, testing::ValuesIn(damaged_cases),
                         [](const testing::TestParamInfo<damaged_case>& info) {
                           // The label becomes the end of the test's name, so GoogleTest needs
                           // each one to be unique and made of letters, digits or underscores.
                           return std::string(info.param.label);
                         });

// A file that cannot be read is its message line alone.
TEST(BatchInfo, GivesABlockPerFileAndExitCodeOneForAnyNonWorksheet) {
  temp_dir dir;
  const wb::worksheet stops = sheet(a1 + wb::string_record("ABC1", "x"));
  write_bytes_to(dir.file("STOPS.DAT"), wb::bytes(stops));
  write_bytes_to(dir.file("TEXT.DAT"), "hello");
  ::chmod(dir.file("TEXT.DAT").c_str(), 0444);
  // A folder under a worksheet's name: it exists, yet cannot be read as a file.
  ASSERT_EQ(::mkdir(dir.file("DIR.DAT").c_str(), 0755), 0);
  batch_result r = run_batch(
      dir.path(), {"info", "STOPS.DAT", "TEXT.DAT", "NONE.DAT", "DIR.DAT", "A\x1b[2J.DAT"});
  // STOPS.DAT alone would give 0; the other files turn the whole run's exit code into 1.
  EXPECT_EQ(r.exit_code, 1);
  const std::string block = std::to_string(wb::data_block(stops).size());
  // Blocks are parted by an empty line. TEXT.DAT could be read, so it has a line here as well as
  // its message; the missing files and the folder have only the message.
  EXPECT_EQ(r.out,
            "STOPS.DAT: ミドリスコープのファイル\n"
            "  データブロック:    " +
                block + "バイト、残り" + std::to_string(65535 - wb::data_block(stops).size()) +
                "バイト（最大65535バイト）\n"
                "  セルのレコード:    1（数値 N が 0、文字列 S が 1）\n"
                "  行と列:            1行目まで、A列まで\n"
                "  80バイトを超える値（変換のとき切る）: 0\n"
                "  順番が前後したレコード（前の値の後に付く）: 0\n"
                "  to-csv の中止:     オフセット " +
                std::to_string(offset_after(stops, a1)) +
                ": 列を読み取れないセル参照\n"
                "\n"
                "TEXT.DAT: ミドリスコープのファイルではありません\n");
  // Messages come in the order of the operands. The escape byte in the last name shows as its
  // picture, so it cannot act on a terminal.
  EXPECT_EQ(lines_of(r.err),
            (std::vector<std::string>{"calcconv-batch: TEXT.DAT: " + format,
                                      "calcconv-batch: NONE.DAT: ファイルが有りません。",
                                      "calcconv-batch: DIR.DAT: フォルダです。",
                                      "calcconv-batch: A␛[2J.DAT: ファイルが有りません。"}));
}

// C1 controls in UTF-8 have no picture; they become "?" in both forms and
// in the message.
TEST(BatchInfo, ShowsUtf8C1ControlsOfNamesAsQuestionMarks) {
  temp_dir dir;
  // Split in two because a hex escape takes in every hex digit after it: unsplit, the 2 would join
  // \x9B. Each two-byte control becomes a single "?", which gives A?2J?.DAT.
  const std::string name =
      "A\xC2\x9B"
      "2J\xC2\x85.DAT";
  write_bytes_to(dir.file(name), "hello");
  batch_result r = run_batch(dir.path(), {"info", name});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "A?2J?.DAT: ミドリスコープのファイルではありません\n");
  EXPECT_EQ(lines_of(r.err), (std::vector<std::string>{"calcconv-batch: A?2J?.DAT: " + format}));
  r = run_batch(dir.path(), {"info", "--tsv", name});
  EXPECT_EQ(r.exit_code, 1);
  ASSERT_EQ(lines_of(r.out).size(), 2u) << r.out;
  EXPECT_EQ(lines_of(r.out)[1].rfind("A?2J?.DAT\tno\t", 0), 0u) << r.out;
}

// A raw tab would add a column and a raw line feed a row. Each is shown as its picture instead, so
// the file stays on one row.
TEST(BatchInfo, KeepsTabsAndLineEndsOfNamesOutOfTheTable) {
  temp_dir dir;
  write_bytes_to(dir.file("A\tB\nC.DAT"), wb::bytes(sheet(a1)));
  batch_result r = run_batch(dir.path(), {"info", "--tsv", "A\tB\nC.DAT"});
  EXPECT_EQ(r.exit_code, 0);
  const std::vector<std::string> lines = lines_of(r.out);
  // Header and one row; a line feed let through from the name would make it three lines.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("A␉B␊C.DAT\tyes\t", 0), 0u) << lines[1];
}

}  // namespace
