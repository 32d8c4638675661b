// to-sheet checks everything before it writes anything: a refused run leaves
// the worksheet and an older working.bak byte for byte as they were (or
// working.bak still absent). to-sheet --check makes the same checks, gives
// the same message and exit status, and writes, replaces and locks nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/batch_run.h"
#include "support/temp_dir.h"
#include "support/worksheet_builder.h"

namespace wb = worksheet_builder;
using namespace std::string_literals;

namespace {

std::string a_sheet() {
  wb::worksheet w;
  w.head = std::string(214, '\x01');
  w.preamble = wb::preamble("\x10\x11", " 0 0 1 ");
  w.records = wb::string_record("A1", "old") + wb::numeric_record("B1", "7", "7");
  w.tail = "\x00TAIL\x0A\x1A\xFF"s;
  return wb::bytes(w);
}

// A worksheet whose length field promises more than the file holds.
std::string a_short_sheet() {
  wb::worksheet w;
  w.records = wb::string_record("A1", "old");
  w.length = static_cast<std::uint16_t>(wb::data_block(w).size() + 40);
  return wb::bytes(w);
}

std::string rows_of(int count, const std::string& line) {
  std::string s;
  for (int i = 0; i < count; ++i) s += line;
  return s;
}

// 800 values of 80 bytes: far more than a data block of 65535 bytes holds.
std::string too_much_data() {
  return rows_of(20, rows_of(40, std::string(80, 'x') + ",") + "\r\n");
}

// Everything a test looks at in the folder: each file's bytes and times.
struct file_state {
  std::string name;
  bool exists = false;
  std::string bytes;
  timespec modified = {};
  timespec changed = {};
};

file_state state_of(const temp_dir& dir, const std::string& name) {
  file_state s;
  s.name = name;
  struct stat st = {};
  if (::lstat(dir.file(name).c_str(), &st) != 0) return s;
  s.exists = true;
  s.bytes = read_bytes_of(dir.file(name));
  s.modified = st.st_mtim;
  s.changed = st.st_ctim;
  return s;
}

void expect_same(const file_state& before, const file_state& after) {
  SCOPED_TRACE(before.name);
  ASSERT_EQ(after.exists, before.exists);
  if (!before.exists) return;
  EXPECT_EQ(after.bytes, before.bytes);
  EXPECT_TRUE(after.modified.tv_sec == before.modified.tv_sec &&
              after.modified.tv_nsec == before.modified.tv_nsec)
      << "modified";
  EXPECT_TRUE(after.changed.tv_sec == before.changed.tv_sec &&
              after.changed.tv_nsec == before.changed.tv_nsec)
      << "status changed";
}

// The folder's names, one a line, in order.
std::string listing(const temp_dir& dir) { return run_in(dir.path(), {"/bin/ls", "-A"}).out; }

struct refusal {
  const char* name;
  std::string worksheet;  // SHEET.DAT
  std::string data;       // DATA.CSV
  std::vector<std::string> options;
  std::string message;  // the first line on standard error
};

void PrintTo(const refusal& c, std::ostream* os) { *os << c.name; }

std::vector<refusal> refusals() {
  const std::string sheet = a_sheet();
  return {
      // The worksheet typed as the data file, the CSV file as the worksheet.
      {"SwappedNames",
       "a,b\r\nc\r\n",
       sheet,
       {},
       "calcconv-batch: SHEET.DAT: ミドリスコープのファイルの形式が誤りです。"},
      {"WorksheetShorterThanItsLengthField",
       a_short_sheet(),
       "a\r\n",
       {},
       "calcconv-batch: SHEET.DAT: ミドリスコープのファイルが途中で終わっています。"},
      {"NoWorksheet",
       std::string(400, 'x'),
       "a\r\n",
       {},
       "calcconv-batch: SHEET.DAT: ミドリスコープのファイルの形式が誤りです。"},
      {"AValueInRow1000",
       sheet,
       "a\r\n" + rows_of(998, "\r\n") + "z\r\n",
       {},
       "calcconv-batch: DATA.CSV: データファイルの行が999を超えています。"},
      {"AValueInColumn703",
       sheet,
       "a\r\n" + std::string(702, ',') + "z\r\n",
       {},
       "calcconv-batch: DATA.CSV: データファイルの列が702を超えています。"},
      {"TooMuchDataForTheBlock",
       sheet,
       too_much_data(),
       {},
       "calcconv-batch: DATA.CSV: データが多すぎてミドリスコープのファイルに入りません。"},
      {"AUtf8ValueThatCannotBeConverted",
       sheet,
       "a,\xFF\xFE\r\n",
       {"--utf8"},
       "calcconv-batch: DATA.CSV: データファイルの1行目2列目の値はシフトJISに変換できません。"},
      {"AUtf8ValueWithNoShiftJisForm",
       sheet,
       "ok\r\nb,\xF0\x9F\x98\x80\r\n",
       {"--utf8"},
       "calcconv-batch: DATA.CSV: データファイルの2行目2列目の値はシフトJISに変換できません。"},
      // The character set found by itself (a byte order mark): UTF-8, with a
      // character that has no Shift-JIS form.
      {"AFoundUtf8ValueWithNoShiftJisForm",
       sheet,
       "\xEF\xBB\xBF"
       "a,\xF0\x9F\x98\x80\r\n",
       {},
       "calcconv-batch: DATA.CSV: データファイルの1行目2列目の値はシフトJISに変換できません。"},
      {"AQuoteLeftOpen",
       sheet,
       "a,\"open\r\nmore,x\r\n",
       {"--rfc4180"},
       "calcconv-batch: DATA.CSV: データファイルの1行目2列目の引用符が閉じていません。"},
      {"OneFileUnderTwoNames",
       sheet,
       "",
       {},
       "calcconv-batch: SHEET.DAT: データファイルとミドリスコープのファイルが同じです。"},
  };
}

class ToSheetRefusal : public ::testing::TestWithParam<refusal> {
 protected:
  // The folder of a case: SHEET.DAT, DATA.CSV (a hard link to SHEET.DAT for
  // one file under two names), and an older working.bak when asked for.
  void prepare(const temp_dir& dir, bool older_copy) {
    const refusal& c = GetParam();
    write_bytes_to(dir.file("SHEET.DAT"), c.worksheet);
    if (c.data.empty())
      ASSERT_EQ(::link(dir.file("SHEET.DAT").c_str(), dir.file("DATA.CSV").c_str()), 0);
    else
      write_bytes_to(dir.file("DATA.CSV"), c.data);
    if (older_copy) write_bytes_to(dir.file("working.bak"), "an older copy of another sheet");
  }
  std::vector<std::string> call(bool check) {
    std::vector<std::string> arguments = {"to-sheet"};
    if (check) arguments.push_back("--check");
    for (const std::string& o : GetParam().options) arguments.push_back(o);
    arguments.push_back("DATA.CSV");
    arguments.push_back("SHEET.DAT");
    return arguments;
  }
};

// Each refusal, with and without an older working.bak: exit status 1, the
// message, and every file of the folder as it was, times included.
TEST_P(ToSheetRefusal, LeavesTheWorksheetAndWorkingBakAsTheyWere) {
  const refusal& c = GetParam();
  for (bool older_copy : {true, false}) {
    SCOPED_TRACE(older_copy ? "with an older working.bak" : "with no working.bak");
    temp_dir dir;
    ASSERT_NO_FATAL_FAILURE(prepare(dir, older_copy));
    const std::string names = listing(dir);
    std::vector<file_state> before;
    for (const char* name : {"SHEET.DAT", "DATA.CSV", "working.bak"})
      before.push_back(state_of(dir, name));

    const batch_result r = run_batch(dir.path(), call(false));
    EXPECT_EQ(r.exit_code, 1);
    ASSERT_FALSE(lines_of(r.err).empty());
    EXPECT_EQ(lines_of(r.err)[0], c.message) << r.err;
    for (const file_state& b : before) expect_same(b, state_of(dir, b.name));
    EXPECT_EQ(listing(dir), names) << "nothing made, nothing left behind";
  }
}

// to-sheet --check of the same files: the same message (every line of it)
// and exit status as to-sheet, and nothing touched either.
TEST_P(ToSheetRefusal, IsToldTheSameWayByACheck) {
  temp_dir dir;
  ASSERT_NO_FATAL_FAILURE(prepare(dir, true));
  const std::string names = listing(dir);
  std::vector<file_state> before;
  for (const char* name : {"SHEET.DAT", "DATA.CSV", "working.bak"})
    before.push_back(state_of(dir, name));

  const batch_result check = run_batch(dir.path(), call(true));
  for (const file_state& b : before) expect_same(b, state_of(dir, b.name));
  EXPECT_EQ(listing(dir), names);
  const batch_result real = run_batch(dir.path(), call(false));
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_EQ(check.err, real.err);
  EXPECT_EQ(check.out, "");
}

INSTANTIATE_TEST_SUITE_P(Table, ToSheetRefusal, ::testing::ValuesIn(refusals()),
                         [](const ::testing::TestParamInfo<refusal>& info) {
                           return std::string(info.param.name);
                         });

// A copy that cannot be made still stops the run, the worksheet untouched.
TEST(ToSheetOrder, AFailedCopyStopsTheRunWithTheWorksheetUntouched) {
  temp_dir dir;
  write_bytes_to(dir.file("SHEET.DAT"), a_sheet());
  write_bytes_to(dir.file("DATA.CSV"), "new\r\n");
  const file_state sheet = state_of(dir, "SHEET.DAT");
  const batch_result r =
      run_batch(dir.path(), {"to-sheet", "--backup", "nodir/R.BAK", "DATA.CSV", "SHEET.DAT"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("ファイル複写に失敗しました"), std::string::npos) << r.err;
  expect_same(sheet, state_of(dir, "SHEET.DAT"));
}

// A good pair of files: --check tells the cells and the room, exits 0, and
// leaves every file, its bytes and its times, as it was; no working.bak.
// What it tells is what to-sheet then writes.
TEST(ToSheetCheck, OfGoodFilesTellsWhatWouldBeWrittenAndTouchesNothing) {
  struct good_case {
    const char* name;
    std::string data;
    std::vector<std::string> options;
    int cells;
  };
  const good_case cases[] = {
      {"Shift-JIS", "a,b\r\n,c\r\n" + wb::sjis("東京") + "\r\n", {}, 4},
      {"UTF-8 found by its byte order mark",
       "\xEF\xBB\xBF"
       "東京,大阪\r\n",
       {},
       2},
      {"one cell, quoted", "\"a,b\"\r\n", {"--rfc4180"}, 1},
      {"no cell at all, allowed", "\r\n,,\r\n", {"--allow-empty"}, 0},
  };
  for (const good_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    write_bytes_to(dir.file("SHEET.DAT"), a_sheet());
    write_bytes_to(dir.file("DATA.CSV"), c.data);
    const std::string names = listing(dir);
    const file_state sheet = state_of(dir, "SHEET.DAT");
    const file_state data = state_of(dir, "DATA.CSV");

    std::vector<std::string> check = {"to-sheet", "--check"};
    check.insert(check.end(), c.options.begin(), c.options.end());
    check.insert(check.end(), {"DATA.CSV", "SHEET.DAT"});
    const batch_result r = run_batch(dir.path(), check, english_locale);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    expect_same(sheet, state_of(dir, "SHEET.DAT"));
    expect_same(data, state_of(dir, "DATA.CSV"));
    EXPECT_EQ(listing(dir), names) << "no working.bak, nothing left behind";

    // The real run writes what the check told.
    std::vector<std::string> real(check);
    real.erase(real.begin() + 1);
    ASSERT_EQ(run_batch(dir.path(), real).exit_code, 0);
    const batch_result info = run_batch(dir.path(), {"info", "--tsv", "SHEET.DAT"});
    ASSERT_EQ(lines_of(info.out).size(), 2u) << info.out;
    // file, worksheet, data_block_bytes, room_left, records, ...
    std::vector<std::string> fields;
    std::string field;
    for (char ch : lines_of(info.out)[1] + "\t") {
      if (ch == '\t') {
        fields.push_back(field);
        field.clear();
      } else {
        field += ch;
      }
    }
    ASSERT_GE(fields.size(), 5u);
    EXPECT_EQ(lines_of(r.err),
              std::vector<std::string>{
                  "calcconv-batch: SHEET.DAT: would write " + std::to_string(c.cells) +
                  (c.cells == 1 ? " cell" : " cells") + ": data block of " + fields[2] +
                  " bytes, room for " + fields[3] + " more (65535 at most)"});
    EXPECT_EQ(fields[4], std::to_string(c.cells));
  }
}

// The check takes no lock: it runs while another run holds the folder, and
// leaves the lock to it.
TEST(ToSheetCheck, TakesNoLock) {
  temp_dir dir;
  write_bytes_to(dir.file("SHEET.DAT"), a_sheet());
  write_bytes_to(dir.file("DATA.CSV"), "a\r\n");
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(::flock(folder, LOCK_EX | LOCK_NB), 0);
  const batch_result real = run_batch(dir.path(), {"to-sheet", "DATA.CSV", "SHEET.DAT"});
  EXPECT_EQ(real.exit_code, 1) << "the folder is held: " << real.err;
  const batch_result check =
      run_batch(dir.path(), {"to-sheet", "--check", "DATA.CSV", "SHEET.DAT"}, english_locale);
  EXPECT_EQ(check.exit_code, 0) << check.err;
  ::close(folder);
}

// --check belongs to to-sheet alone.
TEST(ToSheetCheck, IsAWrongCallForTheOtherCommands) {
  temp_dir dir;
  write_bytes_to(dir.file("SHEET.DAT"), a_sheet());
  for (const std::vector<std::string>& call :
       {std::vector<std::string>{"to-csv", "--check", "SHEET.DAT", "OUT.CSV"},
        std::vector<std::string>{"info", "--check", "SHEET.DAT"}}) {
    const batch_result r = run_batch(dir.path(), call, english_locale);
    EXPECT_EQ(r.exit_code, 2);
    ASSERT_FALSE(lines_of(r.err).empty());
    EXPECT_EQ(lines_of(r.err)[0], "calcconv-batch: option '--check' is for to-sheet only");
    EXPECT_FALSE(file_exists(dir.file("OUT.CSV")));
  }
}

}  // namespace
