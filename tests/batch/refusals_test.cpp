// A refusal of calcconv-batch says what is wrong with the file it names:
// one line, exit code 1, and every file and folder as it was. Each case runs
// as the user running the tests and, when that is root (whom no permission
// refuses), again as an unprivileged user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/batch_run.h"
#include "support/temp_dir.h"
#include "support/worksheet_builder.h"

namespace wb = worksheet_builder;
namespace fs = std::filesystem;

namespace {

std::string a_sheet() { return wb::bytes(wb::with_records(wb::string_record("A1", "a"))); }

struct entry {
  std::string name;
  std::string bytes;  // a file's content; "/" makes a folder
  mode_t mode = 0644;
};

struct refusal_case {
  const char* label;
  std::vector<entry> entries;
  std::vector<std::string> call;
  std::string english;   // the line after "calcconv-batch: "
  std::string japanese;  // the same on a Japanese locale
};

const std::string long_name = std::string(300, 'x');

const refusal_case refusal_cases[] = {
    {"ToCsvIntoItsOwnWorksheet",
     {{"S.DAT", a_sheet()}},
     {"to-csv", "S.DAT", "S.DAT"},
     "S.DAT: the output file and the worksheet are the same file",
     "S.DAT: 出力ファイルとミドリスコープのファイルが同じです。"},
    {"ToCsvIntoItsOwnWorksheetByAnotherPath",
     {{"S.DAT", a_sheet()}},
     {"to-csv", "S.DAT", "./S.DAT"},
     "./S.DAT: the output file and the worksheet are the same file",
     "./S.DAT: 出力ファイルとミドリスコープのファイルが同じです。"},
    {"WorkingCopyOverTheWorksheet",
     {{"S.DAT", a_sheet()}, {"S.CSV", "b,c\r\n"}},
     {"to-sheet", "--backup", "S.DAT", "S.CSV", "S.DAT"},
     "S.DAT: the working copy would be the worksheet itself; nothing is written",
     "S.DAT: 作業用の複写がミドリスコープのファイルそのものになります。何も書き込みません。"},
    {"WorkingCopyOverTheDataFile",
     {{"S.DAT", a_sheet()}, {"S.CSV", "b,c\r\n"}},
     {"to-sheet", "--backup", "S.CSV", "S.CSV", "S.DAT"},
     "S.CSV: the working copy would be the data file; nothing is written",
     "S.CSV: 作業用の複写がデータファイルになります。何も書き込みません。"},
    {"ToCsvOfAFolder",
     {{"dir", "/"}},
     {"to-csv", "dir", "O.CSV"},
     "dir: is a folder",
     "dir: フォルダです。"},
    {"ToSheetOfAFolder",
     {{"dir", "/"}, {"S.DAT", a_sheet()}},
     {"to-sheet", "dir", "S.DAT"},
     "dir: is a folder",
     "dir: フォルダです。"},
    {"ToSheetIntoAFolder",
     {{"dir", "/"}, {"S.CSV", "b,c\r\n"}},
     {"to-sheet", "S.CSV", "dir"},
     "dir: is a folder",
     "dir: フォルダです。"},
    {"ToXlsxOfAFolder",
     {{"dir", "/"}},
     {"to-xlsx", "dir", "O.XLSX"},
     "dir: is a folder",
     "dir: フォルダです。"},
    {"InfoOfAFolder", {{"dir", "/"}}, {"info", "dir"}, "dir: is a folder", "dir: フォルダです。"},
    {"ToCsvIntoAFileAsTheFolder",
     {{"plain", "text\n"}, {"S.DAT", a_sheet()}},
     {"to-csv", "-d", "plain", "S.DAT"},
     "plain: is not a folder",
     "plain: フォルダではありません。"},
    {"ToXlsxIntoAFileAsTheFolder",
     {{"plain", "text\n"}, {"S.DAT", a_sheet()}},
     {"to-xlsx", "-d", "plain", "S.DAT"},
     "plain: is not a folder",
     "plain: フォルダではありません。"},
    {"ToSheetIntoAReadOnlyWorksheet",
     {{"S.DAT", a_sheet(), 0444}, {"S.CSV", "b,c\r\n"}},
     {"to-sheet", "S.CSV", "S.DAT"},
     "S.DAT: is read-only; it cannot be written",
     "S.DAT: 読み込み専用のファイルです。書き込めません。"},
    {"ToSheetCheckOfAReadOnlyWorksheet",
     {{"S.DAT", a_sheet(), 0444}, {"S.CSV", "b,c\r\n"}},
     {"to-sheet", "--check", "S.CSV", "S.DAT"},
     "S.DAT: is read-only; it cannot be written",
     "S.DAT: 読み込み専用のファイルです。書き込めません。"},
    {"ToCsvOfANameTooLong",
     {},
     {"to-csv", long_name + ".DAT", "O.CSV"},
     long_name + ".DAT: the name is too long",
     long_name + ".DAT: 名前が長すぎます。"},
    {"ToCsvIntoANameTooLong",
     {{"S.DAT", a_sheet()}},
     {"to-csv", "S.DAT", long_name + ".CSV"},
     long_name + ".CSV: the name is too long",
     long_name + ".CSV: 名前が長すぎます。"},
    {"ToSheetOfANameTooLong",
     {{"S.DAT", a_sheet()}},
     {"to-sheet", long_name + ".CSV", "S.DAT"},
     long_name + ".CSV: the name is too long",
     long_name + ".CSV: 名前が長すぎます。"},
    {"ToCsvIntoAFolderNameTooLong",
     {{"S.DAT", a_sheet()}},
     {"to-csv", "-d", long_name, "S.DAT"},
     long_name + ": the name is too long",
     long_name + ": 名前が長すぎます。"},
    {"WorkingCopyOfANameTooLong",
     {{"S.DAT", a_sheet()}, {"S.CSV", "b,c\r\n"}},
     {"to-sheet", "--backup", long_name, "S.CSV", "S.DAT"},
     long_name + ": cannot make the working copy: the name is too long",
     long_name + ": ファイル複写に失敗しました: 名前が長すぎます。"},
};

// Every entry below `root`: its kind, bytes, mode and owner.
std::map<std::string, std::string> state_of(const std::string& root) {
  std::map<std::string, std::string> state;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st = {};
    ::lstat(e.path().c_str(), &st);
    std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " +
                       std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) what += " " + read_bytes_of(e.path());
    state[fs::relative(e.path(), root).string()] = what;
  }
  return state;
}

