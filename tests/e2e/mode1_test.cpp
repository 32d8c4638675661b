// Mode 1 from the menu to the CSV file, in a real terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"
#include "support/tmux_terminal.h"
#include "support/worksheet_builder.h"

namespace {

const std::string source_dir = CALCCONV_SOURCE_DIR;
const std::string worksheet_prompt = "ミドリスコープのファイル名は？";
const std::string output_prompt = "出力ファイル名は  ？";

// A file of examples/.
std::string example(const std::string& name) {
  return read_bytes_of(source_dir + "/examples/" + name);
}

// The program started in `folder`, mode 1 chosen: at the first prompt.
void choose_mode_one(tmux_terminal& term, const std::string& folder) {
  term.start(folder);
  ASSERT_TRUE(term.wait_for_text("ＣＳＶ形式"));
  term.keys({"Enter"});
  ASSERT_TRUE(term.wait_for_text(worksheet_prompt));
}

// The program started in `folder`: mode 1 chosen and the two prompts
// answered.
void convert_in(tmux_terminal& term, const std::string& folder, const std::string& worksheet,
                const std::string& output) {
  ASSERT_NO_FATAL_FAILURE(choose_mode_one(term, folder));
  term.type(worksheet);
  term.keys({"Enter"});
  ASSERT_TRUE(term.wait_for_text(output_prompt));
  term.type(output);
  term.keys({"Enter"});
}

class ModeOne : public ::testing::Test {
 protected:
  // Chooses mode 1 and answers the two prompts.
  void convert(const std::string& worksheet, const std::string& output) {
    convert_in(term, dir.path(), worksheet, output);
  }
  temp_dir dir;
  tmux_terminal term;
};

TEST_F(ModeOne, ConvertsTheSampleWorksheet) {
  write_bytes_to(dir.file("SAMPLE.DAT"), example("SAMPLE.DAT"));
  convert("SAMPLE.DAT", "OUT.CSV");
  ASSERT_EQ(term.wait_exit(), 0);
  EXPECT_EQ(read_bytes_of(dir.file("OUT.CSV")), example("SAMPLE.CSV"));
  // The echo: values followed by a space, " , " for every comma. Its long
  // last line wraps at column 80; the line end after it at the end of the
  // run scrolls the screen by one more row, and the prompt starts at the
  // start of the last row.
  auto rows = term.screen();
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows[14], "ミドリスコープのファイル名と出力ファイル名を入力して下さい");
  EXPECT_EQ(rows[15], worksheet_prompt + "SAMPLE.DAT");
  EXPECT_EQ(rows[16], "出力ファイル名は  ？          OUT.CSV");
  EXPECT_EQ(rows[17], "2024年度 果物の売上");
  EXPECT_EQ(rows[18], "品名  , 数量  , 単価  , 日付");
  EXPECT_EQ(rows[19], "りんご  , 120  , 98.50  , 2024/04/01");
  EXPECT_EQ(rows[21], "");
  EXPECT_EQ(rows[22].rfind("合計  , 195  ,  , ", 0), 0u) << rows[22];
  EXPECT_EQ(rows[24], "");
  EXPECT_EQ(term.cursor().row, 25);
  EXPECT_EQ(term.cursor().column, 1);
  EXPECT_EQ(term.modes_before(), term.modes_after());
  EXPECT_TRUE(term.cursor().visible);
}

TEST_F(ModeOne, JapaneseFileNames) {
  write_bytes_to(dir.file("表.DAT"), example("SAMPLE.DAT"));
  convert("表.DAT", "ソフト.CSV");
  ASSERT_EQ(term.wait_exit(), 0);
  EXPECT_EQ(read_bytes_of(dir.file("ソフト.CSV")), example("SAMPLE.CSV"));
}

TEST_F(ModeOne, LowerCaseNameFindsTheFile) {
  write_bytes_to(dir.file("SAMPLE.DAT"), example("SAMPLE.DAT"));
  convert("sample.dat", "out.csv");
  ASSERT_EQ(term.wait_exit(), 0);
  EXPECT_EQ(read_bytes_of(dir.file("out.csv")), example("SAMPLE.CSV"));
}

TEST_F(ModeOne, MissingWorksheetIsReported) {
  convert("NOFILE.DAT", "OUT.CSV");
  ASSERT_EQ(term.wait_exit(), 1);
  EXPECT_EQ(term.row(20), "ファイルが有りません。");
  EXPECT_FALSE(file_exists(dir.file("OUT.CSV"))) << "nothing is created";
  EXPECT_EQ(term.modes_before(), term.modes_after());
}

TEST_F(ModeOne, OutputInAMissingFolderStopsWithTheNotice) {
  write_bytes_to(dir.file("SAMPLE.DAT"), example("SAMPLE.DAT"));
  convert("SAMPLE.DAT", "NODIR\\OUT.CSV");
  ASSERT_EQ(term.wait_exit(), 1);
  EXPECT_EQ(term.row(20), "パス名が誤りです。");
  EXPECT_EQ(term.row(21), "オープン中のファイルをクローズします。");
}

