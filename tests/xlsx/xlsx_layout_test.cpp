// calcconv-batch to-xlsx as a person opening the workbook sees it: column
// widths, values shown as the worksheet shows them, the document's
// properties, the warnings it shares with to-csv, and the room and the
// temporary files it needs.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "support/batch_run.h"
#include "support/file_bytes.h"
#include "support/missing_tool.h"
#include "support/process_state.h"
#include "support/temp_dir.h"
#include "support/texts.h"
#include "support/value_cut_cases.h"
#include "support/worksheet_builder.h"
#include "xlsx_read.h"

namespace wb = worksheet_builder;

namespace {

// The name may contain a folder, as in "old/APR.DAT"; the tests that use one make the folder
// first.
void put(const temp_dir& dir, const std::string& name, const std::string& bytes) {
  write_bytes_to(dir.file(name), bytes);
}

std::string sheet_bytes(const std::string& records) {
  wb::worksheet w;
  w.records = records;
  return wb::bytes(w);
}

// calcconv-batch with its temporary files under `scratch`.
batch_result run_with_scratch(const std::string& folder, const std::string& scratch,
                              const std::vector<std::string>& arguments) {
  // Going through env sets TMPDIR for the started program alone and leaves the test process's own
  // environment as it was.
  std::vector<std::string> command = {"/usr/bin/env", "TMPDIR=" + scratch, CALCCONV_BATCH_BINARY};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return run_in(folder, command);
}

void set_time(const std::string& path, std::time_t seconds) {
  // Access and modification time get the same whole second, so the times read back from a workbook
  // can be compared exactly.
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// ---- column widths ------------------------------------------------------------

struct width_case {
  const char* name;
  // Each string is a type letter, a colon and the shown value: "N:.5" is a numeric record showing
  // .5. The prefix "again:" marks a second record for row 1 of the same column, written after the
  // records of the other cases.
  std::vector<std::string> records;  // the records of one column, top down
  int least;                         // the width the column needs at least
  int most;                          // and at most; 0: the default width
};

std::string a(int n) { return std::string(static_cast<std::size_t>(n), 'a'); }
// Each character takes two bytes in Shift-JIS and two columns on the screen, so kanji(10) is 20
// bytes and 20 columns.
std::string kanji(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += wb::sjis("表");
  return s;
}

// Each case is one column of one worksheet: column 1, 2, ... in order.
std::vector<width_case> width_cases() {
  // 2 + 68 + 1 = 71 characters: past the 60 where the width for text stops, yet under the 80 bytes
  // at which a value is cut. The case therefore shows that the limit for text does not hold for
  // numbers.
  const std::string tiny = "0." + std::string(68, '0') + "1";  // 71 columns shown
  // The lower bound is the number of columns the value takes, and the upper one leaves three for a
  // margin: -0000012.50 has 11 characters and may get 11 to 14. The text of 80 is the exception,
  // with bounds around the limit of 60. A case's position in this list is its column, so a new
  // case in the middle moves those after it.
  return {
      {"ShortTextKeepsTheDefault", {"S:ab"}, 0, 0},
      {"AsciiText", {"S:" + a(20)}, 20, 23},
      {"WideCharactersCountTwo", {"S:" + kanji(10)}, 20, 23},
      {"HalfWidthKatakanaCountOne", {"S:" + std::string(20, '\xB1')}, 20, 23},
      {"TextStopsAt60", {"S:" + a(80)}, 58, 61},
      {"FifteenDigits", {"N:123456789012345"}, 15, 18},
      {"ANumberIsNeverCut", {"N:" + tiny}, 71, 74},
      {"ZerosAtTheEndCount", {"N:1000000000000000000000"}, 22, 25},
      {"LeadingZerosAndDecimals", {"N:-0000012.50"}, 11, 14},
      {"PointFiveShowsItsZero", {"N:.5"}, 0, 0},
      {"DateAsWritten", {"N:2024/04/01 12:30"}, 16, 19},
      {"TheWidestValueCounts", {"N:1234567890", "S:" + a(30), "S:b"}, 30, 33},
      {"OnlyTheLaterValueOfACellGivenTwice", {"S:" + a(40), "S:x", "again:S:short"}, 0, 0},
  };
}

std::string width_records() {
  std::string records;
  std::string again;  // records given a second time, at the end
  const std::vector<width_case> cases = width_cases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (std::size_t r = 0; r < cases[i].records.size(); ++r) {
      std::string written = cases[i].records[r];
      const bool later = starts_with(written, "again:");
      if (later) written = written.substr(6);
      const std::string ref =
          wb::column_letters(static_cast<int>(i) + 1) + std::to_string(later ? 1 : r + 1);
      const std::string value = written.substr(2);
      const std::string record =
          written[0] == 'N' ? wb::numeric_record(ref, "0", value) : wb::string_record(ref, value);
      (later ? again : records) += record;
    }
  }
  return records + again;
}

TEST(ToXlsxWidths, EachColumnIsAsWideAsItsWidestShownValue) {
  temp_dir dir;
  put(dir, "W.DAT", sheet_bytes(width_records()));
  const batch_result r = run_batch(dir.path(), {"--quiet", "to-xlsx", "W.DAT", "w.xlsx"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The map goes from column number to width, and a column without an entry has the default width.
  const std::map<int, double> widths = column_widths_of(dir.file("w.xlsx"), "W");
  const std::vector<width_case> cases = width_cases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const width_case& c = cases[i];
    SCOPED_TRACE(c.name);
    const auto found = widths.find(static_cast<int>(i) + 1);
    if (c.most == 0) {
      // Without an entry there is no width to compare, so the case ends here, before the iterator
      // is read.
      EXPECT_EQ(found, widths.end()) << "the default width";
      continue;
    }
    ASSERT_NE(found, widths.end());
    EXPECT_GE(found->second, c.least);
    EXPECT_LE(found->second, c.most);
  }
  // Thirteen cases less the three that expect the default width leave ten entries.
  EXPECT_EQ(widths.size(), 10u) << "no other column has a width of its own";
}

// No number is shown as ###: every number's column is at least as wide as
// the text the spreadsheet shows for it.
TEST(ToXlsxWidths, EveryNumberFitsItsColumnAsShown) {
  if (!have_ssconvert()) SKIP_WITHOUT_TOOL() << "ssconvert is not installed";
  temp_dir dir;
  put(dir, "N.DAT",
      sheet_bytes(
          wb::numeric_record("A1", "0", "123456789012345") +
          wb::numeric_record(
              "B1", "0", "-0.000000000000000000000000000000000000000000000000000000000000000001") +
          wb::numeric_record("C1", "0", "99999999.99") +
          wb::numeric_record("D1", "0", "-00000000000123") +
          wb::numeric_record("E1", "0", "2024/12/31 23:59") +
          wb::numeric_record("F1", "0", "23:59:59") +
          wb::numeric_record("G1", "0", "1000000000000000000000000000000")));
  ASSERT_EQ(run_batch(dir.path(), {"to-xlsx", "N.DAT", "n.xlsx"}).exit_code, 0);
  const std::map<int, double> widths = column_widths_of(dir.file("n.xlsx"), "N");
  for (const sheet_cell& c : read_workbook(dir.file("n.xlsx"), "shown")) {
    SCOPED_TRACE(c.value);
    // Gnumeric's minus sign is U+2212, three bytes for one column.
    const std::string shown = with_ascii_minus(c.value);
    const auto found = widths.find(c.column);
    const double width = found == widths.end() ? 8.43 : found->second;
    EXPECT_GE(width, static_cast<double>(shown.size()) + 0.5);
  }
}

// ---- values shown as written --------------------------------------------------

TEST(ToXlsxShown, NumbersDatesAndTimesAsTheWorksheetShowsThem) {
  if (!have_ssconvert()) SKIP_WITHOUT_TOOL() << "ssconvert is not installed";
  const std::vector<std::string> values = {
      "00123",      "007.50",     "-05",      "2024/4/1",      "2024/04/01", "2024-04-01",
      "2024/12/25", "2024/4/15",  "12:30",    "09:05",         "9:05:30",    "2024/4/1 9:05",
      "0:00",       "2024/02/30", "1900/3/1", "2024-4-1 23:59"};
  std::string records;
  for (std::size_t i = 0; i < values.size(); ++i)
    records += wb::numeric_record("A" + std::to_string(i + 1), "0", values[i]);
  temp_dir dir;
  put(dir, "D.DAT", sheet_bytes(records));
  ASSERT_EQ(run_batch(dir.path(), {"to-xlsx", "D.DAT", "d.xlsx"}).exit_code, 0);
  EXPECT_EQ(shown_texts(dir.file("d.xlsx")), values);
}

struct dates_case {
  const char* name;
  std::vector<std::string> options;
  // 'd' for a date or time cell, 's' for text.
  char date_kind;  // what openpyxl reads for a date or a time
};
void PrintTo(const dates_case& c, std::ostream* os) { *os << c.name; }

class ToXlsxDates : public ::testing::TestWithParam<dates_case> {};

TEST_P(ToXlsxDates, DatesAndTimesAreDateCellsOrText) {
  const dates_case& c = GetParam();
  temp_dir dir;
  put(dir, "D.DAT",
      sheet_bytes(wb::numeric_record("A1", "0", "2024/4/1") +
                  wb::numeric_record("B1", "0", "12:30") +
                  wb::numeric_record("C1", "0", "2024/4/1 12:30") +
                  wb::numeric_record("D1", "0", "00123")));
  // The options go in front of the command, and the default case adds nothing there.
  std::vector<std::string> call = c.options;
  call.insert(call.end(), {"to-xlsx", "D.DAT", "d.xlsx"});
  const batch_result r = run_batch(dir.path(), call);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto cells = cells_of_sheet(read_workbook(dir.file("d.xlsx"), "openpyxl"), "D");
  ASSERT_EQ(cells.size(), 4u);
  // The keys are row and column, so {1, 3} is C1.
  EXPECT_EQ(cells.at({1, 1}).kind, c.date_kind);
  EXPECT_EQ(cells.at({1, 2}).kind, c.date_kind);
  EXPECT_EQ(cells.at({1, 3}).kind, c.date_kind);
  // As text the cell keeps the worksheet's own spelling. As a date it is read back as a value: a
  // date alone gains midnight, while a time alone stays without a date.
  if (c.date_kind == 's') {
    EXPECT_EQ(cells.at({1, 1}).value, "2024/4/1");
    EXPECT_EQ(cells.at({1, 2}).value, "12:30");
    EXPECT_EQ(cells.at({1, 3}).value, "2024/4/1 12:30");
  } else {
    EXPECT_EQ(cells.at({1, 1}).value, "2024-04-01 00:00:00");
    EXPECT_EQ(cells.at({1, 2}).value, "12:30:00");
    EXPECT_EQ(cells.at({1, 3}).value, "2024-04-01 12:30:00");
  }
  EXPECT_EQ(cells.at({1, 4}).kind, 'n') << "a number stays one";
  // The cell holds the number, and the five-digit format brings back the zeros of 00123. The
  // option for dates must not touch this cell.
  EXPECT_EQ(cells.at({1, 4}).format, "00000");
}

// Covers the option left out, its value joined by an equals sign, and its value as a word of its
// own.
INSTANTIATE_TEST_SUITE_P(
    Options, ToXlsxDates,
    ::testing::Values(dates_case{"ByDefault", {}, 'd'},
                      dates_case{"DatesAsDates", {"--dates=dates"}, 'd'},
                      dates_case{"DatesAsText", {"--dates=text"}, 's'},
                      dates_case{"DatesAsTextAfterTheCommand", {"--dates", "text"}, 's'}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToXlsxDates, AnOtherWordOrCommandIsAWrongCall) {
  temp_dir dir;
  put(dir, "D.DAT", sheet_bytes(wb::numeric_record("A1", "0", "2024/4/1")));
  const std::vector<std::pair<std::vector<std::string>, std::string>> calls = {
      {{"--dates=number", "to-xlsx", "D.DAT", "d.xlsx"},
       "calcconv-batch: invalid argument 'number' for '--dates' (dates or text)"},
      {{"--dates=text", "to-csv", "D.DAT", "D.CSV"},
       "calcconv-batch: option '--dates' is for to-xlsx only"},
  };
  for (const auto& [call, line] : calls) {
    const batch_result r = run_batch(dir.path(), call, english_locale);
    EXPECT_EQ(r.exit_code, 2);
    ASSERT_FALSE(lines_of(r.err).empty());
    EXPECT_EQ(lines_of(r.err)[0], line);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"D.DAT"});
  }
}

// ---- document properties ------------------------------------------------------

TEST(ToXlsxProperties, TheWorksheetsNameAndTime) {
  temp_dir dir;
  // The name on disk is in Shift-JIS bytes, while the properties below are expected in UTF-8, so
  // the name has to be converted on the way.
  const std::string name = wb::sjis("売上") + ".DAT";
  put(dir, name, sheet_bytes(wb::string_record("A1", "x")));
  set_time(dir.file(name), 981173106);  // 2001-02-03 04:05:06 UTC
  const batch_result r = run_batch(dir.path(), {"to-xlsx", name, "out.xlsx"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const book_properties p = properties_of(dir.file("out.xlsx"));
  EXPECT_EQ(p.title, "売上.DAT");
  EXPECT_EQ(p.comments, "converted from 売上.DAT by calcconv-batch 1.00");
  // The expected time is in UTC, so the result must not follow the time zone of the machine.
  EXPECT_EQ(p.created, "2001-02-03T04:05:06");
  EXPECT_EQ(p.modified, "2001-02-03T04:05:06");
}

TEST(ToXlsxProperties, ABookIsNamedAfterItselfWithTheNewestTime) {
  temp_dir dir;
  ::mkdir(dir.file("old").c_str(), 0755);
  put(dir, "old/APR.DAT", sheet_bytes(wb::string_record("A1", "apr")));
  put(dir, "MAY.DAT", sheet_bytes(wb::string_record("A1", "may")));
  put(dir, "JUN.DAT", sheet_bytes(wb::string_record("A1", "jun")));
  set_time(dir.file("old/APR.DAT"), 981173106);
  set_time(dir.file("MAY.DAT"), 1262347200);  // 2010-01-01 12:00:00 UTC, the newest
  set_time(dir.file("JUN.DAT"), 1000000000);  // 2001-09-09 01:46:40 UTC
  const batch_result r =
      run_batch(dir.path(), {"to-xlsx", "--book", "q2.xlsx", "old/APR.DAT", "MAY.DAT", "JUN.DAT"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const book_properties p = properties_of(dir.file("q2.xlsx"));
  EXPECT_EQ(p.title, "q2.xlsx");
  // Each worksheet by its path as given.
  EXPECT_EQ(p.comments, "converted from old/APR.DAT, MAY.DAT, JUN.DAT by calcconv-batch 1.00");
  EXPECT_EQ(p.created, "2010-01-01T12:00:00");
  EXPECT_EQ(p.modified, "2010-01-01T12:00:00");
}

// Each workbook of -d tells of its own worksheet only, with its time, and
// holds its own cells, whatever workbook came before it in the run.
TEST(ToXlsxProperties, EachWorkbookOfAFolderIsNamedAfterItsOwnWorksheet) {
  temp_dir dir;
  put(dir, "NEW.DAT", sheet_bytes(wb::numeric_record("A1", "5", "5")));
  put(dir, "OLD.DAT", sheet_bytes(wb::string_record("B2", "old")));
  set_time(dir.file("NEW.DAT"), 1262347200);  // 2010-01-01 12:00:00 UTC
  set_time(dir.file("OLD.DAT"), 981173106);   // 2001-02-03 04:05:06 UTC
  const batch_result r = run_batch(dir.path(), {"to-xlsx", "-d", "out", "NEW.DAT", "OLD.DAT"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const book_properties p = properties_of(dir.file("out/OLD.XLSX"));
  EXPECT_EQ(p.comments, "converted from OLD.DAT by calcconv-batch 1.00");
  EXPECT_EQ(p.created, "2001-02-03T04:05:06");
  const batch_result alone = run_batch(dir.path(), {"to-xlsx", "-d", "alone", "OLD.DAT"});
  ASSERT_EQ(alone.exit_code, 0) << alone.err;
  const auto cells = cells_of_sheet(read_workbook(dir.file("out/OLD.XLSX"), "openpyxl"), "OLD");
  const auto alone_cells =
      cells_of_sheet(read_workbook(dir.file("alone/OLD.XLSX"), "openpyxl"), "OLD");
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells.at({2, 2}).value, "old");
  EXPECT_EQ(cells.size(), alone_cells.size());
  EXPECT_EQ(properties_of(dir.file("alone/OLD.XLSX")).comments, p.comments);
}

// ---- the warnings of to-csv ---------------------------------------------------

// A value cut to 80 bytes is warned about in to-xlsx exactly as in to-csv,
// and --quiet silences both.
TEST(ToXlsxWarnings, AValueCutTo80BytesIsWarnedAsToCsvWarnsIt) {
  std::string records;
  int row = 0;
  int cut = 0;
  for (const value_cut::cut_case& c : value_cut::cases()) {
    // The row goes up before it is used, so the first case is in B1 and the n-th in row n.
    records += wb::string_record("B" + std::to_string(++row), c.stored);
    cut += c.cut ? 1 : 0;
  }
  temp_dir dir;
  put(dir, "LONG.DAT", sheet_bytes(records));
  const batch_result csv = run_batch(dir.path(), {"to-csv", "LONG.DAT", "LONG.CSV"});
  const batch_result xlsx = run_batch(dir.path(), {"to-xlsx", "LONG.DAT", "long.xlsx"});
  ASSERT_EQ(csv.exit_code, 0) << csv.err;
  ASSERT_EQ(xlsx.exit_code, 0) << xlsx.err;
  // (A lone lead byte is a byte of no character for the workbook, which
  // says so as well.)
  std::vector<std::string> cut_lines;
  // Warnings about U+FFFD come from the workbook alone; to-csv has no counterpart, so they are
  // left out before the two outputs are compared.
  for (const std::string& l : lines_of(xlsx.err))
    if (!contains(l, "U+FFFD")) cut_lines.push_back(l);
  // One line for each cut value. This also keeps the next comparison from passing on two empty
  // lists.
  EXPECT_EQ(cut_lines.size(), static_cast<std::size_t>(cut));
  EXPECT_EQ(cut_lines, lines_of(csv.err));
  // Names row 3, column 2, so the third of the shared cases has to be one that is cut.
  EXPECT_TRUE(contains(
      xlsx.err, "calcconv-batch: LONG.DAT: 3行目2列目の値は80バイトを超えるので切りました。"))
      << xlsx.err;
  // The cut values, as to-csv writes them.
  const auto cells = cells_of_sheet(read_workbook(dir.file("long.xlsx"), "openpyxl"), "LONG");
  // The first loop left the counter at the last row; the cases are now walked again from row 1.
  row = 0;
  for (const value_cut::cut_case& c : value_cut::cases()) {
    SCOPED_TRACE(c.name);
    ++row;
    if (!c.cut) continue;
    ASSERT_TRUE(cells.count({row, 2}));
    // The workbook's text is turned back into Shift-JIS, the encoding in which the case gives the
    // bytes that remain.
    EXPECT_EQ(sjis_of(cells.at({row, 2}).value), c.taken);
  }
  for (const char* command : {"to-csv", "to-xlsx"}) {
    // New output names keep these runs apart from the files made above.
    const batch_result quiet =
        run_batch(dir.path(), {"--quiet", command, "LONG.DAT",
                               std::string(command) == "to-csv" ? "QUIET.CSV" : "quiet.xlsx"});
    EXPECT_EQ(quiet.exit_code, 0) << command;
    EXPECT_EQ(quiet.err, "") << command;
  }
}

// ---- room and temporary files -------------------------------------------------

struct room_case {
  const char* name;
  // Set by the shell for itself and inherited by the program it starts.
  int limit;       // ulimit -n
  int worksheets;  // given with --book when more than one
  bool refused;
};
void PrintTo(const room_case& c, std::ostream* os) { *os << c.name; }

class ToXlsxRoom : public ::testing::TestWithParam<room_case> {};

// The writer keeps a file open for each sheet: at a limit too low for it
// the run is refused with one clear line, before anything is made.
TEST_P(ToXlsxRoom, TooFewDescriptorsAreRefusedFirst) {
  const room_case& c = GetParam();
  temp_dir dir;
  temp_dir scratch;
  std::vector<std::string> worksheets;
  for (int i = 1; i <= c.worksheets; ++i) {
    worksheets.push_back("S" + std::to_string(i) + ".DAT");
    put(dir, worksheets.back(), sheet_bytes(wb::string_record("A1", "s" + std::to_string(i))));
  }
  // The output name already exists: a refused run must leave these bytes alone, and a successful
  // one must put a workbook in their place.
  put(dir, "old.xlsx", "an older workbook");
  // Taken after the inputs are written, so a later difference comes from the run.
  const std::set<std::string> before = names_in(dir.path());
  // In bash, ulimit -n lowers the soft and the hard limit together, so an ordinary process cannot
  // raise it again. The exec replaces the shell by the program under the same limit.
  std::string call = "ulimit -n " + std::to_string(c.limit) + "; exec env TMPDIR='" +
                     scratch.path() + "' \"$BATCH\" to-xlsx";
  // With --book the output comes before the worksheets; without it, after the single worksheet.
  if (c.worksheets > 1) call += " --book old.xlsx";
  for (const std::string& w : worksheets) call += " " + w;
  if (c.worksheets == 1) call += " old.xlsx";
  // The descriptors that the test program leaves open stay out of the count.
  const batch_result r =
      run_in(dir.path(),
             {"/bin/bash", "-c", "for n in $(seq 3 99); do eval \"exec $n>&-\"; done; " + call});
  // Checked for both outcomes, since a successful run has to clear up as well.
  EXPECT_EQ(names_in(scratch.path()), std::set<std::string>{}) << "no temporary file left";
  if (c.refused) {
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "calcconv-batch: old.xlsx: 同時に開けるファイルの数が足りないので、ワークブックを作り"
              "ません。\n");
    EXPECT_EQ(read_bytes_of(dir.file("old.xlsx")), "an older workbook");
    EXPECT_EQ(names_in(dir.path()), before);
  } else {
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(contains(r.err, "[ERROR]")) << r.err;
    // Each worksheet holds one cell, so the number of cells read back equals the number of sheets.
    EXPECT_EQ(read_workbook(dir.file("old.xlsx"), "openpyxl").size(),
              static_cast<std::size_t>(c.worksheets));
  }
}

// The same limit of 40 is enough for one sheet and too low for forty, so the decision has to
// depend on the number of sheets and not on a fixed minimum.
INSTANTIATE_TEST_SUITE_P(Limits, ToXlsxRoom,
                         ::testing::Values(room_case{"OneSheetAtEight", 8, 1, true},
                                           room_case{"OneSheetAtForty", 40, 1, false},
                                           room_case{"FortySheetsAtForty", 40, 40, true},
                                           room_case{"FortySheetsAtEighty", 80, 40, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The writer's temporary files go into a folder of the run's own, which
// every way out removes.
TEST(ToXlsxScratch, NoTemporaryFileOutlivesTheRun) {
  temp_dir dir;
  temp_dir scratch;
  put(dir, "GOOD.DAT", sheet_bytes(wb::string_record("A1", "good")));
  // Plain text without a worksheet's structure, for the runs that meet an input they cannot
  // convert.
  put(dir, "NOT.DAT", "a,b\r\n");
  wb::worksheet cut;
  // The second record breaks off inside its value, without the line feed that would end it.
  cut.records = wb::string_record("A1", "kept") + "B1\t\tS\tcu";
  // The block claims 20 bytes more than the file holds, so reading reaches the end of the file
  // while still inside the block.
  cut.length = static_cast<std::uint16_t>(wb::data_block(cut).size() + 20);
  put(dir, "CUT.DAT", wb::bytes(cut));
  // Between them the calls cover a plain success, a book with a bad input, a worksheet that ends
  // early, a folder of outputs from mixed inputs, and an output folder that does not exist.
  const std::vector<std::vector<std::string>> calls = {
      {"to-xlsx", "GOOD.DAT", "good.xlsx"},
      {"to-xlsx", "--book", "b.xlsx", "GOOD.DAT", "NOT.DAT"},
      {"to-xlsx", "CUT.DAT", "cut.xlsx"},
      {"to-xlsx", "-d", "out", "GOOD.DAT", "NOT.DAT", "CUT.DAT"},
      {"to-xlsx", "GOOD.DAT", "nodir/x.xlsx"},
  };
  for (const std::vector<std::string>& call : calls) {
    SCOPED_TRACE(call[1] + " " + call[2]);
    // The result is not looked at, because how each run ends is no concern of this test.
    run_with_scratch(dir.path(), scratch.path(), call);
    // Checked after each call, so a file left behind is reported under the call that left it.
    EXPECT_EQ(names_in(scratch.path()), std::set<std::string>{});
  }
}

// A folder for the temporary files that cannot be made is refused before
// anything is read or made.
TEST(ToXlsxScratch, AFolderThatCannotBeMadeIsRefusedFirst) {
  temp_dir dir;
  put(dir, "GOOD.DAT", sheet_bytes(wb::string_record("A1", "good")));
  put(dir, "old.xlsx", "an older workbook");
  const batch_result r =
      run_with_scratch(dir.path(), dir.file("none/below"), {"to-xlsx", "GOOD.DAT", "old.xlsx"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "calcconv-batch: old.xlsx: 一時ファイルのフォルダを作れないので、ワークブックを作りま"
            "せん。\n");
  EXPECT_EQ(read_bytes_of(dir.file("old.xlsx")), "an older workbook");
  // The exact set of names shows that neither an output nor the folder "none" was made.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"GOOD.DAT", "old.xlsx"}));
}

// A long --book run: many copies of a worksheet with a full data block.
void make_long_book(const temp_dir& dir, std::vector<std::string>* call) {
  // The size is there to gain time: the run should still be writing when the signal reaches it.
  wb::worksheet w;
  w.records = wb::full_records();
  put(dir, "FULL.DAT", wb::bytes(w));
  *call = {CALCCONV_BATCH_BINARY, "to-xlsx", "--book", "book.xlsx"};
  for (int i = 0; i < 120; ++i) {
    const std::string name = "W" + std::to_string(i) + ".DAT";
    // Hard links give 120 names to one set of bytes, so the long input costs the disk a single
    // file.
    ASSERT_EQ(::link(dir.file("FULL.DAT").c_str(), dir.file(name).c_str()), 0);
    call->push_back(name);
  }
}

// The parameter is the number of the signal to send.
class ToXlsxStopped : public ::testing::TestWithParam<int> {};

// A termination request while the workbook is written removes the
// writer's folder with its files, and the old workbook stays.
TEST_P(ToXlsxStopped, ATerminationRequestRemovesTheTemporaryFiles) {
  const int signal_number = GetParam();
  temp_dir dir;
  temp_dir scratch;
  std::vector<std::string> call;
  make_long_book(dir, &call);
  put(dir, "book.xlsx", "an older workbook");
  const std::set<std::string> before = names_in(dir.path());

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(127);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null_fd, fd);
    ::setenv("TMPDIR", scratch.path().c_str(), 1);
    std::vector<char*> argv;
    for (std::string& a : call) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  // The run has begun its workbook when its folder is there.
  ASSERT_TRUE(wait_until_in_folder(scratch.path(), [&] {
    return !names_in(scratch.path()).empty();
  })) << "the run made no folder";
  ::kill(pid, signal_number);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(names_in(scratch.path()), std::set<std::string>{});
  EXPECT_EQ(read_bytes_of(dir.file("book.xlsx")), "an older workbook");
  EXPECT_EQ(names_in(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, ToXlsxStopped,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Gives the short name without the prefix, such as TERM for SIGTERM,
                           // which fits the letters and digits that a test name may hold.
                           return std::string(sigabbrev_np(info.param));
                         });

}  // namespace

namespace {

// ---- the workbook read back before it takes its place --------------------------

struct cut_case {
  const char* name;
  std::vector<std::string> arguments;
  std::string target;
  std::vector<std::string> lines;  // on standard error, after the program's name
};
void PrintTo(const cut_case& c, std::ostream* os) { *os << c.name; }

class ToXlsxCutShort : public ::testing::TestWithParam<cut_case> {};

// A file-size limit cuts the writer's temporary file of a full sheet short
// (the writer packs what it finds there, and the workbook itself would fit
// under the limit): the workbook read back is not whole, the run fails with
// one line of its own, and the old workbook stays.
TEST_P(ToXlsxCutShort, AWorkbookThatIsNotWholeReplacesNothing) {
  const cut_case& c = GetParam();
  temp_dir dir;
  temp_dir scratch;
  put(dir, "BIG.DAT", sheet_bytes(wb::full_records()));
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
  put(dir, "sub/BIG.DAT", sheet_bytes(wb::full_records()));
  put(dir, "BIG2.DAT", sheet_bytes(wb::full_records()));
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
  put(dir, c.target, "an older workbook");
  // The whole workbook, made without a limit, is smaller than the limit.
  const batch_result whole =
      run_with_scratch(dir.path(), scratch.path(), {"to-xlsx", "BIG.DAT", "whole.xlsx"});
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  ASSERT_LT(read_bytes_of(dir.file("whole.xlsx")).size(), 32u * 1024);

  std::string call =
      "trap '' XFSZ; ulimit -f 32; exec env TMPDIR='" + scratch.path() + "' \"$BATCH\"";
  for (const std::string& a : c.arguments) call += " '" + a + "'";
  for (const char* locale : {utf8_locale, english_locale}) {
    SCOPED_TRACE(locale);
    const batch_result r = run_in(dir.path(), {"/bin/bash", "-c", call}, locale);
    EXPECT_EQ(r.exit_code, 1);
    std::string expected;
    for (std::size_t i = 0; i < c.lines.size(); i += 2)
      expected += "calcconv-batch: " + c.lines[locale == utf8_locale ? i : i + 1] + "\n";
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(read_bytes_of(dir.file(c.target)), "an older workbook");
    EXPECT_EQ(hidden_names_in(dir.path()), "");
    EXPECT_EQ(names_in(scratch.path()), std::set<std::string>{}) << "no temporary file left";
  }
}

const std::string not_whole_ja =
    "ワークブックを最後まで書けなかった(書き込みの異常か容量の不足)ので、作りません。";
const std::string not_whole_en =
    "the workbook could not be written in full (a write failed, or no room); not made";

INSTANTIATE_TEST_SUITE_P(
    Runs, ToXlsxCutShort,
    ::testing::Values(
        cut_case{"OneWorkbook",
                 {"to-xlsx", "BIG.DAT", "old.xlsx"},
                 "old.xlsx",
                 {"old.xlsx: " + not_whole_ja, "old.xlsx: " + not_whole_en}},
        cut_case{
            "Book",
            {"to-xlsx", "--book", "old.xlsx", "BIG.DAT", "sub/BIG.DAT"},
            "old.xlsx",
            {"old.xlsx: " + not_whole_ja, "old.xlsx: " + not_whole_en,
             "old.xlsx: 0個のミドリスコープのファイルをワークブックに入れました。失敗は2個です。",
             "old.xlsx: 0 worksheets put into the workbook, 2 failed"}},
        cut_case{"Folder",
                 {"to-xlsx", "-d", "out", "BIG.DAT", "BIG2.DAT"},
                 "out/BIG.XLSX",
                 {"out/BIG.XLSX: " + not_whole_ja, "out/BIG.XLSX: " + not_whole_en,
                  "out/BIG2.XLSX: " + not_whole_ja, "out/BIG2.XLSX: " + not_whole_en,
                  "0個のファイルを変換しました。失敗は2個です。", "0 files converted, 2 failed"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Every file-size limit from 1 KiB to past the largest temporary file, in
// steps of 1 KiB: each write of the writer's temporary files and of the
// workbook fails at some step. Each run ends with exit code 1 and the old
// workbook, or with 0 and the complete workbook of a run without a limit.
TEST(ToXlsxCutShort, AtEveryLimitTheOldOrTheCompleteWorkbook) {
  temp_dir dir;
  temp_dir scratch;
  std::string records;
  for (int row = 1; row <= 400; ++row)
    records += wb::string_record("A" + std::to_string(row), "text " + std::to_string(row)) +
               wb::numeric_record("B" + std::to_string(row), std::to_string(row * 7),
                                  std::to_string(row * 7));
  put(dir, "BIG.DAT", sheet_bytes(records));
  const batch_result whole =
      run_with_scratch(dir.path(), scratch.path(), {"to-xlsx", "BIG.DAT", "whole.xlsx"});
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  const std::string complete = read_bytes_of(dir.file("whole.xlsx"));
  int failed = 0;
  for (int kib = 1; kib <= 64; ++kib) {
    SCOPED_TRACE("ulimit -f " + std::to_string(kib));
    put(dir, "old.xlsx", "an older workbook");
    const batch_result r = run_in(
        dir.path(), {"/bin/bash", "-c",
                     "trap '' XFSZ; ulimit -f " + std::to_string(kib) + "; exec env TMPDIR='" +
                         scratch.path() + "' \"$BATCH\" to-xlsx BIG.DAT old.xlsx"});
    const std::string now = read_bytes_of(dir.file("old.xlsx"));
    if (r.exit_code == 0) {
      EXPECT_EQ(now, complete) << "exit code 0, and not the complete workbook";
      EXPECT_EQ(r.err, "");
    } else {
      ++failed;
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(now, "an older workbook");
      EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
      EXPECT_FALSE(contains(r.err, "[ERROR]")) << r.err;
    }
    EXPECT_EQ(hidden_names_in(dir.path()), "");
    EXPECT_EQ(names_in(scratch.path()), std::set<std::string>{});
    if (HasFailure()) return;
  }
  EXPECT_GT(failed, 0) << "no limit was low enough";
  EXPECT_LT(failed, 64) << "no limit was high enough";
}

}  // namespace
