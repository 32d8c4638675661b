// The names of the DOS layer on real files: the error numbers of names,
// Shift-JIS names with their separators and double-byte characters, case,
// the root, the search for a file, and the folders made, found and removed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "platform/dos.h"
#include "platform/dos_host_calls.h"
#include "support/dos_fixture.h"
#include "support/host_faults.h"
#include "support/scratch_dir.h"
#include "support/texts.h"

namespace {

struct name_case {
  const char* name;  // Shift-JIS bytes
  int open_error;
  int create_error;
};

TEST_F(DosTest, ErrorNumbersOfNames) {
  ASSERT_EQ(::mkfifo("PIPE", 0666), 0);  // no regular file: never opened, would block
  const name_case cases[] = {
      {"NONE.CSV", dos_error::file_not_found, 0},
      {"NODIR\\A.CSV", dos_error::path_not_found, dos_error::path_not_found},
      {"NODIR/A.CSV", dos_error::path_not_found, dos_error::path_not_found},
      {"DATA.CSV\\A.CSV", dos_error::path_not_found, dos_error::path_not_found},
      {"A:DATA.CSV", dos_error::path_not_found, dos_error::path_not_found},
      {"c:\\DATA.CSV", dos_error::path_not_found, dos_error::path_not_found},
      {"SUB:X", dos_error::path_not_found, dos_error::path_not_found},
      {"RO.CSV", dos_error::access_denied, dos_error::access_denied},
      {"SUB", dos_error::access_denied, dos_error::access_denied},
      {".", dos_error::access_denied, dos_error::access_denied},
      {"PIPE", dos_error::access_denied, dos_error::access_denied},
      {"SUB\\", dos_error::path_not_found, dos_error::path_not_found},
      {"SUB\\\\IN.CSV", dos_error::path_not_found, dos_error::path_not_found},
      {"", dos_error::path_not_found, dos_error::path_not_found},
      // Bytes that are no Shift-JIS character: a lone lead byte, 0x80, an
      // unassigned double-byte code.
      {"BAD\x95", dos_error::file_not_found, dos_error::path_not_found},
      {"BAD\x80.CSV", dos_error::file_not_found, dos_error::path_not_found},
      {"\x85\x40.CSV", dos_error::file_not_found, dos_error::path_not_found},
      {"\x80\\A.CSV", dos_error::path_not_found, dos_error::path_not_found},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.name);
    int h = -1;
    EXPECT_EQ(open(c.name, &h), c.open_error);
    if (c.open_error == 0) close(h);
    EXPECT_EQ(create(c.name, &h), c.create_error);
    if (c.create_error == 0) close(h);
  }
  // Nothing was emptied or made on the way.
  EXPECT_EQ(read_bytes_of("RO.CSV"), "keep");
  EXPECT_EQ(host_file_size("NODIR"), -1);
}

TEST_F(DosTest, NamesAreMatchedIgnoringCase) {
  int h = -1;
  ASSERT_EQ(open("data.csv", &h), 0);
  EXPECT_EQ(read_all(h), "0123456789");
  close(h);
  ASSERT_EQ(open("sub\\In.Csv", &h), 0);
  EXPECT_EQ(read_all(h), "in");
  close(h);

  // Creating empties the existing file of that name rather than adding a
  // second one that differs in case.
  ASSERT_EQ(create("Data.Csv", &h), 0);
  close(h);
  EXPECT_EQ(host_file_size("DATA.CSV"), 0);
  EXPECT_EQ(host_file_size("Data.Csv"), -1);
  ASSERT_EQ(create("sub/NEW.CSV", &h), 0);
  close(h);
  EXPECT_EQ(host_file_size("SUB/NEW.CSV"), 0);

  // The exact name wins over a case variant.
  make_file("Mixed.txt", "exact");
  make_file("MIXED.TXT", "upper");
  ASSERT_EQ(open("Mixed.txt", &h), 0);
  EXPECT_EQ(read_all(h), "exact");
  close(h);
  // Only ASCII letters fold.
  make_file("\xEF\xBD\x81.TXT", "fullwidth a");                             // U+FF41
  EXPECT_EQ(open(sjis_of("\xEF\xBC\xA1.TXT")), dos_error::file_not_found);  // U+FF21
}

