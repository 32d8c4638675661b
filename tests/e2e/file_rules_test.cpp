// What mode 1 writes and what it refuses, in a real terminal: the CSV file
// of a private worksheet is private too, and a worksheet too large for the
// program is refused with its message before anything is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"
#include "support/tmux_terminal.h"

namespace {

const std::string source_dir = CALCCONV_SOURCE_DIR;

class ModeOneFiles : public ::testing::Test {
 protected:
  // Chooses mode 1 and answers the two prompts.
  void convert(const std::string& worksheet, const std::string& output) {
    term.start(dir.path());
    ASSERT_TRUE(term.wait_for_text("ＣＳＶ形式"));
    term.keys({"Enter"});
    ASSERT_TRUE(term.wait_for_text("ミドリスコープのファイル名は？"));
    term.type(worksheet);
    term.keys({"Enter"});
    ASSERT_TRUE(term.wait_for_text("出力ファイル名は  ？"));
    term.type(output);
    term.keys({"Enter"});
  }
  temp_dir dir;
  tmux_terminal term;
};

TEST_F(ModeOneFiles, ThePrivateWorksheetsCsvFileIsPrivate) {
  write_bytes_to(dir.file("SAMPLE.DAT"), read_bytes_of(source_dir + "/examples/SAMPLE.DAT"));
  ASSERT_EQ(::chmod(dir.file("SAMPLE.DAT").c_str(), 0600), 0);
  convert("SAMPLE.DAT", "OUT.CSV");
  ASSERT_EQ(term.wait_exit(), 0);
  EXPECT_EQ(read_bytes_of(dir.file("OUT.CSV")), read_bytes_of(source_dir + "/examples/SAMPLE.CSV"));
  struct stat st = {};
  ASSERT_EQ(::stat(dir.file("OUT.CSV").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ModeOneFiles, AWorksheetTooLargeIsRefused) {
  write_bytes_to(dir.file("BIG.DAT"), read_bytes_of(source_dir + "/examples/SAMPLE.DAT"));
  ASSERT_EQ(::truncate(dir.file("BIG.DAT").c_str(), (4LL << 30) + 16), 0);  // sparse
  write_bytes_to(dir.file("OUT.CSV"), "older");
  convert("BIG.DAT", "OUT.CSV");
  ASSERT_TRUE(term.wait_for_text("ファイルが大きすぎて扱えません。"));
  ASSERT_EQ(term.wait_exit(), 1);
  EXPECT_EQ(read_bytes_of(dir.file("OUT.CSV")), "older");
  EXPECT_EQ(hidden_names_in(dir.path()), "");
  EXPECT_EQ(term.modes_before(), term.modes_after());
}

}  // namespace