// The CSV file typed where the worksheet belongs, and the worksheet as the
// output (what a user who meant mode 2 types): the worksheet stays whole.
TEST_F(ModeOne, SwappedNamesLeaveBothFilesAsTheyWere) {
  const std::string sheet = example("SAMPLE.DAT");
  const std::string csv = example("SAMPLE.CSV");
  write_bytes_to(dir.file("SAMPLE.DAT"), sheet);
  write_bytes_to(dir.file("SAMPLE.CSV"), csv);
  convert("SAMPLE.CSV", "SAMPLE.DAT");
  ASSERT_EQ(term.wait_exit(), 1);
  EXPECT_EQ(term.row(20), "ミドリスコープのファイルの形式が誤りです。");
  EXPECT_EQ(term.row(21), "オープン中のファイルをクローズします。");
  EXPECT_EQ(read_bytes_of(dir.file("SAMPLE.DAT")), sheet);
  EXPECT_EQ(read_bytes_of(dir.file("SAMPLE.CSV")), csv);
  EXPECT_EQ(hidden_names_in(dir.path()), "");
}

// A drive letter passes the name check, but there are no drives: the name
// is refused as DOS refuses a drive it does not have, even where the file
// is in the current folder.
TEST_F(ModeOne, DriveLetterIsAWrongPathName) {
  write_bytes_to(dir.file("SAMPLE.DAT"), example("SAMPLE.DAT"));
  convert("A:SAMPLE.DAT", "OUT.CSV");
  ASSERT_EQ(term.wait_exit(), 1);
  EXPECT_EQ(term.row(20), "パス名が誤りです。");
  EXPECT_FALSE(file_exists(dir.file("OUT.CSV"))) << "nothing is created";
}

// The worksheet is only read: a read-only one (copied from a CD) will do.
TEST_F(ModeOne, ReadsAReadOnlyWorksheet) {
  write_bytes_to(dir.file("SAMPLE.DAT"), example("SAMPLE.DAT"));
  ASSERT_EQ(::chmod(dir.file("SAMPLE.DAT").c_str(), 0444), 0);
  convert("SAMPLE.DAT", "OUT.CSV");
  ASSERT_EQ(term.wait_exit(), 0);
  EXPECT_EQ(read_bytes_of(dir.file("OUT.CSV")), example("SAMPLE.CSV"));
}