// A name that is not there as typed is found whatever its case: the
// smallest spelling there is (strcmp: an upper-case letter before its
// lower-case one), unless the exact spelling is there. A large folder is not
// listed for it, but each spelling looked up: the same name wins in both.
TEST_F(DosTest, CaseVariantsAreFoundAlikeInSmallAndLargeFolders) {
  struct entry {
    const char* name;
    const char* bytes;  // nullptr: a symlink that leads nowhere
  };
  struct variant_case {
    const char* label;
    std::vector<entry> entries;
    const char* typed;
    int error;
    const char* read;  // what the file opened holds
  };
  const variant_case cases[] = {
      {"the first letter decides",
       {{"aBCD.EFG", "b"}, {"Abcd.efg", "a"}, {"abcD.efg", "c"}},
       "ABCD.EFG",
       0,
       "a"},
      {"a later letter decides", {{"abcD.EFG", "d"}, {"abCd.efg", "c"}}, "ABCD.EFG", 0, "c"},
      {"the exact spelling wins",
       {{"ABCD.EFG", "upper"}, {"abcd.efg", "exact"}},
       "abcd.efg",
       0,
       "exact"},
      {"a link that leads nowhere is the smallest",
       {{"ABCD.efg", nullptr}, {"abcd.EFG", "file"}},
       "abcd.efg",
       dos_error::file_not_found,
       ""},
      {"none", {{"abcd.efh", "other"}}, "ABCD.EFG", dos_error::file_not_found, ""},
  };
  for (const bool large : {false, true}) {
    for (const variant_case& c : cases) {
      SCOPED_TRACE(std::string(large ? "large folder, " : "small folder, ") + c.label);
      const std::string folder = large ? "LARGE" : "SMALL";
      make_directory(folder);
      if (large) {
        // As many bytes of folder as the 128 spellings of the name need.
        struct stat st = {};
        for (int i = 0; i < 20000 && ::stat(folder.c_str(), &st) == 0 && st.st_size < 128 * 128;
             ++i)
          make_file(folder + "/PAD" + std::to_string(i), "");
      }
      for (const entry& e : c.entries) {
        const std::string path = folder + "/" + e.name;
        if (e.bytes)
          make_file(path, e.bytes);
        else
          ASSERT_EQ(::symlink("nowhere", path.c_str()), 0);
      }
      const int listed_before = host_faults::calls(host_faults::call::readdir);
      int h = -1;
      EXPECT_EQ(open(folder + "/" + c.typed, &h), c.error);
      if (c.error == 0) {
        EXPECT_EQ(read_all(h), c.read);
        close(h);
      }
      bool exact = false;
      for (const entry& e : c.entries) exact = exact || std::string(e.name) == c.typed;
      EXPECT_EQ(host_faults::calls(host_faults::call::readdir) > listed_before, !large && !exact)
          << "a small folder is listed, a large one not, nor one with the exact name";
      for (const entry& e : c.entries) ASSERT_EQ(::unlink((folder + "/" + e.name).c_str()), 0);
    }
  }
  // Creating a name that is there in another case empties that file.
  make_file("LARGE/abcd.efg", "full");
  int h = -1;
  ASSERT_EQ(create("LARGE/ABCD.EFG", &h), 0);
  close(h);
  EXPECT_EQ(host_file_size("LARGE/abcd.efg"), 0);
  EXPECT_EQ(host_file_size("LARGE/ABCD.EFG"), -1);
}

TEST_F(DosTest, LeadingSeparatorIsTheRoot) {
  std::string name;
  for (char c : dir_.path() + "/SUB/IN.CSV") name += c == '/' ? '\\' : c;
  int h = -1;
  ASSERT_EQ(open(name, &h), 0);
  EXPECT_EQ(read_all(h), "in");
  close(h);
  // The directories on the way are matched ignoring case too ("\TMP\...").
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_EQ(open(upper, &h), 0);
  EXPECT_EQ(read_all(h), "in");
}

TEST_F(DosTest, DoubleByteNamesAreCharactersNotBytes) {
  // 表 is 95 5C and ソ is 83 5C: their trail byte is no separator.
  int h = -1;
  ASSERT_EQ(create(sjis_of("表.CSV"), &h), 0);
  int done = 0;
  ASSERT_EQ(write(h, "hyo", &done), 0);
  close(h);
  ASSERT_EQ(create(sjis_of("ソフト.CSV"), &h), 0);
  close(h);
  EXPECT_EQ(read_bytes_of("表.CSV"), "hyo");
  EXPECT_EQ(host_file_size("ソフト.CSV"), 0);

  dos_find_data found;
  ASSERT_EQ(dos_find_first(bytes_of(sjis_of("表.CSV")), 6, &found), 0);
  EXPECT_EQ(found.size, 3);
  ASSERT_EQ(open(sjis_of("表.CSV"), &h), 0);
  EXPECT_EQ(read_all(h), "hyo");
  close(h);
  ASSERT_EQ(open(sjis_of("ソフト.CSV"), &h), 0);
  close(h);

  // As a directory, and after a separator.
  make_directory("表");
  make_file("表/ソ.TXT", "so");
  ASSERT_EQ(open(sjis_of("表\\ソ.TXT"), &h), 0);
  EXPECT_EQ(read_all(h), "so");
  close(h);
  ASSERT_EQ(open(sjis_of("表/ソ.TXT"), &h), 0);
  close(h);
  // Half-width katakana are single bytes.
  ASSERT_EQ(create(sjis_of("ｶﾅ.TXT"), &h), 0);
  close(h);
  EXPECT_EQ(host_file_size("ｶﾅ.TXT"), 0);
}