bool running_as_root() { return ::geteuid() == 0; }

bool have_setpriv() { return ::access("/usr/bin/setpriv", X_OK) == 0; }

class Refusals : public ::testing::TestWithParam<refusal_case> {};

TEST_P(Refusals, SayWhatIsWrongAndChangeNothing) {
  const refusal_case& c = GetParam();
  std::vector<bool> unprivileged = {false};
  if (running_as_root()) {
    if (have_setpriv())
      unprivileged.push_back(true);
    else if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
      ADD_FAILURE() << "setpriv is missing: the case cannot run as an unprivileged user";
  }
  for (const bool as_nobody : unprivileged) {
    for (const char* locale : {english_locale, utf8_locale}) {
      SCOPED_TRACE(std::string(as_nobody ? "unprivileged, " : "") + locale);
      temp_dir dir;
      for (const entry& e : c.entries) {
        if (e.bytes == "/") {
          ASSERT_EQ(::mkdir(dir.file(e.name).c_str(), 0755), 0);
        } else {
          write_bytes_to(dir.file(e.name), e.bytes);
          ASSERT_EQ(::chmod(dir.file(e.name).c_str(), e.mode), 0);
        }
      }
      std::vector<std::string> command;
      if (as_nobody) {
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
          ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
        command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
      }
      command.push_back(CALCCONV_BATCH_BINARY);
      command.insert(command.end(), c.call.begin(), c.call.end());
      const auto before = state_of(dir.path());
      const batch_result r = run_in(dir.path(), command, locale);
      EXPECT_EQ(r.exit_code, 1);
      const std::string& line = locale == utf8_locale ? c.japanese : c.english;
      EXPECT_EQ(r.err, "calcconv-batch: " + line + "\n");
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(state_of(dir.path()), before) << "a refused run changes nothing";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Refusals, testing::ValuesIn(refusal_cases),
                         [](const testing::TestParamInfo<refusal_case>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
