// What calcconv-batch may do to the files around it: the real program in a
// temporary folder, on the mistakes and situations users meet (names
// swapped, two runs at once, links, narrow permissions, closed standard
// descriptors). Every refused run leaves every file as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/batch_run.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/worksheet_builder.h"

namespace wb = worksheet_builder;
using namespace std::string_literals;

namespace {

std::string a_sheet() {
  wb::worksheet w;
  w.head = std::string(214, '\x01') + "HEAD";
  w.preamble = wb::preamble("\x10\x11", " 0 0 1 ");
  w.records = wb::string_record("A1", "old") + wb::numeric_record("B1", "7", "7");
  w.tail = "\x00TAIL\x0A\x1A\xFF"s;
  return wb::bytes(w);
}

void put(const temp_dir& dir, const std::string& name, const std::string& bytes,
         mode_t mode = 0644) {
  write_bytes_to(dir.file(name), bytes);
  ::chmod(dir.file(name).c_str(), mode);
}

mode_t mode_of(const std::string& path) {
  struct stat st = {};
  ::lstat(path.c_str(), &st);
  return st.st_mode;
}

// The names in the folder that start with a dot: files left behind.
std::string hidden_names(const temp_dir& dir) { return hidden_names_in(dir.path()); }

// Names swapped, the same file named twice, or two worksheets where a
// worksheet and its output belong (`*.DAT` with -d forgotten): refused
// before anything is written, every file as it was.
TEST(FileSafety, RefusedCallsLeaveEveryFileAsItWas) {
  struct refused_call {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;
  };
  const refused_call cases[] = {
      {"to-csv with the names swapped",
       {"to-csv", "SAMPLE.CSV", "SAMPLE.DAT"},
       "calcconv-batch: SAMPLE.CSV: ミドリスコープのファイルの形式が誤りです。\n"},
      {"to-sheet with the names swapped",
       {"to-sheet", "SAMPLE.DAT", "SAMPLE.CSV"},
       "calcconv-batch: SAMPLE.CSV: ミドリスコープのファイルの形式が誤りです。\n"},
      {"to-sheet with one file twice",
       {"to-sheet", "SAMPLE.DAT", "SAMPLE.DAT"},
       "calcconv-batch: SAMPLE.DAT: データファイルとミドリスコープのファイルが同じです。\n"},
      {"to-sheet with a hard link to the worksheet",
       {"to-sheet", "HARD.DAT", "SAMPLE.DAT"},
       "calcconv-batch: SAMPLE.DAT: データファイルとミドリスコープのファイルが同じです。\n"},
      {"to-sheet with a symlink to the worksheet",
       {"to-sheet", "SOFT.DAT", "SAMPLE.DAT"},
       "calcconv-batch: SAMPLE.DAT: データファイルとミドリスコープのファイルが同じです。\n"},
      {"to-csv into another worksheet",
       {"to-csv", "SAMPLE.DAT", "OTHER.DAT"},
       "calcconv-batch: OTHER.DAT: 出力ファイルはミドリスコープのファイルです。上書きしません。\n"},
      {"to-xlsx into another worksheet",
       {"to-xlsx", "SAMPLE.DAT", "OTHER.DAT"},
       "calcconv-batch: OTHER.DAT: 出力ファイルはミドリスコープのファイルです。上書きしません。\n"},
      {"to-sheet of another worksheet",
       {"to-sheet", "OTHER.DAT", "SAMPLE.DAT"},
       "calcconv-batch: OTHER.DAT: データファイルはミドリスコープのファイルです。変換しません。\n"},
  };
  const std::string examples = std::string(CALCCONV_SOURCE_DIR) + "/examples/";
  for (const refused_call& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    put(dir, "SAMPLE.DAT", read_bytes_of(examples + "SAMPLE.DAT"));
    put(dir, "SAMPLE.CSV", read_bytes_of(examples + "SAMPLE.CSV"));
    put(dir, "OTHER.DAT", read_bytes_of(examples + "SAMPLE.DAT"));
    ASSERT_EQ(::link(dir.file("SAMPLE.DAT").c_str(), dir.file("HARD.DAT").c_str()), 0);
    ASSERT_EQ(::symlink("SAMPLE.DAT", dir.file("SOFT.DAT").c_str()), 0);
    const std::string sheet = read_bytes_of(dir.file("SAMPLE.DAT"));
    const std::string csv = read_bytes_of(dir.file("SAMPLE.CSV"));

    const batch_result r = run_batch(dir.path(), c.arguments);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(read_bytes_of(dir.file("SAMPLE.DAT")), sheet);
    EXPECT_EQ(read_bytes_of(dir.file("SAMPLE.CSV")), csv);
    EXPECT_EQ(read_bytes_of(dir.file("OTHER.DAT")), sheet);
    EXPECT_EQ(hidden_names(dir), "");
    if (c.message.find("同じ") != std::string::npos ||
        c.message.find("データファイルは") != std::string::npos) {
      EXPECT_FALSE(file_exists(dir.file("working.bak"))) << "refused before the copy";
    }
  }
}

// A second run that would use the same working.bak is refused while the
// first one holds the folder; the lock leaves no file behind.
TEST(FileSafety, ASecondRunInTheSameFolderIsRefused) {
  temp_dir dir;
  put(dir, "SHEET.DAT", a_sheet());
  put(dir, "DATA.CSV", "a,b\r\n");
  put(dir, "working.bak", "an older copy");
  // What a running conversion holds: a lock on the folder.
  int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(::flock(folder, LOCK_EX | LOCK_NB), 0);
  batch_result r = run_batch(dir.path(), {"to-sheet", "DATA.CSV", "SHEET.DAT"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "calcconv-batch: working.bak: このフォルダで別の変換が実行中です。\n");
  EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")), a_sheet());
  EXPECT_EQ(read_bytes_of(dir.file("working.bak")), "an older copy");
  ::close(folder);

  r = run_batch(dir.path(), {"to-sheet", "DATA.CSV", "SHEET.DAT"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_bytes_of(dir.file("working.bak")), a_sheet());
  EXPECT_EQ(hidden_names(dir), "");
}

// A symlink named working.bak is replaced itself: what it points to is
// never written, and a dangling one creates nothing. A --backup name that
// is a symlink is refused, and nothing is written (refused_inputs_test).
TEST(FileSafety, ASymlinkAsTheWorkingCopyIsReplacedNotFollowed) {
  struct link_case {
    const char* name;
    std::vector<std::string> options;
    const char* link;
    bool target_exists;
  };
  const link_case cases[] = {
      {"working.bak to a file", {}, "working.bak", true},
      {"working.bak dangling", {}, "working.bak", false},
  };
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    put(dir, "SHEET.DAT", a_sheet());
    put(dir, "DATA.CSV", "a,b\r\n");
    if (c.target_exists) put(dir, "victim.txt", "precious");
    ASSERT_EQ(::symlink("victim.txt", dir.file(c.link).c_str()), 0);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"to-sheet", "DATA.CSV", "SHEET.DAT"});
    const batch_result r = run_batch(dir.path(), arguments);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(S_ISREG(mode_of(dir.file(c.link)))) << "the link itself was replaced";
    EXPECT_EQ(read_bytes_of(dir.file(c.link)), a_sheet());
    EXPECT_EQ(file_exists(dir.file("victim.txt")), c.target_exists);
    if (c.target_exists) {
      EXPECT_EQ(read_bytes_of(dir.file("victim.txt")), "precious");
    }
  }
}

