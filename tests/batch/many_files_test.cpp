// calcconv-batch to-csv -d DIR WORKSHEET...: every worksheet in one call,
// each into DIR/STEM.CSV; failures one line each, a summary, the exit code;
// a progress line on a terminal only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/batch_run.h"
#include "support/output_fifo.h"
#include "support/process_state.h"
#include "support/temp_dir.h"
#include "support/tmux_terminal.h"
#include "support/worksheet_builder.h"

namespace wb = worksheet_builder;
using namespace std::string_literals;

namespace {

// Each test's worksheet: its records between a head and a tail of its own.
constexpr auto sheet = wb::with_records;

std::string good_sheet(const std::string& value) {
  return wb::bytes(sheet(wb::string_record("A1", value) + wb::numeric_record("B2", "1", "1")));
}
std::string good_csv(const std::string& value) { return value + "\r\n,1"; }

std::vector<std::string> with(std::vector<std::string> front,
                              const std::vector<std::string>& back) {
  front.insert(front.end(), back.begin(), back.end());
  return front;
}

// ---- a folder of worksheets ------------------------------------------------

// Good worksheets, damaged ones and files that are no worksheets, the good
// ones after the bad: every conversion starts from a clean state.
TEST(BatchManyFiles, ConvertsTheGoodOnesAndNamesEachFailure) {
  temp_dir dir;
  wb::worksheet cut = sheet(wb::string_record("A1", "cut"));
  cut.length = 5000;  // the file ends inside its data block
  std::string cut_bytes = wb::bytes(cut);
  struct input {
    std::string name;
    std::string bytes;
  };
  const input inputs[] = {
      {"NOTSHEET.DAT", "just some text\r\n"},
      {"JAN.DAT", good_sheet("jan")},
      {"EMPTY.DAT", ""},
      {"feb.dat", good_sheet("feb")},
      {"CUT.DAT", cut_bytes},
      {"REF.DAT",
       wb::bytes(sheet(wb::string_record("A1", "kept") + wb::string_record("ABC1", "x")))},
      {"MAR.DAT", good_sheet(wb::sjis("三月"))},
  };
  for (const input& i : inputs) write_bytes_to(dir.file(i.name), i.bytes);
  ASSERT_EQ(::mkdir(dir.file("SUB.DAT").c_str(), 0755), 0);

  batch_result r =
      run_batch(dir.path(), {"to-csv", "-d", "csv", "NOTSHEET.DAT", "JAN.DAT", "EMPTY.DAT",
                             "feb.dat", "MISSING.DAT", "CUT.DAT", "SUB.DAT", "REF.DAT", "MAR.DAT"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  const std::string format = "ミドリスコープのファイルの形式が誤りです。";
  EXPECT_EQ(lines_of(r.err), (std::vector<std::string>{
                                 "calcconv-batch: NOTSHEET.DAT: " + format,
                                 "calcconv-batch: EMPTY.DAT: " + format,
                                 "calcconv-batch: MISSING.DAT: ファイルが有りません。",
                                 "calcconv-batch: CUT.DAT: "
                                 "ミドリスコープのファイルが途中で終わっています。",
                                 "calcconv-batch: SUB.DAT: フォルダです。",
                                 "calcconv-batch: REF.DAT: "
                                 "列の範囲の読み取りに失敗しましたので  中止します",
                                 "calcconv-batch: 3個のファイルを変換しました。失敗は6個です。",
                             }));
  EXPECT_EQ(read_bytes_of(dir.file("csv/JAN.CSV")), good_csv("jan"));
  EXPECT_EQ(read_bytes_of(dir.file("csv/feb.csv")), good_csv("feb"));
  EXPECT_EQ(read_bytes_of(dir.file("csv/MAR.CSV")), good_csv(wb::sjis("三月")));
  EXPECT_EQ(read_bytes_of(dir.file("csv/REF.CSV")), "kept") << "the records before the stop";
  EXPECT_FALSE(file_exists(dir.file("csv/MISSING.CSV")));
  EXPECT_FALSE(file_exists(dir.file("csv/SUB.CSV")));
  for (const input& i : inputs) EXPECT_EQ(read_bytes_of(dir.file(i.name)), i.bytes) << i.name;
}

struct call_case {
  const char* label;
  std::vector<std::string> options;
  int exit_code;
  std::vector<std::string> err;
  std::string out;
};

// A failing case is reported by its name.
void PrintTo(const call_case& c, std::ostream* os) { *os << c.label; }

class BatchManyFilesCall : public testing::TestWithParam<call_case> {};

TEST_P(BatchManyFilesCall, GivesThisOutcome) {
  const call_case& c = GetParam();
  temp_dir dir;
  write_bytes_to(dir.file("A.DAT"), good_sheet("a"));
  write_bytes_to(dir.file("B.DAT"), good_sheet("b"));
  ASSERT_EQ(::mkdir(dir.file("two").c_str(), 0755), 0);
  write_bytes_to(dir.file("two/A.DAT"), good_sheet("other a"));
  write_bytes_to(dir.file("A FILE"), "x");
  write_bytes_to(dir.file("SELF.CSV"), good_sheet("self"));
  // A wrong call's lines are in English here; the others in Japanese.
  batch_result r = run_batch(dir.path(), with({"to-csv"}, c.options),
                             c.exit_code == 2 ? english_locale : utf8_locale);
  EXPECT_EQ(r.exit_code, c.exit_code);
  EXPECT_EQ(lines_of(r.err), c.err);
  EXPECT_EQ(r.out, c.out);
  // The inputs as they were.
  EXPECT_EQ(read_bytes_of(dir.file("A.DAT")), good_sheet("a"));
  EXPECT_EQ(read_bytes_of(dir.file("A FILE")), "x");
  EXPECT_EQ(read_bytes_of(dir.file("SELF.CSV")), good_sheet("self"));
}

// The lines of a wrong call: what is wrong, then the usage.
std::vector<std::string> wrong_call(const std::string& first_line) {
  return {first_line,
          "Usage: calcconv-batch [OPTION]... to-csv WORKSHEET CSVFILE",
          "  or:  calcconv-batch [OPTION]... to-csv -d DIR WORKSHEET...",
          "  or:  calcconv-batch [OPTION]... to-sheet CSVFILE WORKSHEET [--backup FILE]",
          "  or:  calcconv-batch [OPTION]... to-sheet --check CSVFILE WORKSHEET",
          "  or:  calcconv-batch [OPTION]... to-xlsx WORKSHEET XLSXFILE",
          "  or:  calcconv-batch [OPTION]... to-xlsx -d DIR WORKSHEET...",
          "  or:  calcconv-batch [OPTION]... to-xlsx --book XLSXFILE WORKSHEET...",
          "  or:  calcconv-batch [OPTION]... info [--tsv | --json] FILE...",
          "Try 'calcconv-batch --help' for more information."};
}

const call_case call_cases[] = {
    {"AllConvertedGivesZero",
     {"-d", "out", "A.DAT", "B.DAT"},
     0,
     {"calcconv-batch: 2個のファイルを変換しました。失敗は0個です。"},
     ""},
    {"OneFileGivesNoSummary", {"-d", "out", "A.DAT"}, 0, {}, ""},
    {"OneFailingFileGivesOneLine",
     {"-d", "out", "NONE.DAT"},
     1,
     {"calcconv-batch: NONE.DAT: ファイルが有りません。"},
     ""},
    {"TheSameStemTwiceIsNotWrittenTwice",
     {"-d", "out", "A.DAT", "two/A.DAT", "B.DAT"},
     1,
     {"calcconv-batch: two/A.DAT: "
      "出力ファイルの名前が前のファイルと同じになるので変換しません。",
      "calcconv-batch: 2個のファイルを変換しました。失敗は1個です。"},
     ""},
    {"AFolderThatIsAFile",
     {"-d", "A FILE", "A.DAT", "B.DAT"},
     1,
     {"calcconv-batch: A FILE: フォルダではありません。"},
     ""},
    {"AFolderUnderAFile",
     {"-d", "A FILE/out", "A.DAT"},
     1,
     {"calcconv-batch: A FILE/out: パス名が誤りです。"},
     ""},
    {"AnInputThatWouldBeItsOwnOutput",
     {"-d", ".", "SELF.CSV"},
     1,
     {"calcconv-batch: ./SELF.CSV: 出力ファイルとミドリスコープのファイルが同じです。"},
     ""},
    {"VerboseShowsEachFilesValues",
     {"--verbose", "-dout", "A.DAT", "B.DAT"},
     0,
     {"calcconv-batch: 2個のファイルを変換しました。失敗は0個です。"},
     "a \n , 1 \nb \n , 1 \n"},
    {"DashIsNoFileForAFolder",
     {"-d", "out", "A.DAT", "-"},
     2,
     wrong_call("calcconv-batch: '-' names no file to convert into a folder"),
     ""},
    {"TheFolderIsForToCsv",
     {"-d", "out"},
     2,
     wrong_call("calcconv-batch: missing file operand after 'to-csv'"),
     ""},
};

INSTANTIATE_TEST_SUITE_P(Table, BatchManyFilesCall, testing::ValuesIn(call_cases),
                         [](const testing::TestParamInfo<call_case>& info) {
                           return std::string(info.param.label);
                         });

// More files than one group of outputs takes (they are put in place many at
// a time): every output in place and complete, each failure on its line in
// the order of the inputs, and an output that existed replaced.
TEST(BatchManyFiles, PutsEveryOutputInPlaceAcrossGroups) {
  temp_dir dir;
  constexpr int count = 150;
  std::vector<std::string> arguments = {"to-csv", "-d", "out"};
  for (int i = 0; i < count; ++i) {
    const std::string name = "S" + std::to_string(1000 + i) + ".DAT";
    const bool bad = i == 10 || i == 100;
    write_bytes_to(dir.file(name), bad ? "no worksheet" : good_sheet("v" + std::to_string(i)));
    arguments.push_back(name);
  }
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
  write_bytes_to(dir.file("out/S1070.CSV"), "older");
  batch_result r = run_batch(dir.path(), arguments);
  EXPECT_EQ(r.exit_code, 1);
  const std::string format = "ミドリスコープのファイルの形式が誤りです。";
  EXPECT_EQ(lines_of(r.err), (std::vector<std::string>{
                                 "calcconv-batch: S1010.DAT: " + format,
                                 "calcconv-batch: S1100.DAT: " + format,
                                 "calcconv-batch: 148個のファイルを変換しました。失敗は2個です。",
                             }));
  for (int i = 0; i < count; ++i) {
    const std::string output = dir.file("out/S" + std::to_string(1000 + i) + ".CSV");
    if (i == 10 || i == 100) {
      EXPECT_FALSE(file_exists(output)) << output;
    } else {
      EXPECT_EQ(read_bytes_of(output), good_csv("v" + std::to_string(i))) << output;
    }
  }
  EXPECT_EQ(hidden_names_in(dir.file("out")), "");
}

TEST(BatchManyFiles, MakesTheFolderAndTheFoldersAboveIt) {
  temp_dir dir;
  write_bytes_to(dir.file("A.DAT"), good_sheet("a"));
  batch_result r = run_batch(dir.path(), {"to-csv", "-d", "out/2024/csv", "A.DAT"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_bytes_of(dir.file("out/2024/csv/A.CSV")), good_csv("a"));

  // A backslash is a byte of a Linux name, no folder separator.
  r = run_batch(dir.path(), {"to-csv", "-d", "back\\slash", "A.DAT"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_bytes_of(dir.file("back\\slash/A.CSV")), good_csv("a"));
  EXPECT_FALSE(file_exists(dir.file("back"))) << "no folder made of the name's first part";
}

// ---- the progress line -------------------------------------------------------

// Worksheets that take a while: full data blocks, enough of them for well
// over half a second.
void put_full_sheets(const temp_dir& dir, int count, const std::string& folder = "in") {
  write_bytes_to(dir.file("FULL.DAT"), wb::bytes(sheet(wb::full_records())));
  ASSERT_EQ(::mkdir(dir.file(folder).c_str(), 0755), 0);
  for (int i = 0; i < count; ++i) {
    const std::string name = dir.file(folder + "/S" + std::to_string(1000 + i) + ".DAT");
    ASSERT_EQ(::symlink(dir.file("FULL.DAT").c_str(), name.c_str()), 0);
  }
}

constexpr int slow_file_count = 400;

// to-csv -d of the slow files in the terminal, until its progress line
// shows. Its standard output, the --verbose echo of the values, goes into a
// pipe that the test reads at its own pace: the program waits for room in
// it, asleep, for as long as the test lets it. It is held there past half a
// second of its run, then let on a little at a time, held again each time,
// until the line is on the screen; it is held there then, with the line
// shown. `folder` is the worksheets' folder as the shell takes it, `shown`
// the same as the line shows it. The program's process id in *program.
bool start_with_progress_line(tmux_terminal& term, const temp_dir& dir, output_fifo& echo,
                              int* program, const std::string& folder = "in",
                              const std::string& shown = "in") {
  term.start(dir.path(), "'" + std::string(CALCCONV_BATCH_BINARY) + "' to-csv --verbose -d out " +
                             folder + "/*.DAT > '" + echo.path() + "'");
  *program = term.program_pid();
  if (*program <= 0 || !wait_until_polling_without_limit(*program)) return false;
  // The line shows once half a second of the run has passed: the first
  // files go by without it, and the loop lets the run on until it is drawn.
  const auto line_shown = [&] {
    const std::string row = term.row(term.cursor().row);
    return row.rfind("calcconv-batch: ", 0) == 0 &&
           row.find(" of 400: " + shown + "/S1") != std::string::npos;
  };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < give_up) {
    // The line is drawn before the program waits, and stays while it
    // waits: a busy tmux may take a while to show it, but once drawn it
    // is there until the program goes on.
    if (term.wait_until(line_shown, std::chrono::seconds(2))) return true;
    echo.take(16384);
    if (!wait_until_polling_without_limit(*program)) return false;
  }
  return false;
}

TEST(BatchProgress, IsDrawnInPlaceOnATerminalAndRemovedAtTheEnd) {
  temp_dir dir;
  put_full_sheets(dir, slow_file_count);
  // One failure on the way.
  ASSERT_EQ(::unlink(dir.file("in/S1200.DAT").c_str()), 0);
  write_bytes_to(dir.file("in/S1200.DAT"), "no worksheet");
  tmux_terminal term(80, 10);
  output_fifo echo(dir.file("echo"));
  int program = 0;
  ASSERT_TRUE(start_with_progress_line(term, dir, echo, &program))
      << "no progress line: " << testing::PrintToString(term.screen());
  echo.drain();
  ASSERT_EQ(term.wait_exit(std::chrono::seconds(120)), 1);
  const std::vector<std::string> rows = term.screen();
  ASSERT_GE(rows.size(), 3u);
  // The terminal's locale is C.UTF-8: the messages are in English.
  EXPECT_EQ(rows[0], "calcconv-batch: in/S1200.DAT: not a worksheet (its format is wrong)");
  EXPECT_EQ(rows[1], "calcconv-batch: 399 files converted, 1 failed");
  for (std::size_t i = 2; i < rows.size(); ++i) EXPECT_EQ(rows[i], "") << "row " << i + 1;
  EXPECT_EQ(term.cursor().row, 3);
}

// Stopped with Ctrl-C in the middle: the line goes all the same.
TEST(BatchProgress, IsRemovedWhenTheRunIsStopped) {
  temp_dir dir;
  put_full_sheets(dir, slow_file_count);
  tmux_terminal term(80, 10);
  output_fifo echo(dir.file("echo"));
  int program = 0;
  ASSERT_TRUE(start_with_progress_line(term, dir, echo, &program))
      << "no progress line: " << testing::PrintToString(term.screen());
  ::kill(program, SIGINT);
  echo.drain();
  ASSERT_EQ(term.wait_exit(std::chrono::seconds(60)), 1);
  for (const std::string& row : term.screen())
    EXPECT_EQ(row.find(" of 400"), std::string::npos) << "left on the screen: " << row;
}

// Nothing in a name acts on the terminal: a control byte shows as its
// picture, a C1 control in UTF-8 (here CSI) as "?".
TEST(BatchProgress, ShowsControlsInNamesAsOnTheMessageLines) {
  temp_dir dir;
  put_full_sheets(dir, slow_file_count,
                  "in\x1b\xC2\x9B"
                  "2J");
  tmux_terminal term(80, 10);
  output_fifo echo(dir.file("echo"));
  int program = 0;
  ASSERT_TRUE(start_with_progress_line(term, dir, echo, &program,
                                       "\"$(printf 'in\\033\\302\\2332J')\"", "in␛?2J"))
      << "no progress line: " << testing::PrintToString(term.screen());
  echo.drain();
  ASSERT_EQ(term.wait_exit(std::chrono::seconds(120)), 0);
  const std::vector<std::string> rows = term.screen();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0], "calcconv-batch: 400 files converted, 0 failed");
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i], "") << "row " << i + 1;
}

