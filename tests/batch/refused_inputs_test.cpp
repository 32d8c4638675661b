// to-sheet refuses, before anything is written, what would lose a user's
// cells or reach a file it was not meant to: a data file without a single
// value (unless --allow-empty), and a --backup name that is not a plain
// file or a free name. The real program on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "support/batch_run.h"
#include "support/temp_dir.h"
#include "support/worksheet_builder.h"

namespace wb = worksheet_builder;

namespace {

std::string a_sheet() {
  return wb::bytes(
      wb::with_records(wb::string_record("A1", "keep") + wb::numeric_record("B1", "7", "7")));
}

// Every name in a folder with its bytes (a symlink as "-> target").
std::map<std::string, std::string> contents_of(const temp_dir& dir) {
  std::map<std::string, std::string> found;
  const batch_result r = run_in(dir.path(), {"/bin/sh", "-c", "ls -A"});
  for (const std::string& name : lines_of(r.out)) {
    const std::string path = dir.file(name);
    struct stat st = {};
    ::lstat(path.c_str(), &st);
    if (S_ISLNK(st.st_mode)) {
      char target[256] = {};
      const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
      found[name] = "-> " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    } else if (S_ISREG(st.st_mode)) {
      found[name] = read_bytes_of(path);
    } else {
      found[name] = "(other)";
    }
  }
  return found;
}

struct empty_case {
  const char* name;
  const char* data;  // DATA.CSV's bytes; nullptr: "-" with an empty input
  bool allow_empty;
  bool check;
};

const empty_case empty_cases[] = {
    {"EmptyFile", "", false, false},
    {"OnlyCommasAndLineEnds", ",,\r\n", false, false},
    {"OnlyLineEnds", "\r\n\r\n,\r\n", false, false},
    {"EmptyStandardInput", nullptr, false, false},
    {"CheckOfAnEmptyFile", "", false, true},
    {"CheckOfOnlyCommas", ",,\r\n", false, true},
    {"AllowedEmptyFile", "", true, false},
    {"AllowedOnlyCommas", ",,\r\n", true, false},
    {"AllowedEmptyStandardInput", nullptr, true, false},
};

void PrintTo(const empty_case& c, std::ostream* os) { *os << c.name; }

class EmptyDataFile : public ::testing::TestWithParam<empty_case> {};

TEST_P(EmptyDataFile, IsRefusedUnlessAllowed) {
  const empty_case& c = GetParam();
  temp_dir dir;
  write_bytes_to(dir.file("SHEET.DAT"), a_sheet());
  write_bytes_to(dir.file("working.bak"), "an older copy");
  write_bytes_to(dir.file("SAVED.BAK"), "an older backup");
  if (c.data) write_bytes_to(dir.file("DATA.CSV"), c.data);
  std::vector<std::string> call = {"to-sheet", c.data ? "DATA.CSV" : "-", "SHEET.DAT"};
  if (c.allow_empty) call.push_back("--allow-empty");
  if (c.check) call.push_back("--check");
  // With a backup of its own too: neither copy is touched by a refusal.
  for (const bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "--backup SAVED.BAK" : "working.bak");
    std::vector<std::string> args = call;
    if (backup) args.insert(args.end(), {"--backup", "SAVED.BAK"});
    write_bytes_to(dir.file("SHEET.DAT"), a_sheet());
    const auto before = contents_of(dir);
    const batch_result r = run_batch(dir.path(), args, english_locale);
    if (c.allow_empty) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_NE(read_bytes_of(dir.file("SHEET.DAT")), a_sheet()) << "its cells are gone";
      EXPECT_EQ(read_bytes_of(dir.file(backup ? "SAVED.BAK" : "working.bak")), a_sheet());
      continue;
    }
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, std::string("calcconv-batch: ") + (c.data ? "DATA.CSV" : "-") +
                         ": the data file holds no value; nothing is changed (--allow-empty "
                         "writes it)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(contents_of(dir), before) << "nothing is touched";
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, EmptyDataFile, ::testing::ValuesIn(empty_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The Japanese line of the refusal.
TEST(EmptyDataFileMessage, IsInJapaneseOnAJapaneseLocale) {
  temp_dir dir;
  write_bytes_to(dir.file("SHEET.DAT"), a_sheet());
  write_bytes_to(dir.file("DATA.CSV"), "");
  const batch_result r = run_batch(dir.path(), {"to-sheet", "DATA.CSV", "SHEET.DAT"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "calcconv-batch: DATA.CSV: "
            "データファイルに値がありません。何も変更しません（--allow-empty で書き込みます）。\n");
}

// The interactive program's mode 2 is not changed: the batch program's
// option is its own.
TEST(AllowEmptyOption, IsForToSheetOnly) {
  temp_dir dir;
  write_bytes_to(dir.file("SHEET.DAT"), a_sheet());
  const batch_result r =
      run_batch(dir.path(), {"to-csv", "--allow-empty", "SHEET.DAT", "OUT.CSV"}, english_locale);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("option '--allow-empty' is for to-sheet only"), std::string::npos) << r.err;
  EXPECT_FALSE(file_exists(dir.file("OUT.CSV")));
}

// ---- --backup ----------------------------------------------------------------

struct backup_case {
  const char* name;
  const char* shell;  // makes BACKUP in the folder
};

const backup_case refused_backups[] = {
    {"SymlinkToAFile", "echo target > TARGET; ln -s TARGET BACKUP"},
    {"SymlinkToDevNull", "ln -s /dev/null BACKUP"},
    {"SymlinkToNowhere", "ln -s NOWHERE BACKUP"},
    {"Fifo", "mkfifo BACKUP"},
    {"Folder", "mkdir BACKUP"},
};

void PrintTo(const backup_case& c, std::ostream* os) { *os << c.name; }

class RefusedBackup : public ::testing::TestWithParam<backup_case> {};

TEST_P(RefusedBackup, LeavesEveryFileAsItWas) {
  const backup_case& c = GetParam();
  temp_dir dir;
  write_bytes_to(dir.file("SHEET.DAT"), a_sheet());
  write_bytes_to(dir.file("DATA.CSV"), "new,1\r\n");
  write_bytes_to(dir.file("working.bak"), "an older copy");
  ASSERT_EQ(run_in(dir.path(), {"/bin/sh", "-c", c.shell}).exit_code, 0);
  const auto before = contents_of(dir);
  const batch_result r = run_batch(
      dir.path(), {"to-sheet", "DATA.CSV", "SHEET.DAT", "--backup", "BACKUP"}, english_locale);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "calcconv-batch: BACKUP: the backup is a symlink or no regular file; nothing is "
            "changed\n");
  EXPECT_EQ(contents_of(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Names, RefusedBackup, ::testing::ValuesIn(refused_backups),
                         [](const auto& info) { return std::string(info.param.name); });

// A regular file or a free name takes the backup; a symlink in a folder
// above it is only a path.
TEST(Backup, AFileOrAFreeNameTakesTheCopy) {
  for (const char* name : {"OLD.BAK", "NEW.BAK", "linked/NEW.BAK"}) {
    SCOPED_TRACE(name);
    temp_dir dir;
    ASSERT_EQ(::mkdir(dir.file("real").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("real", dir.file("linked").c_str()), 0);
    write_bytes_to(dir.file("SHEET.DAT"), a_sheet());
    write_bytes_to(dir.file("DATA.CSV"), "new,1\r\n");
    write_bytes_to(dir.file("OLD.BAK"), "older");
    const batch_result r =
        run_batch(dir.path(), {"to-sheet", "DATA.CSV", "SHEET.DAT", "--backup", name});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_bytes_of(dir.file(name)), a_sheet());
  }
}

// In Japanese too.
TEST(Backup, TheRefusalIsInJapaneseOnAJapaneseLocale) {
  temp_dir dir;
  write_bytes_to(dir.file("SHEET.DAT"), a_sheet());
  write_bytes_to(dir.file("DATA.CSV"), "new,1\r\n");
  ASSERT_EQ(::symlink("/dev/null", dir.file("BACKUP").c_str()), 0);
  const batch_result r =
      run_batch(dir.path(), {"to-sheet", "DATA.CSV", "SHEET.DAT", "--backup", "BACKUP"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "calcconv-batch: BACKUP: "
            "バックアップ先がシンボリックリンクか通常のファイルではありません。何も変更しません。"
            "\n");
  EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")), a_sheet());
}

}  // namespace