// The CSV file of a read-only worksheet is its owner's to write: it is not
// read-only itself (the owner's write bit is not the worksheet's), so the
// same conversion runs again over it. Readable by no more than the
// worksheet is.
TEST_F(ModeOne, AReadOnlyWorksheetGivesACsvFileItsOwnerMayWrite) {
  const std::string csv = example("SAMPLE.CSV");
  write_bytes_to(dir.file("SAMPLE.DAT"), example("SAMPLE.DAT"));
  ASSERT_EQ(::chmod(dir.file("SAMPLE.DAT").c_str(), 0440), 0);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  convert("SAMPLE.DAT", "OUT.CSV");
  ASSERT_EQ(term.wait_exit(), 0);
  ASSERT_EQ(read_bytes_of(dir.file("OUT.CSV")), csv);
  struct stat st = {};
  ASSERT_EQ(::stat(dir.file("OUT.CSV").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640 & ~mask) << std::oct << (st.st_mode & 0777);
  EXPECT_EQ(::access(dir.file("OUT.CSV").c_str(), W_OK), 0);
  write_bytes_to(dir.file("OUT.CSV"), "edited");

  tmux_terminal again;
  ASSERT_NO_FATAL_FAILURE(convert_in(again, dir.path(), "SAMPLE.DAT", "OUT.CSV"));
  ASSERT_EQ(again.wait_exit(), 0);
  EXPECT_EQ(read_bytes_of(dir.file("OUT.CSV")), csv);
  ASSERT_EQ(::stat(dir.file("OUT.CSV").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640 & ~mask) << std::oct << (st.st_mode & 0777);
}

// Another worksheet named as the CSV file is never written over: the
// message, exit code 1, both worksheets as they were. A file that is no
// worksheet is replaced.
TEST_F(ModeOne, AWorksheetAsTheOutputIsRefused) {
  const std::string sheet = example("SAMPLE.DAT");
  write_bytes_to(dir.file("SAMPLE.DAT"), sheet);
  write_bytes_to(dir.file("OTHER.DAT"), sheet);
  convert("SAMPLE.DAT", "OTHER.DAT");
  ASSERT_EQ(term.wait_exit(), 1);
  EXPECT_EQ(term.row(20), "出力ファイルはミドリスコープのファイルです。上書きしません。");
  EXPECT_EQ(read_bytes_of(dir.file("OTHER.DAT")), sheet);
  EXPECT_EQ(read_bytes_of(dir.file("SAMPLE.DAT")), sheet);
  EXPECT_EQ(hidden_names_in(dir.path()), "");

  tmux_terminal again;
  write_bytes_to(dir.file("TEXT.DAT"), "no worksheet at all\r\n");
  ASSERT_NO_FATAL_FAILURE(convert_in(again, dir.path(), "SAMPLE.DAT", "TEXT.DAT"));
  ASSERT_EQ(again.wait_exit(), 0);
  EXPECT_EQ(read_bytes_of(dir.file("TEXT.DAT")), example("SAMPLE.CSV"));
}

// Each stop of the record reader closes the files before its message: the
// notice of the files still open at the end never follows. The CSV file
// keeps the cells before the stop.
TEST_F(ModeOne, ReaderStopsCloseTheFilesFirst) {
  namespace wb = worksheet_builder;
  struct stop_case {
    const char* label;
    wb::worksheet sheet;
    std::string message;
    std::string csv;
  };
  wb::worksheet cut;
  cut.records = wb::string_record("A1", "a") + "B1\t\tS\tcu";
  cut.length = static_cast<std::uint16_t>(wb::data_block(cut).size() + 20);
  wb::worksheet bad_column;
  bad_column.records = wb::string_record("A1", "a") + wb::string_record("ABCD1", "b");
  const stop_case cases[] = {
      {"a worksheet cut short", cut, "ミドリスコープのファイルが途中で終わっています。", "a,cu"},
      {"a bad column", bad_column, "列の範囲の読み取りに失敗しましたので  中止します", "a"},
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.label);
    temp_dir here;
    wb::write_worksheet(here.file("CUT.DAT"), c.sheet);
    tmux_terminal t;
    ASSERT_NO_FATAL_FAILURE(convert_in(t, here.path(), "CUT.DAT", "OUT.CSV"));
    ASSERT_EQ(t.wait_exit(), 1);
    const std::vector<std::string> rows = t.screen();
    std::size_t at = 0;
    while (at < rows.size() && rows[at].find(c.message) == std::string::npos) ++at;
    ASSERT_LT(at, rows.size()) << "the stop's message is shown";
    EXPECT_EQ(rows[at].rfind("a ", 0), 0u) << rows[at];
    for (std::size_t r = at + 1; r < rows.size(); ++r)
      EXPECT_EQ(rows[r], "") << "nothing after the message, row " << r + 1;
    EXPECT_EQ(read_bytes_of(here.file("OUT.CSV")), c.csv);
    EXPECT_EQ(hidden_names_in(here.path()), "");
  }
}

TEST_F(ModeOne, EmptyNameFailsTheNameCheck) {
  convert("", "OUT.CSV");
  ASSERT_EQ(term.wait_exit(), 1);
  EXPECT_EQ(term.row(20), "ファイル名が誤りです。");
}

// The line editor with the keys a modern terminal sends.
class LineEditing : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(choose_mode_one(term, dir.path())); }
  void expect_field(const std::string& shown, const std::string& after) {
    EXPECT_TRUE(term.wait_until([&] { return term.row(18) == worksheet_prompt + shown; }))
        << "after " << after << ": [" << term.row(18) << "]";
  }
  temp_dir dir;
  tmux_terminal term;
};

TEST_F(LineEditing, KeysOfAModernTerminal) {
  struct step {
    std::vector<std::string> keys;
    std::string text;
    std::string shown;
  };
  const step steps[] = {
      {{}, "abc", "abc"},
      {{"BSpace"}, "", "ab"},
      {{"Home"}, "x", "xab"},
      {{"End"}, "表", "xab表"},
      {{"BSpace"}, "", "xab"},
      {{"Left", "Left", "DC"}, "", "xb"},
      {{"Right", "Tab"}, "y", "xb      y"},
      {{"C-x"}, "ソフト", "ソフト"},
      {{"Left", "BSpace"}, "", "ソト"},
      {{"C-Left"}, "", "ソト"},
      {{"C-Right"}, "!", "ソト!"},
      {{"Up", "Down", "C-c"}, "", "ソト!"},
  };
  for (const auto& s : steps) {
    if (!s.keys.empty()) term.keys(s.keys);
    if (!s.text.empty()) term.type(s.text);
    expect_field(s.shown, s.keys.empty() ? s.text : s.keys.front());
  }
  auto c = term.cursor();
  EXPECT_EQ(c.row, 18);
  EXPECT_EQ(c.column, 31 + 5);
  EXPECT_TRUE(c.visible);
  term.keys({"Escape"});
  EXPECT_TRUE(term.wait_for_text(output_prompt)) << "ESC cancels the field";
  EXPECT_EQ(term.row(18), worksheet_prompt);
  term.keys({"Escape"});
  ASSERT_EQ(term.wait_exit(), 1);
  EXPECT_EQ(term.row(20), "ファイル名が誤りです。");
}

TEST_F(LineEditing, FieldHoldsFortyNineColumns) {
  term.type(std::string(60, 'a'));
  expect_field(std::string(49, 'a'), "60 letters");
  EXPECT_EQ(term.cursor().column, 80);
  term.keys({"BSpace"});
  term.type("表");
  expect_field(std::string(48, 'a'), "a double-byte character in one column");
}

}  // namespace