TEST_F(DosTest, FindFirstFindsRegularFilesOnly) {
  ASSERT_EQ(::mkfifo("PIPE", 0666), 0);
  make_file("HUGE.DAT", "");
  ASSERT_EQ(::truncate("HUGE.DAT", (1LL << 32) + 5), 0);  // sparse
  struct find_case {
    const char* name;
    int error;
    std::int64_t size;
  };
  const find_case cases[] = {
      {"DATA.CSV", 0, 10},
      {"data.csv", 0, 10},
      {"RO.CSV", 0, 4},
      {"sub/in.csv", 0, 2},
      {"HUGE.DAT", 0, (4LL << 30) + 5},  // the whole size, not its low 32 bits
      {"SUB", dos_error::file_not_found, 0},
      {"NONE", dos_error::file_not_found, 0},
      {"NODIR\\A", dos_error::path_not_found, 0},
      {"DATA.*", dos_error::file_not_found, 0},
      {"PIPE", dos_error::file_not_found, 0},
  };
  for (const find_case& c : cases) {
    SCOPED_TRACE(c.name);
    dos_find_data found;
    found.size = -1;
    EXPECT_EQ(dos_find_first(bytes_of(c.name), length_of(c.name), &found), c.error);
    if (c.error == 0) {
      EXPECT_EQ(found.size, c.size);
    }
  }
}

}  // namespace

// ---- folders ---------------------------------------------------------------

// Folders made, found and removed by the DOS layer: a folder made is synced
// into the folder that holds it before anything can be put into it.
namespace {

std::string calls;
dos_host_call refused = dos_host_call::acl_free;
// Each call noted by its name; the one asked for refused.
struct recording_hook : dos_host_hook {
  int before(dos_host_call c) override {
    calls += std::string(dos_host_call_name(c)) + " ";
    return c == refused ? EIO : 0;
  }
};

class DosFolders : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    dos_use_host_paths(GetParam());
    calls.clear();
    refused = dos_host_call::acl_free;
    dos_use_host_hook(recording_);
  }
  void TearDown() override {
    dos_restore_host_calls();
    dos_use_host_paths(false);
  }
  scratch_dir dir_;
  recording_hook recording_;
};

TEST_P(DosFolders, AFolderMadeIsSyncedIntoItsParent) {
  make_directory("OUT");
  bool made = false;
  ASSERT_EQ(dos_make_directory(bytes_of("OUT/NEW"), 7, &made), dos_error::none);
  EXPECT_TRUE(made);
  const std::size_t mkdir_at = calls.find("mkdir ");
  ASSERT_NE(mkdir_at, std::string::npos) << calls;
  EXPECT_EQ(calls.substr(mkdir_at), "mkdir open fsync close ") << "the parent synced";

  calls.clear();
  ASSERT_EQ(dos_make_directory(bytes_of("OUT/NEW"), 7, &made), dos_error::none);
  EXPECT_FALSE(made) << "there already";
  EXPECT_EQ(calls.find("mkdir"), std::string::npos);
}

TEST_P(DosFolders, AFailedSyncOfTheParentIsAFailure) {
  refused = dos_host_call::fsync;
  bool made = false;
  EXPECT_EQ(dos_make_directory(bytes_of("NEW"), 3, &made), dos_error::write_fault);
  EXPECT_TRUE(made) << "made, not known to be on the disk";
}

TEST_P(DosFolders, FoundAndRemovedWhenEmpty) {
  make_directory("SUB");
  make_file("SUB/FILE", "x");
  make_file("PLAIN", "x");
  struct find_case {
    const char* name;
    int error;
    bool exists;
  };
  const find_case cases[] = {
      {"SUB", dos_error::none, true},
      {"NONE", dos_error::none, false},
      // Host paths tell why (DOS names refuse as DOS does).
      {"PLAIN", GetParam() ? dos_error::not_a_folder : dos_error::access_denied, false},
      {"PLAIN/X", dos_error::path_not_found, false},
  };
  for (const find_case& c : cases) {
    SCOPED_TRACE(c.name);
    bool exists = !c.exists;
    EXPECT_EQ(dos_find_directory(bytes_of(c.name), length_of(c.name), &exists), c.error);
    EXPECT_EQ(exists, c.exists);
  }
  EXPECT_EQ(dos_remove_directory(bytes_of("SUB"), 3), dos_error::access_denied) << "not empty";
  EXPECT_EQ(dos_remove_directory(bytes_of("PLAIN"), 5), dos_error::access_denied) << "no folder";
  EXPECT_EQ(dos_remove_directory(bytes_of("NONE"), 4), dos_error::path_not_found);
  ASSERT_EQ(::unlink("SUB/FILE"), 0);
  EXPECT_EQ(dos_remove_directory(bytes_of("SUB"), 3), dos_error::none);
  EXPECT_EQ(host_file_size("SUB"), -1);
}

INSTANTIATE_TEST_SUITE_P(Names, DosFolders, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "HostPaths" : "DosNames");
                         });

}  // namespace