TEST(BatchProgress, IsNeverWrittenIntoAPipeOrFile) {
  temp_dir dir;
  put_full_sheets(dir, slow_file_count);
  batch_result r =
      run_in(dir.path(), {"/bin/sh", "-c", "\"$BATCH\" to-csv -d out in/*.DAT 2>&1 | cat"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "calcconv-batch: 400個のファイルを変換しました。失敗は0個です。\n");
  r = run_in(dir.path(), {"/bin/sh", "-c", "\"$BATCH\" to-csv -d out in/*.DAT"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "calcconv-batch: 400個のファイルを変換しました。失敗は0個です。\n");
}

// A termination signal in the middle of a long run: exit code 1, and each
// output either not made or complete (those finished before the signal are
// put in place, the one in progress is dropped); nothing left behind.
TEST(BatchManyFiles, ATerminationSignalLeavesOnlyCompleteOutputs) {
  temp_dir dir;
  put_full_sheets(dir, slow_file_count);
  const batch_result full = run_batch(dir.path(), {"to-csv", "FULL.DAT", "FULL.CSV"});
  ASSERT_EQ(full.exit_code, 0);
  const std::string csv = read_bytes_of(dir.file("FULL.CSV"));
  // The signal once the first group is in place, while the process is
  // held (so that it cannot end meanwhile).
  batch_result r = run_in(dir.path(), {"/bin/sh", "-c",
                                       "\"$BATCH\" to-csv -d out in/*.DAT & p=$!; "
                                       "while [ ! -e out/S1000.CSV ]; do :; done; "
                                       "kill -STOP $p; kill -TERM $p; kill -CONT $p; wait $p"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  int made = 0;
  for (int i = 0; i < slow_file_count; ++i) {
    const std::string output = dir.file("out/S" + std::to_string(1000 + i) + ".CSV");
    if (!file_exists(output)) continue;
    ++made;
    EXPECT_EQ(read_bytes_of(output), csv) << output;
  }
  EXPECT_LT(made, slow_file_count) << "the signal came before the end";
  EXPECT_GT(made, 1) << "the files finished before it are in place";
  EXPECT_EQ(hidden_names_in(dir.file("out")), "");
}

}  // namespace