// The new worksheet and working.bak get the worksheet's permission bits,
// whatever the umask; a symlink named as the worksheet keeps pointing to it.
TEST(FileSafety, NewFilesHaveTheWorksheetsPermissions) {
  for (mode_t mode : {0600u, 0640u, 0664u}) {
    SCOPED_TRACE(mode);
    temp_dir dir;
    put(dir, "SHEET.DAT", a_sheet(), mode);
    put(dir, "DATA.CSV", "a,b\r\n");
    ASSERT_EQ(::symlink("SHEET.DAT", dir.file("LINK.DAT").c_str()), 0);
    const batch_result r = run_in(
        dir.path(), {"/bin/sh", "-c", "umask 022; exec \"$BATCH\" to-sheet DATA.CSV LINK.DAT"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(mode_of(dir.file("SHEET.DAT")) & 0777, mode);
    EXPECT_EQ(mode_of(dir.file("working.bak")) & 0777, mode);
    EXPECT_TRUE(S_ISLNK(mode_of(dir.file("LINK.DAT"))));
    EXPECT_NE(read_bytes_of(dir.file("SHEET.DAT")), a_sheet()) << "converted";
  }
}

// A worksheet in a folder that takes no new file is refused before anything
// is written; so is a worksheet shorter than its length field says.
TEST(FileSafety, WorksheetsThatCannotBeReplacedAreRefused) {
  temp_dir dir;
  ASSERT_EQ(::mkdir(dir.file("LOCKED").c_str(), 0755), 0);
  put(dir, "LOCKED/SHEET.DAT", a_sheet());
  ASSERT_EQ(::chmod(dir.file("LOCKED").c_str(), 0555), 0);
  wb::worksheet cut;
  cut.records = wb::string_record("A1", "a");
  cut.length = static_cast<std::uint16_t>(wb::data_block(cut).size() + 10);
  put(dir, "CUT.DAT", wb::bytes(cut));
  put(dir, "DATA.CSV", "a,b\r\n");
  put(dir, "working.bak", "an older copy");

  batch_result r = run_batch(dir.path(), {"to-sheet", "DATA.CSV", "LOCKED/SHEET.DAT"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(
      r.err,
      "calcconv-batch: LOCKED/SHEET.DAT: "
      "ミドリスコープのファイルのフォルダに新しいファイルを作れません: ファイルの生成に異常が有"
      "ります。\n");
  EXPECT_EQ(read_bytes_of(dir.file("LOCKED/SHEET.DAT")), a_sheet());
  EXPECT_EQ(read_bytes_of(dir.file("working.bak")), "an older copy");

  r = run_batch(dir.path(), {"to-sheet", "DATA.CSV", "CUT.DAT"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "calcconv-batch: CUT.DAT: ミドリスコープのファイルが途中で終わっています。\n");
  EXPECT_EQ(read_bytes_of(dir.file("CUT.DAT")), wb::bytes(cut));
  EXPECT_EQ(hidden_names(dir), "");
  EXPECT_EQ(hidden_names_in(dir.file("LOCKED")), "");
  ::chmod(dir.file("LOCKED").c_str(), 0755);
}

// Started with standard input, output and error closed (as cron or a daemon
// may start it), the program never writes its messages into a user's file.
TEST(FileSafety, ClosedStandardDescriptorsNeverReachAUsersFile) {
  struct closed_case {
    const char* name;
    std::vector<std::string> arguments;
    int exit_code;
  };
  const closed_case cases[] = {
      {"to-sheet with a missing worksheet", {"to-sheet", "DATA.CSV", "NOPE.DAT"}, 1},
      {"to-sheet", {"to-sheet", "DATA.CSV", "SHEET.DAT"}, 0},
      {"to-csv over an existing CSV file", {"--verbose", "to-csv", "SHEET.DAT", "OUT.CSV"}, 0},
  };
  for (const closed_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    put(dir, "SHEET.DAT", a_sheet());
    put(dir, "DATA.CSV", "a,b\r\n");
    put(dir, "OUT.CSV", "older");
    std::string call = "exec \"$BATCH\"";
    for (const std::string& a : c.arguments) call += " " + a;
    const batch_result r = run_in(dir.path(), {"/bin/sh", "-c", call + " <&- >&- 2>&-"});
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(read_bytes_of(dir.file("DATA.CSV")), "a,b\r\n");
    if (c.exit_code == 1) {
      EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")), a_sheet());
    }
    const std::string out = read_bytes_of(dir.file("OUT.CSV"));
    EXPECT_TRUE(out == "older" || out == "old,7") << out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

// One rule for what a worksheet is, for every command: a file whose block
// tag ends inside the first 8 KiB is a worksheet to info, to to-csv and
// to-sheet, and to the guard against writing over one; a file whose tag
// lies just past it is none to any of them.
// to-sheet tells a worksheet given as its data file from the bytes its
// check reads, also when the check would refuse the file for another reason
// first; a CSV file with 00 bytes, or even 00 58, is no worksheet for that.
TEST(FileSafety, ToSheetRefusesAWorksheetAsItsDataFileWhateverElseItHolds) {
  wb::worksheet far;
  far.head = std::string(20000, ' ');
  far.records = wb::string_record("A1", "\x95\x5C");  // no UTF-8
  struct data_case {
    const char* name;
    std::vector<std::string> options;
    std::string data;
    bool refused;
  };
  const data_case cases[] = {
      {"a worksheet", {}, wb::bytes(far), true},
      {"a worksheet that is no UTF-8", {"--utf8"}, wb::bytes(far), true},
      {"a worksheet beyond the reach of a cell",
       {},
       std::string(3000, '\n') + wb::bytes(far),
       true},
      {"a CSV file with 00 bytes",
       {},
       std::string(300, ' ') + std::string("a\0b,\0X\r\n", 9),
       false},
  };
  for (const data_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    put(dir, "SHEET.DAT", a_sheet());
    put(dir, "DATA.CSV", c.data);
    std::vector<std::string> call = c.options;
    call.insert(call.end(), {"to-sheet", "DATA.CSV", "SHEET.DAT"});
    const batch_result r = run_batch(dir.path(), call);
    if (c.refused) {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err,
                "calcconv-batch: DATA.CSV: "
                "データファイルはミドリスコープのファイルです。変換しません。\n");
      EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")), a_sheet());
      EXPECT_FALSE(file_exists(dir.file("working.bak")));
    } else {
      EXPECT_EQ(r.exit_code, 0) << r.err;
    }
    EXPECT_EQ(hidden_names(dir), "");
  }
}

TEST(FileSafety, EveryCommandTellsAWorksheetByTheSameRule) {
  auto tag_ending_at = [](int offset) {
    wb::worksheet w;
    w.head = std::string(static_cast<std::size_t>(offset - 1), ' ');
    w.records = wb::string_record("A1", "far");
    return wb::bytes(w);
  };
  struct rule_case {
    const char* name;
    std::string file;
    bool worksheet;
  };
  // The first tag may lie anywhere after the file head, as far as the end.
  wb::worksheet near_end;
  near_end.head = std::string(1 << 20, ' ');
  near_end.records = wb::string_record("A1", "far");
  wb::worksheet no_preamble = near_end;
  no_preamble.preamble = "@18 no end";
  const rule_case cases[] = {
      {"tag ending at 8191", tag_ending_at(8191), true},
      {"tag ending at 8192", tag_ending_at(8192), true},
      {"tag ending at 20000", tag_ending_at(20000), true},
      {"tag 1 MiB in, near the end", wb::bytes(near_end), true},
      {"tag 1 MiB in, no preamble end", wb::bytes(no_preamble), false},
      {"a long file with no 00 byte", std::string(1 << 20, 'x') + "\r\n", false},
  };
  for (const rule_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    put(dir, "FAR.DAT", c.file);
    put(dir, "SHEET.DAT", a_sheet());
    put(dir, "DATA.CSV", "new\r\n");

    const batch_result info = run_batch(dir.path(), {"info", "FAR.DAT"});
    EXPECT_EQ(info.exit_code, c.worksheet ? 0 : 1) << info.out << info.err;

    const batch_result from = run_batch(dir.path(), {"to-csv", "FAR.DAT", "FAR.CSV"});
    EXPECT_EQ(from.exit_code, c.worksheet ? 0 : 1) << from.err;
    if (c.worksheet) {
      EXPECT_EQ(read_bytes_of(dir.file("FAR.CSV")), "far");
    } else {
      EXPECT_EQ(
          from.err.rfind("calcconv-batch: FAR.DAT: ミドリスコープのファイルの形式が誤りです。", 0),
          0u)
          << from.err;
    }

    const batch_result book = run_batch(dir.path(), {"to-xlsx", "FAR.DAT", "far.xlsx"});
    EXPECT_EQ(book.exit_code, c.worksheet ? 0 : 1) << book.err;
    EXPECT_EQ(file_exists(dir.file("far.xlsx")), c.worksheet);
    // Named as the workbook of another worksheet: kept if a worksheet.
    const batch_result over = run_batch(dir.path(), {"to-xlsx", "SHEET.DAT", "FAR.DAT"});
    EXPECT_EQ(over.exit_code, c.worksheet ? 1 : 0) << over.err;
    EXPECT_EQ(read_bytes_of(dir.file("FAR.DAT")) == c.file, c.worksheet);
    put(dir, "FAR.DAT", c.file);

    // Named as the CSV file of another worksheet: kept if a worksheet.
    const batch_result into = run_batch(dir.path(), {"to-csv", "SHEET.DAT", "FAR.DAT"});
    EXPECT_EQ(into.exit_code, c.worksheet ? 1 : 0) << into.err;
    EXPECT_EQ(read_bytes_of(dir.file("FAR.DAT")) == c.file, c.worksheet);

    // As the data file of to-sheet: refused if a worksheet.
    put(dir, "FAR.DAT", c.file);
    const std::string sheet = read_bytes_of(dir.file("SHEET.DAT"));
    const batch_result data =
        run_batch(dir.path(), {"to-sheet", "--check", "FAR.DAT", "SHEET.DAT"});
    EXPECT_EQ(data.exit_code, c.worksheet ? 1 : 0) << data.err;
    if (c.worksheet) {
      EXPECT_EQ(data.err,
                "calcconv-batch: FAR.DAT: "
                "データファイルはミドリスコープのファイルです。変換しません。\n");
    }

    // As the worksheet of to-sheet: written if a worksheet.
    const batch_result write = run_batch(dir.path(), {"to-sheet", "DATA.CSV", "FAR.DAT"});
    EXPECT_EQ(write.exit_code, c.worksheet ? 0 : 1) << write.err;
    EXPECT_EQ(read_bytes_of(dir.file("FAR.DAT")) == c.file, !c.worksheet);
    EXPECT_EQ(hidden_names(dir), "");
  }
}

}  // namespace
