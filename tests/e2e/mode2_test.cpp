// Mode 2 from the menu to the rewritten worksheet, in a real terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/temp_dir.h"
#include "support/tmux_terminal.h"

namespace {

const std::string source_dir = CALCCONV_SOURCE_DIR;
const std::string data_prompt = "データファイル名は  ？";
const std::string worksheet_prompt = "ミドリスコープのファイル名は？";

std::string sample() { return read_bytes_of(source_dir + "/examples/SAMPLE.DAT"); }

struct timespec modified(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

// Runs one conversion from the menu: mode 1 or 2, then the two names.
void run(tmux_terminal& term, const std::string& dir, int mode, const std::string& first,
         const std::string& second) {
  term.start(dir);
  ASSERT_TRUE(term.wait_for_text("ＣＳＶ形式"));
  if (mode == 2) term.keys({"Down"});
  term.keys({"Enter"});
  ASSERT_TRUE(term.wait_for_text(mode == 2 ? data_prompt : worksheet_prompt));
  term.type(first);
  term.keys({"Enter"});
  ASSERT_TRUE(term.wait_until([&] { return term.row(19).size() > 0; }));
  term.type(second);
  term.keys({"Enter"});
}

TEST(ModeTwo, WritesTheValuesAndModeOneReadsThemBack) {
  temp_dir dir;
  write_bytes_to(dir.file("SAMPLE.DAT"), sample());
  struct timespec old_time = modified(dir.file("SAMPLE.DAT"));
  write_bytes_to(dir.file("DATA.CSV"), "a,b\r\n\r\n1,,\x95\x5C\r\n");  // 表 in Shift-JIS
  {
    tmux_terminal term;
    run(term, dir.path(), 2, "DATA.CSV", "SAMPLE.DAT");
    ASSERT_EQ(term.wait_exit(), 0);
    EXPECT_EQ(term.row(17), "データファイル名と ミドリスコープのファイル名を入力して下さい");
    EXPECT_EQ(term.row(18), data_prompt + "        DATA.CSV");
    EXPECT_EQ(term.row(19), worksheet_prompt + "SAMPLE.DAT");
    EXPECT_EQ(term.row(20), "a : b :");
    EXPECT_EQ(term.row(21), "");
    EXPECT_EQ(term.row(22), "1 : 表 :");
    EXPECT_EQ(term.row(23), "おわり");
    EXPECT_EQ(term.modes_before(), term.modes_after());
  }
  EXPECT_EQ(read_bytes_of(dir.file("working.bak")), sample());
  struct timespec bak_time = modified(dir.file("working.bak"));
  EXPECT_EQ(bak_time.tv_sec, old_time.tv_sec);
  EXPECT_EQ(bak_time.tv_nsec, old_time.tv_nsec);
  {
    tmux_terminal term;
    run(term, dir.path(), 1, "SAMPLE.DAT", "BACK.CSV");
    ASSERT_EQ(term.wait_exit(), 0);
  }
  // Shift-JIS 表 is 95 5C.
  EXPECT_EQ(read_bytes_of(dir.file("BACK.CSV")), "a,b\r\n\r\n1,,\x95\x5C");
}

// A data file with LF line ends, as most CSV files are today, goes in line
// by line and comes back from mode 1 with CR LF and the same cells; so does
// one whose lines end in CR LF and LF by turns (lines added in an editor of
// LF lines).
TEST(ModeTwo, DataFileWithLfLineEndsComesBackWithCrLf) {
  for (const char* first_line_end : {"\n", "\r\n"}) {
    SCOPED_TRACE(first_line_end);
    temp_dir dir;
    write_bytes_to(dir.file("SAMPLE.DAT"), sample());
    // 名前,値 LF (or CR LF) 東京,100 LF in Shift-JIS.
    write_bytes_to(dir.file("DATA.CSV"), std::string("\x96\xBC\x91\x4F,\x92\x6C") + first_line_end +
                                             "\x93\x8C\x8B\x9E,100\n");
    {
      tmux_terminal term;
      run(term, dir.path(), 2, "DATA.CSV", "SAMPLE.DAT");
      ASSERT_EQ(term.wait_exit(), 0);
      EXPECT_EQ(term.row(20), "名前 : 値 :");
      EXPECT_EQ(term.row(21), "東京 : 100 :");
      EXPECT_EQ(term.row(22), "おわり");
    }
    {
      tmux_terminal term;
      run(term, dir.path(), 1, "SAMPLE.DAT", "BACK.CSV");
      ASSERT_EQ(term.wait_exit(), 0);
    }
    EXPECT_EQ(read_bytes_of(dir.file("BACK.CSV")),
              "\x96\xBC\x91\x4F,\x92\x6C\r\n\x93\x8C\x8B\x9E,100");
  }
}

TEST(ModeTwo, MissingDataFileIsReportedBeforeAnyCopy) {
  temp_dir dir;
  write_bytes_to(dir.file("SAMPLE.DAT"), sample());
  tmux_terminal term;
  run(term, dir.path(), 2, "NODATA.CSV", "SAMPLE.DAT");
  ASSERT_EQ(term.wait_exit(), 1);
  EXPECT_EQ(term.row(20), "NODATA.CSVデータファイルがありませんファイルが有りません。");
  EXPECT_EQ(term.row(21), "") << "no files were open";
  EXPECT_FALSE(file_exists(dir.file("working.bak")));
  EXPECT_EQ(read_bytes_of(dir.file("SAMPLE.DAT")), sample());
}

TEST(ModeTwo, ReadOnlyWorksheetIsRefusedAndLeftAlone) {
  temp_dir dir;
  write_bytes_to(dir.file("SAMPLE.DAT"), sample());
  write_bytes_to(dir.file("DATA.CSV"), "x\r\n");
  ASSERT_EQ(chmod(dir.file("SAMPLE.DAT").c_str(), 0444), 0);
  tmux_terminal term;
  run(term, dir.path(), 2, "DATA.CSV", "SAMPLE.DAT");
  ASSERT_EQ(term.wait_exit(), 1);
  EXPECT_EQ(term.row(20),
            "ミドリスコープのファイルがありませんファイルのオープンに異常が有ります。");
  EXPECT_EQ(term.row(21), "オープン中のファイルをクローズします。");
  EXPECT_EQ(read_bytes_of(dir.file("SAMPLE.DAT")), sample());
  EXPECT_FALSE(file_exists(dir.file("working.bak")));
}

// The worksheet typed as the data file and the CSV file as the worksheet, one
// file named twice, or a data file with a value in row 1000: refused, both
// files and an older working.bak as they were.
TEST(ModeTwo, SwappedOrRepeatedNamesLeaveTheFilesAsTheyWere) {
  struct names_case {
    const char* name;
    const char* data;
    const char* worksheet;
    const char* message;
  };
  const names_case cases[] = {
      {"swapped", "SAMPLE.DAT", "SAMPLE.CSV", "ミドリスコープのファイルの形式が誤りです。"},
      {"one file twice", "sample.dat", "SAMPLE.DAT",
       "データファイルとミドリスコープのファイルが同じです。"},
      {"a value in row 1000", "ROW.CSV", "SAMPLE.DAT", "データファイルの行が999を超えています。"},
  };
  std::string row_1000 = "a\r\n";
  for (int i = 0; i < 998; ++i) row_1000 += "\r\n";
  row_1000 += "z\r\n";
  const std::string older_copy = "an older working copy";
  const std::string csv = read_bytes_of(source_dir + "/examples/SAMPLE.CSV");
  for (const names_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    write_bytes_to(dir.file("SAMPLE.DAT"), sample());
    write_bytes_to(dir.file("SAMPLE.CSV"), csv);
    write_bytes_to(dir.file("ROW.CSV"), row_1000);
    write_bytes_to(dir.file("working.bak"), older_copy);
    struct timespec old_time = modified(dir.file("SAMPLE.DAT"));
    struct timespec copy_time = modified(dir.file("working.bak"));
    tmux_terminal term;
    run(term, dir.path(), 2, c.data, c.worksheet);
    ASSERT_EQ(term.wait_exit(), 1);
    EXPECT_EQ(term.row(20), c.message);
    EXPECT_EQ(term.row(21), "オープン中のファイルをクローズします。");
    EXPECT_EQ(read_bytes_of(dir.file("SAMPLE.DAT")), sample());
    EXPECT_EQ(read_bytes_of(dir.file("SAMPLE.CSV")), csv);
    struct timespec new_time = modified(dir.file("SAMPLE.DAT"));
    EXPECT_EQ(new_time.tv_sec, old_time.tv_sec);
    EXPECT_EQ(new_time.tv_nsec, old_time.tv_nsec);
    EXPECT_EQ(read_bytes_of(dir.file("working.bak")), older_copy) << "the refused run made no copy";
    EXPECT_EQ(modified(dir.file("working.bak")).tv_nsec, copy_time.tv_nsec);
    EXPECT_EQ(hidden_names_in(dir.path()), "");
  }
}

// The data file is only read: a read-only one (copied from a CD) will do,
// and is left as it was.
TEST(ModeTwo, ReadsAReadOnlyDataFile) {
  temp_dir dir;
  write_bytes_to(dir.file("SAMPLE.DAT"), sample());
  write_bytes_to(dir.file("DATA.CSV"), "x,y\r\n");
  ASSERT_EQ(chmod(dir.file("DATA.CSV").c_str(), 0444), 0);
  tmux_terminal term;
  run(term, dir.path(), 2, "DATA.CSV", "SAMPLE.DAT");
  ASSERT_EQ(term.wait_exit(), 0);
  EXPECT_EQ(read_bytes_of(dir.file("working.bak")), sample());
  EXPECT_EQ(read_bytes_of(dir.file("DATA.CSV")), "x,y\r\n");
  tmux_terminal back;
  run(back, dir.path(), 1, "SAMPLE.DAT", "BACK.CSV");
  ASSERT_EQ(back.wait_exit(), 0);
  EXPECT_EQ(read_bytes_of(dir.file("BACK.CSV")), "x,y");
}

}  // namespace
