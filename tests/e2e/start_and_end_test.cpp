// How calcconv starts and ends as a Linux program: its arguments, the
// terminals it refuses, the locale it speaks, and where the shell's prompt
// goes after it, with the real program (in tmux where a terminal counts).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "app/texts.h"
#include "support/batch_run.h"
#include "support/temp_dir.h"
#include "support/texts.h"
#include "support/tmux_terminal.h"
#include "support/worksheet_builder.h"

namespace wb = worksheet_builder;

namespace {

// calcconv with these arguments, without a terminal (a session of its own,
// input from /dev/null), in `folder`, with a terminal type it would take.
batch_result run_without_terminal(const std::string& folder, const std::vector<std::string>& args) {
  // env sets TERM and then runs the program in its own place, so the exit code in the result is
  // calcconv's. The arguments go in as separate words, with no shell to split or expand them.
  std::vector<std::string> command = {"/usr/bin/env", "TERM=xterm", CALCCONV_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  return run_in(folder, command, english_locale);
}

// Serves both outcomes: the second line of standard error after a wrong call, and the first line
// of the help. It must stay above help_start, which is built from it when the file's constants are
// initialised in order.
const std::string usage_line = "Usage: calcconv [--help | --version]";

struct argument_case {
  const char* name;
  std::vector<std::string> arguments;
  int exit_code;
  std::string out;        // the whole standard output, or its first line (help)
  std::string first_err;  // the first line of standard error for a wrong call
};

// GoogleTest finds this overload through the argument's type and prints the case's name; without
// it a failure would show the raw bytes of the struct.
void PrintTo(const argument_case& c, std::ostream* os) { *os << c.name; }

class Arguments : public ::testing::TestWithParam<argument_case> {};

TEST_P(Arguments, AreAnsweredWithoutTheMenu) {
  const argument_case& c = GetParam();
  temp_dir dir;
  const batch_result r = run_without_terminal(dir.path(), c.arguments);
  EXPECT_EQ(r.exit_code, c.exit_code);
  // The expected exit code picks the checks. A successful call keeps standard error empty and is
  // compared only over the length of c.out, so the help passes on its usage line alone.
  if (c.exit_code == 0) {
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
  } else {
    EXPECT_EQ(r.out, "");
    // The whole of standard error is compared, so a wrong call gives exactly three lines: the
    // reason, the usage and the hint.
    EXPECT_EQ(r.err, c.first_err + "\n" + usage_line + "\n" +
                         "Try 'calcconv --help' for more information.\n");
  }
  // -A also lists names that start with a dot, so a hidden temporary file left behind would fail
  // this too.
  EXPECT_EQ(run_command({"ls", "-A", dir.path()}), "") << "no file was made";
}

const std::string version_line = "calcconv 1.00\n";
const std::string help_start = usage_line + "\n";

// The lambda turns each case's name into the last part of the test name, so names must be unique
// and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Arguments,
    ::testing::Values(
        argument_case{"Help", {"--help"}, 0, help_start, ""},
        argument_case{"HelpAbbreviated", {"--he"}, 0, help_start, ""},
        argument_case{"Version", {"--version"}, 0, version_line, ""},
        argument_case{
            "VersionBeforeFileNames", {"--version", "SAMPLE.DAT", "OUT.CSV"}, 0, version_line, ""},
        argument_case{"ShortOption", {"-x"}, 2, "", "calcconv: invalid option -- 'x'"},
        argument_case{"FileName", {"FILE"}, 2, "", "calcconv: extra operand 'FILE'"},
        argument_case{
            "UnknownOption", {"--verbose"}, 2, "", "calcconv: unrecognized option '--verbose'"},
        argument_case{"HelpWithAValue",
                      {"--help=all"},
                      2,
                      "",
                      "calcconv: option '--help' doesn't allow an argument"},
        argument_case{"OptionAfterTheEndOfOptions",
                      {"--", "--help"},
                      2,
                      "",
                      "calcconv: extra operand '--help'"},
        argument_case{
            "WrongCallBeforeHelp", {"FILE", "--help"}, 2, "", "calcconv: extra operand 'FILE'"},
        // Nothing in an argument acts on the terminal: control bytes are
        // shown as their pictures, a C1 control in UTF-8 as "?".
        argument_case{"ControlBytesInAnOperand",
                      {"X\x1b]52;c;eA==\x07Y"},
                      2,
                      "",
                      "calcconv: extra operand 'X␛]52;c;eA==␇Y'"},
        argument_case{"ControlBytesInAnOption",
                      {"--\x1b[2J\x7f"},
                      2,
                      "",
                      "calcconv: unrecognized option '--␛[2J␡'"},
        argument_case{
            "ControlByteAsAShortOption", {"-\x1b"}, 2, "", "calcconv: invalid option -- '␛'"},
        argument_case{"LineEndInAnOperand", {"A\nB"}, 2, "", "calcconv: extra operand 'A␊B'"},
        argument_case{"Utf8C1ControlsInAnOperand",
                      {"X\xC2\x9B"
                       "2J\xC2\x9D"
                       "52;c;eA==\xC2\x9CY"},
                      2,
                      "",
                      "calcconv: extra operand 'X?2J?52;c;eA==?Y'"},
        argument_case{"JapaneseInAnOperandIsKept",
                      {"売上.DAT"},
                      2,
                      "",
                      "calcconv: extra operand '売上.DAT'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Version, IsTheOneTheTitleShows) {
  temp_dir dir;
  const std::string out = run_without_terminal(dir.path(), {"--version"}).out;
  // Stops the test before the substr below, which throws if the output is shorter than the nine
  // characters it skips.
  ASSERT_TRUE(starts_with(out, "calcconv ")) << out;
  // Drops the nine characters of "calcconv " and the final line end: "calcconv 1.00\n" has 14
  // bytes, so 4 are taken from offset 9, giving "1.00".
  const std::string version = out.substr(9, out.size() - 10);
  // The spaces on both sides make the number match as a whole word; "1.0" would not pass for a
  // title that shows "1.00".
  EXPECT_TRUE(contains(str(msg::version), " " + version + " ")) << version;
}

TEST(Help, NamesTheKeysOfTheMenuAndTheWorkingCopy) {
  temp_dir dir;
  const std::string out = run_without_terminal(dir.path(), {"--help"}).out;
  for (const char* word : {"ESC", "Return", "working.bak", "calcconv-batch", "80", "20"})
    EXPECT_TRUE(contains(out, word)) << word;
}

// ---- in a terminal ----

const std::string menu_text = "ＣＳＶ形式";

// The program, then the shell writes MARK on its own: where MARK lands is
// where the shell's prompt would start.
std::string then_mark() { return std::string(CALCCONV_BINARY) + "; s=$?; echo MARK; (exit $s)"; }

// Answers the menu and the two questions after it. Mode 1 is taken with Enter alone, mode 2 needs
// one Down first. A failed ASSERT here returns only from this function, so the caller has to check
// for fatal failures itself.
void choose(tmux_terminal& term, int mode, const std::string& first, const std::string& second) {
  ASSERT_TRUE(term.wait_for_text(menu_text));
  if (mode == 2) term.keys({"Down"});
  term.keys({"Enter"});
  // Row 18 is empty while the menu waits, so text on it shows that the first question is there.
  // The same wait on row 19 keeps the second answer from being typed too early.
  ASSERT_TRUE(term.wait_until([&] { return !term.row(18).empty(); }));
  term.type(first);
  term.keys({"Enter"});
  ASSERT_TRUE(term.wait_until([&] { return !term.row(19).empty(); }));
  term.type(second);
  term.keys({"Enter"});
}

// prepare fills the folder before the program starts; drive presses the keys once the menu is on
// the screen.
struct ending_case {
  const char* name;
  std::function<void(const temp_dir&)> prepare;
  std::function<void(tmux_terminal&)> drive;
  int exit_code;
  std::string line_above;  // the last line the program drew
};

void PrintTo(const ending_case& c, std::ostream* os) { *os << c.name; }

class ProgramEnd : public ::testing::TestWithParam<ending_case> {};

TEST_P(ProgramEnd, LeavesTheShellAFreshLineBelowEverythingDrawn) {
  const ending_case& c = GetParam();
  temp_dir dir;
  c.prepare(dir);
  tmux_terminal term;
  term.start(dir.path(), then_mark());
  ASSERT_TRUE(term.wait_for_text(menu_text));
  // Taken before any key is pressed, because it is the reference for the row-by-row comparison at
  // the end.
  const std::vector<std::string> menu = term.screen();
  // Ends the test if choose stopped early; otherwise it would go on to wait for the exit of a
  // program still at a question.
  ASSERT_NO_FATAL_FAILURE(c.drive(term));
  // then_mark saves the program's status before echo replaces it and exits with it again, so this
  // is calcconv's own exit code.
  ASSERT_EQ(term.wait_exit(), c.exit_code);
  ASSERT_TRUE(term.wait_for_text("MARK"));
  const std::vector<std::string> rows = term.screen();
  std::size_t mark = 0;
  while (mark < rows.size() && rows[mark].find("MARK") == std::string::npos) ++mark;
  // The search stops at rows.size() when no row holds MARK, so this must come before rows[mark] is
  // read.
  ASSERT_LT(mark, rows.size());
  EXPECT_EQ(rows[mark], "MARK") << "MARK starts at the first column, alone on its line";
  // mark is unsigned: at 0, mark - 1 would wrap round to a huge index.
  ASSERT_GT(mark, 0u);
  EXPECT_EQ(rows[mark - 1], c.line_above);
  // mark counts from 0 and the cursor's row from 1, and echo ends its line. With MARK at index 17,
  // which is row 18, the cursor waits on row 19.
  EXPECT_EQ(term.cursor().row, static_cast<int>(mark) + 2);
  EXPECT_EQ(term.cursor().column, 1);
  // Only the ESC case expects the menu's own last line, index 16 here and row(17) elsewhere, above
  // MARK. The other endings draw below the menu or stop with 1.
  if (c.exit_code == 0 && c.line_above == menu[16]) {
    // ESC at the menu: every line of the menu as it was.
    for (std::size_t i = 0; i < mark; ++i) EXPECT_EQ(rows[i], menu[i]) << "row " << i + 1;
  }
}

void nothing(const temp_dir&) {}

// Gives both modes their input: SHEET.DAT with two cells for mode 1, DATA.CSV for mode 2. In the
// mode 2 case SHEET.DAT is also the output name, so that file already exists when the program is
// given it.
void two_cells(const temp_dir& dir) {
  wb::worksheet w;
  w.records = wb::string_record("A1", "x") + wb::string_record("B1", "y");
  wb::write_worksheet(dir.file("SHEET.DAT"), w);
  write_bytes_to(dir.file("DATA.CSV"), "p,q\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    WaysOut, ProgramEnd,
    ::testing::Values(
        ending_case{"EscAtTheMenu", nothing, [](tmux_terminal& t) { t.keys({"Escape"}); }, 0,
                    "  上下キーで選択し、リターンを押して下さい ／ 終了は ESC"},
        ending_case{"ModeOneFinished", two_cells,
                    [](tmux_terminal& t) { choose(t, 1, "SHEET.DAT", "OUT.CSV"); }, 0, "x  , y"},
        ending_case{"ModeTwoFinished", two_cells,
                    [](tmux_terminal& t) { choose(t, 2, "DATA.CSV", "SHEET.DAT"); }, 0, "おわり"},
        ending_case{"FatalStop", nothing,
                    [](tmux_terminal& t) { choose(t, 1, "NONE.DAT", "OUT.CSV"); }, 1,
                    "ファイルが有りません。"}),
    [](const auto& info) { return std::string(info.param.name); });

// A line of single-column characters as a terminal of `columns` shows it:
// rows of `columns` characters, trailing blanks cut.
std::vector<std::string> wrapped(const std::string& utf8, int columns) {
  // Starts with one row, so an empty text gives one empty row rather than none.
  std::vector<std::string> rows(1);
  int column = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    // n is the length of one character in bytes: following bytes of the form 10xxxxxx belong to
    // it. The "×" of the size messages takes two bytes but one column.
    std::size_t n = 1;
    while (i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80) ++n;
    // A new row is opened only when another character needs it, so a text of exactly `columns`
    // characters leaves no empty row behind. The message for 60×20 has 62 characters: the first
    // row ends in "60×" and the second is "20".
    if (column == columns) {
      rows.emplace_back();
      column = 0;
    }
    rows.back() += utf8.substr(i, n);
    ++column;
    i += n;
  }
  // Blanks are cut after the wrapping, since a space at the end of a row still takes up its
  // column.
  for (std::string& row : rows)
    while (!row.empty() && row.back() == ' ') row.pop_back();
  return rows;
}

struct refusal_case {
  const char* name;
  int columns;
  int rows;
  std::string program;  // how the program is started
  std::string message;
};

void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.name; }

class TerminalRefused : public ::testing::TestWithParam<refusal_case> {};

TEST_P(TerminalRefused, WithTheReasonAndNothingDrawn) {
  const refusal_case& c = GetParam();
  temp_dir dir;
  tmux_terminal term(c.columns, c.rows);
  term.start(dir.path(), c.program);
  ASSERT_EQ(term.wait_exit(), 1);
  // The message alone, as the terminal wraps it, and nothing drawn.
  std::vector<std::string> expected = wrapped(c.message, c.columns);
  // Fills the list with empty rows up to the terminal's height, so comparing it with the whole
  // screen also proves that every row below the message is blank.
  expected.resize(static_cast<std::size_t>(c.rows));
  EXPECT_EQ(term.screen(), expected);
  // A refused start must leave the terminal's modes as it found them, or the shell would inherit
  // the change.
  EXPECT_EQ(term.modes_before(), term.modes_after());
  EXPECT_TRUE(term.cursor().visible);
  EXPECT_EQ(term.cursor().column, 1);
  EXPECT_EQ(run_command({"ls", "-A", dir.path()}), "") << "no file was made";
}

// A std::string, so that the cases below can join it to literals such as "env TERM=dumb " with +.
const std::string bin = CALCCONV_BINARY;
const std::string needs_sequences =
    "calcconv needs a terminal that understands cursor and colour sequences; ";

// The first two cases each fall short in one dimension only. The TERM cases use 80×25, which is
// large enough, so the size cannot be the reason for the refusal.
INSTANTIATE_TEST_SUITE_P(
    Start, TerminalRefused,
    ::testing::Values(
        refusal_case{"Narrow", 60, 20, bin,
                     "calcconv needs a terminal of at least 80×20; this one is 60×20"},
        refusal_case{"Low", 80, 15, bin,
                     "calcconv needs a terminal of at least 80×20; this one is 80×15"},
        refusal_case{"Dumb", 80, 25, "env TERM=dumb " + bin,
                     needs_sequences + "this one is TERM=dumb"},
        refusal_case{"TermUnset", 80, 25, "env -u TERM " + bin,
                     needs_sequences + "TERM is not set"}),
    [](const auto& info) { return std::string(info.param.name); });

// A Shift-JIS locale that this machine does not have: the terminal is taken
// for UTF-8, and the menu is readable.
TEST(Locale, ShiftJisNameWithoutTheLocaleGivesAReadableMenu) {
  temp_dir dir;
  // Stays empty: LOCPATH points the C library here for its locales, so ja_JP.SJIS cannot be loaded
  // even on a machine that has it installed.
  temp_dir no_locales;
  tmux_terminal term;
  term.start(dir.path(), "env LOCPATH=" + no_locales.path() + " " + bin, "ja_JP.SJIS");
  ASSERT_TRUE(term.wait_for_text(menu_text));
  EXPECT_EQ(term.row(3), "     newミドリスコープ カルク コンバータ         1.00       by  Pavo's");
  EXPECT_EQ(term.row(17), "  上下キーで選択し、リターンを押して下さい ／ 終了は ESC");
  // Leaving with ESC and status 0 shows that the program also takes keys and ends normally under
  // this locale name.
  term.keys({"Escape"});
  EXPECT_EQ(term.wait_exit(), 0);
}

}  // namespace
