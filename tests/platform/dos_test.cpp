// The DOS file functions on real files: error numbers, names (Shift-JIS,
// separators, case), read-only files, handles, writes and seeks.
#include "platform/dos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "support/host_faults.h"
#include "support/scratch_dir.h"
#include "support/texts.h"

namespace {

// Runs the DOS file functions on real files in a scratch directory and checks both the error
// number returned and what the host then holds. The fixture makes the same few files before each
// test and offers wrappers that note every handle they get, so that handles a test leaves open are
// closed afterwards. Names go in as Shift-JIS bytes with a length, while the host side is checked
// through its own names. Host failures are injected by arming host_faults just before the call
// that is to meet them, so the order of those two lines matters.
const unsigned char* bytes_of(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
int length_of(const std::string& s) { return static_cast<int>(s.size()); }

class DosTest : public ::testing::Test {
 protected:
  // The relative names land in the scratch directory because dir_, a member, is constructed before
  // SetUp runs.
  void SetUp() override {
    host_faults::install();
    make_file("DATA.CSV", "0123456789");
    make_file("RO.CSV", "keep", 0444);
    make_directory("SUB");
    make_file("SUB/IN.CSV", "in");
  }
  // Results are ignored here, since a test may have ended early. The handles must still go back:
  // they are numbers from one limited set for the whole process, and the test that uses them all
  // up counts on every one being free.
  void TearDown() override {
    for (int h : handles_) dos_close(h);
    host_faults::uninstall();
  }

  // Only a successful open is noted in handles_. The caller may leave out the handle when just the
  // error number matters; TearDown then closes it.
  int open(const std::string& name, int* handle = nullptr) {
    int h = -1;
    int error = dos_open(bytes_of(name), length_of(name), &h);
    if (error == 0) handles_.push_back(h);
    if (handle) *handle = h;
    return error;
  }
  int create(const std::string& name, int* handle = nullptr) {
    int h = -1;
    int error = dos_create(bytes_of(name), length_of(name), &h);
    if (error == 0) handles_.push_back(h);
    if (handle) *handle = h;
    return error;
  }
  // Tests close through this rather than dos_close, so that the number also leaves handles_. A
  // number left there would be closed a second time by TearDown, or be listed twice once it is
  // handed out again.
  void close(int h) {
    EXPECT_EQ(dos_close(h), 0);
    std::erase(handles_, h);
  }
  // Reads from the current position, not from the start, in pieces of up to 256 bytes. A read
  // error ends the loop just as the end of the file does, so it shows only as text shorter than
  // the caller expects.
  std::string read_all(int h) {
    std::string out;
    char buffer[256];
    int done = 0;
    while (dos_read(h, buffer, sizeof buffer, &done) == 0 && done > 0)
      out.append(buffer, static_cast<std::size_t>(done));
    return out;
  }
  int write(int h, const std::string& bytes, int* done) {
    return dos_write(h, bytes.data(), length_of(bytes), done);
  }

  // Declared before handles_ and destroyed after TearDown, so the directory is still there while
  // the handles are being closed.
  scratch_dir dir_;
  std::vector<int> handles_;
};

// An error of 0 means that the call succeeds. The two columns differ where a missing last name
// matters: NONE.CSV cannot be opened but can be created, while a name that cannot be made at all
// turns from file_not_found into path_not_found.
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
  // Each name is opened before it is created. The other way round, the create would make NONE.CSV
  // and the open after it would succeed.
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

// Root passes the host's own permission checks, so a trial open would not refuse these files. The
// mode bits have to decide: 0464 gives the owner only read, 0600 gives the owner read and write.
TEST_F(DosTest, ReadOnlyMeansTheOwnerWriteBitAlsoForRoot) {
  // Group and others may write, the owner may not: DOS sees a read-only file.
  make_file("GW.CSV", "data", 0464);
  EXPECT_EQ(open("GW.CSV"), dos_error::access_denied);
  EXPECT_EQ(create("GW.CSV"), dos_error::access_denied);
  // The refusal has to come before the file is emptied.
  EXPECT_EQ(read_bytes_of("GW.CSV"), "data");
  // Only the owner's write bit counts.
  make_file("OW.CSV", "data", 0600);
  EXPECT_EQ(open("OW.CSV"), 0);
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
  // The directory is found as SUB although typed in lower case; the new file takes its name as
  // typed.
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
  // When error is not 0 nothing is opened, and read is not looked at.
  struct variant_case {
    const char* label;
    std::vector<entry> entries;
    const char* typed;
    int error;
    const char* read;  // what the file opened holds
  };
  // In the first case Abcd.efg wins because A (41 hex) is below a (61 hex) at the first byte,
  // whatever follows. In the second both names begin with ab, so the third letter decides and
  // abCd.efg wins. In the link case ABCD.efg is the smallest and is chosen; the open then fails,
  // with no second try at the regular file abcd.EFG.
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
        // The name has seven letters, each in two cases, which gives 2 to the 7th = 128 spellings;
        // at 128 bytes apiece the folder must reach 16384 bytes. The padding stays for the later
        // cases, which find the folder large enough already. The limit of 20000 files ends the
        // loop on a host whose folder size does not grow.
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
      // The count runs on through the whole test, so only the difference across the open tells
      // whether the folder was listed.
      const int listed_before = host_faults::calls(host_faults::call::readdir);
      int h = -1;
      EXPECT_EQ(open(folder + "/" + c.typed, &h), c.error);
      if (c.error == 0) {
        EXPECT_EQ(read_all(h), c.read);
        close(h);
      }
      // The exact spelling is found by a direct lookup, so even a small folder needs no listing
      // then. The folder's own name is typed in its exact case and adds no listing either.
      bool exact = false;
      for (const entry& e : c.entries) exact = exact || std::string(e.name) == c.typed;
      EXPECT_EQ(host_faults::calls(host_faults::call::readdir) > listed_before, !large && !exact)
          << "a small folder is listed, a large one not, nor one with the exact name";
      // A name left behind would compete in the next case: Abcd.efg from the first would beat
      // abCd.efg in the second. For a link, unlink removes the link itself.
      for (const entry& e : c.entries) ASSERT_EQ(::unlink((folder + "/" + e.name).c_str()), 0);
    }
  }
  // Creating a name that is there in another case empties that file.
  make_file("LARGE/abcd.efg", "full");
  int h = -1;
  // LARGE still holds its padding, so the create has to find the other spelling by lookups,
  // without listing the folder.
  ASSERT_EQ(create("LARGE/ABCD.EFG", &h), 0);
  close(h);
  EXPECT_EQ(host_file_size("LARGE/abcd.efg"), 0);
  EXPECT_EQ(host_file_size("LARGE/ABCD.EFG"), -1);
}

TEST_F(DosTest, LeadingSeparatorIsTheRoot) {
  std::string name;
  // The scratch directory's absolute path with each slash turned into a backslash, so the name
  // begins with a backslash and has a separator before every part.
  for (char c : dir_.path() + "/SUB/IN.CSV") name += c == '/' ? '\\' : c;
  int h = -1;
  ASSERT_EQ(open(name, &h), 0);
  EXPECT_EQ(read_all(h), "in");
  close(h);
  // The directories on the way are matched ignoring case too ("\TMP\...").
  std::string upper = name;
  // The cast matters: toupper is undefined for a negative char, which a byte of 80 hex or more can
  // be.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_EQ(open(upper, &h), 0);
  EXPECT_EQ(read_all(h), "in");
}

TEST_F(DosTest, DoubleByteNamesAreCharactersNotBytes) {
  // 表 is 95 5C and ソ is 83 5C: their trail byte is no separator.
  int h = -1;
  // A search for the byte 5C would split this name after 95 and look for a directory that is not
  // there.
  ASSERT_EQ(create(sjis_of("表.CSV"), &h), 0);
  int done = 0;
  ASSERT_EQ(write(h, "hyo", &done), 0);
  close(h);
  ASSERT_EQ(create(sjis_of("ソフト.CSV"), &h), 0);
  close(h);
  EXPECT_EQ(read_bytes_of("表.CSV"), "hyo");
  EXPECT_EQ(host_file_size("ソフト.CSV"), 0);

  dos_find_data found;
  // The length counts bytes, not characters: two for 表 and four for .CSV make 6.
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
  // The bytes begin 95 5C 5C 83 5C. Of the three 5C only the middle one separates; the others are
  // the second halves of 表 and ソ.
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

TEST_F(DosTest, HandlesStayBelow32AndRunOut) {
  std::vector<int> seen;
  // The same file is opened again and again, which is allowed; each open takes a handle of its own
  // until the whole range is in use.
  for (int i = 0; i < dos_handle_limit - dos_first_handle; ++i) {
    int h = -1;
    ASSERT_EQ(open("DATA.CSV", &h), 0) << i;
    EXPECT_GE(h, dos_first_handle);
    EXPECT_LT(h, dos_handle_limit);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), h), 0);
    seen.push_back(h);
  }
  EXPECT_EQ(open("DATA.CSV"), dos_error::too_many_open_files);
  EXPECT_EQ(create("NEW.CSV"), dos_error::too_many_open_files);
  // A create refused for want of a handle must not leave an empty file behind.
  EXPECT_EQ(host_file_size("NEW.CSV"), -1);
  // A closed handle is handed out again.
  close(seen[3]);
  int h = -1;
  EXPECT_EQ(open("DATA.CSV", &h), 0);
  // With all the others in use this is the one free number, so the open has to return it.
  EXPECT_EQ(h, seen[3]);
}

// EMFILE is the limit of the process and ENFILE that of the whole system; DOS has one error number
// for both.
TEST_F(DosTest, HostRunningOutOfDescriptorsIsNoHandleLeft) {
  host_faults::fail_call(host_faults::call::open, 1, EMFILE);
  EXPECT_EQ(open("DATA.CSV"), dos_error::too_many_open_files);
  host_faults::fail_call(host_faults::call::open, 1, ENFILE);
  EXPECT_EQ(create("NEW.CSV"), dos_error::too_many_open_files);
}

// Emptying the file would take the data from under the open handle. The create uses another
// spelling, so the check has to recognise the file and not just compare the names as typed. Once
// the handle is closed the same create succeeds.
TEST_F(DosTest, CreatingOverAFileOpenUnderAHandleIsRefused) {
  int h = -1;
  ASSERT_EQ(open("DATA.CSV", &h), 0);
  EXPECT_EQ(create("data.csv"), dos_error::access_denied);
  EXPECT_EQ(read_bytes_of("DATA.CSV"), "0123456789");
  close(h);
  EXPECT_EQ(create("data.csv", &h), 0);
}

TEST_F(DosTest, CreateEmptiesAndOpenKeeps) {
  int h = -1;
  ASSERT_EQ(open("DATA.CSV", &h), 0);
  // Needed before the create below, which would be refused while the file is open under a handle.
  close(h);
  EXPECT_EQ(read_bytes_of("DATA.CSV"), "0123456789");
  ASSERT_EQ(create("DATA.CSV", &h), 0);
  EXPECT_EQ(host_file_size("DATA.CSV"), 0);
  close(h);
  // A new file can be opened for writing again.
  ASSERT_EQ(create("FRESH.CSV", &h), 0);
  close(h);
  EXPECT_EQ(open("FRESH.CSV"), 0);
}

TEST_F(DosTest, WriteOfZeroBytesEndsTheFileHere) {
  int h = -1;
  ASSERT_EQ(open("DATA.CSV", &h), 0);
  std::int32_t position = -1;
  ASSERT_EQ(dos_seek(h, 4, 0, &position), 0);
  int done = -1;
  ASSERT_EQ(write(h, "ab", &done), 0);
  EXPECT_EQ(done, 2);
  // The two bytes went to positions 4 and 5, so the file position is now 6 and the old 6789 is cut
  // off.
  ASSERT_EQ(dos_write(h, "", 0, &done), 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(read_bytes_of("DATA.CSV"), "0123ab");
  // Beyond the end it lengthens the file with zeros, as DOS does.
  ASSERT_EQ(dos_seek(h, 8, 0, &position), 0);
  ASSERT_EQ(dos_write(h, "", 0, &done), 0);
  // Two zeros fill positions 6 and 7. The length 8 is given because a string made from the literal
  // alone would stop at the first zero byte.
  EXPECT_EQ(read_bytes_of("DATA.CSV"), std::string("0123ab\0\0", 8));
}

TEST_F(DosTest, ShortAndRefusedWrites) {
  int h = -1;
  ASSERT_EQ(create("OUT.CSV", &h), 0);
  int done = -1;

  // The disk fills up during the write: what fit is reported, no error.
  host_faults::limit_disk(3);
  EXPECT_EQ(write(h, "abcdefgh", &done), 0);
  EXPECT_EQ(done, 3);
  EXPECT_EQ(read_bytes_of("OUT.CSV"), "abc");
  // No room at all: refused.
  EXPECT_NE(write(h, "d", &done), 0);
  EXPECT_EQ(done, 0);
  host_faults::limit_disk(-1);

  // Which error number comes back is left open here; it must not be 0, and done must be 0.
  for (int error : {EIO, EBADF, EFBIG}) {
    SCOPED_TRACE(error);
    host_faults::fail_call(host_faults::call::write, 1, error);
    EXPECT_NE(write(h, "x", &done), 0);
    EXPECT_EQ(done, 0);
  }
  // An interrupted write is done again.
  host_faults::fail_call(host_faults::call::write, 1, EINTR);
  EXPECT_EQ(write(h, "de", &done), 0);
  EXPECT_EQ(done, 2);
  // Directly after abc: the refused writes of d and x left no bytes and did not move the file
  // position.
  EXPECT_EQ(read_bytes_of("OUT.CSV"), "abcde");
  // So is an interrupted truncation; a failing one is refused.
  host_faults::fail_call(host_faults::call::ftruncate, 1, EINTR);
  // The new position may be left out by passing a null pointer.
  ASSERT_EQ(dos_seek(h, 4, 0, nullptr), 0);
  EXPECT_EQ(dos_write(h, "", 0, &done), 0);
  EXPECT_EQ(read_bytes_of("OUT.CSV"), "abcd");
  host_faults::fail_call(host_faults::call::ftruncate, 1, EIO);
  ASSERT_EQ(dos_seek(h, 2, 0, nullptr), 0);
  EXPECT_NE(dos_write(h, "", 0, &done), 0);
  EXPECT_EQ(read_bytes_of("OUT.CSV"), "abcd");
}

// The ten bytes come as 4, then 6 of the 16 asked for, then 0. Success with a count of 0 is the
// end of the file, which read_all relies on; a failed read also sets the count to 0 but returns an
// error.
TEST_F(DosTest, ReadsToTheEndAndThroughInterruptions) {
  int h = -1;
  ASSERT_EQ(open("DATA.CSV", &h), 0);
  char buffer[16] = {};
  int done = -1;
  host_faults::fail_call(host_faults::call::read, 1, EINTR);
  ASSERT_EQ(dos_read(h, buffer, 4, &done), 0);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  ASSERT_EQ(dos_read(h, buffer, 16, &done), 0);
  EXPECT_EQ(done, 6);
  ASSERT_EQ(dos_read(h, buffer, 16, &done), 0);
  EXPECT_EQ(done, 0);
  host_faults::fail_call(host_faults::call::read, 1, EIO);
  EXPECT_NE(dos_read(h, buffer, 16, &done), 0);
  EXPECT_EQ(done, 0);
}

TEST_F(DosTest, Seeks) {
  struct seek_case {
    std::int32_t offset;
    int method;
    // A positive value is the very number expected; -1 accepts any error.
    int error;            // 0: moved
    std::int32_t result;  // the new position, or where the file stays
  };
  // The order matters, as each case starts where the one before left the file: 3, then 3+2=5,
  // 5-1=4, the end at 10, 10-4=6. Position 20 lies beyond the ten bytes and is allowed. The
  // refused cases would go below 0 (10-11, 20-100), use an unknown method or pass the 32-bit limit
  // (20+INT32_MAX), and they all stay at 20.
  const seek_case cases[] = {
      {3, 0, 0, 3},           {2, 1, 0, 5},
      {-1, 1, 0, 4},          {0, 2, 0, 10},
      {-4, 2, 0, 6},          {20, 0, 0, 20},
      {-1, 0, -1, 20},        {-11, 2, -1, 20},
      {-100, 1, -1, 20},      {0, 3, dos_error::invalid_function, 20},
      {INT32_MAX, 1, -1, 20}, {0, 0, 0, 0},
  };
  int h = -1;
  ASSERT_EQ(open("DATA.CSV", &h), 0);
  for (const seek_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " method " << c.method);
    std::int32_t position = -7;
    int error = dos_seek(h, c.offset, c.method, &position);
    if (c.error == 0) {
      EXPECT_EQ(error, 0);
      EXPECT_EQ(position, c.result);
    } else {
      if (c.error > 0) {
        EXPECT_EQ(error, c.error);
      }
      EXPECT_NE(error, 0);
    }
    // Where the next byte comes from.
    std::int32_t here = -1;
    // Moving by 0 from the current position reports it without changing it, so the next case still
    // starts from there.
    ASSERT_EQ(dos_seek(h, 0, 1, &here), 0);
    EXPECT_EQ(here, c.result);
  }
  host_faults::fail_call(host_faults::call::lseek, 1, EIO, true);
  EXPECT_NE(dos_seek(h, 0, 0, nullptr), 0);
}

TEST_F(DosTest, InvalidHandles) {
  char b = 0;
  int done = 0;
  // Nothing is open yet, so numbers within the handle range are refused just like those below and
  // above it.
  for (int h : {-1, 0, 4, 5, 31, 32, 255}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(dos_close(h), dos_error::invalid_handle);
    EXPECT_EQ(dos_read(h, &b, 1, &done), dos_error::invalid_handle);
    EXPECT_EQ(dos_write(h, &b, 1, &done), dos_error::invalid_handle);
    EXPECT_EQ(dos_seek(h, 0, 0, nullptr), dos_error::invalid_handle);
  }
  int h = -1;
  ASSERT_EQ(open("DATA.CSV", &h), 0);
  close(h);
  EXPECT_EQ(dos_close(h), dos_error::invalid_handle);
  // A close the host reports as failed still frees the handle.
  ASSERT_EQ(open("DATA.CSV", &h), 0);
  host_faults::fail_call(host_faults::call::close, 1, EIO);
  // Called directly because the fixture's close expects success; the number is therefore taken out
  // of handles_ by hand, or TearDown would close it again.
  EXPECT_NE(dos_close(h), 0);
  std::erase(handles_, h);
  EXPECT_EQ(dos_close(h), dos_error::invalid_handle);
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
  // What is no regular file counts as not found here, whereas opening SUB or PIPE gives
  // access_denied. DATA.* is taken as a plain name: it does not match DATA.CSV.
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
    // A value that no case expects, so a success that leaves the size unset is noticed.
    found.size = -1;
    EXPECT_EQ(dos_find_first(bytes_of(c.name), length_of(c.name), &found), c.error);
    if (c.error == 0) {
      EXPECT_EQ(found.size, c.size);
    }
  }
}

TEST_F(DosTest, FileTimeIsCopiedExactly) {
  set_modification_time("DATA.CSV", {1234567890, 123456789});
  int from = -1;
  int to = -1;
  ASSERT_EQ(open("DATA.CSV", &from), 0);
  ASSERT_EQ(create("COPY.CSV", &to), 0);
  dos_file_time t;
  ASSERT_EQ(dos_get_file_time(from, &t), 0);
  EXPECT_EQ(t.seconds, 1234567890);
  EXPECT_EQ(t.nanoseconds, 123456789);
  ASSERT_EQ(dos_set_file_time(to, t), 0);
  close(to);
  // Looked at after the close, so closing the written file must not change the time that was set.
  EXPECT_EQ(modification_time("COPY.CSV"), (host_time{1234567890, 123456789}));

  // Nanoseconds run from 0 to 999999999; a full second's worth is refused.
  EXPECT_NE(dos_set_file_time(from, {0, 1000000000}), 0);
  host_faults::fail_call(host_faults::call::futimens, 1, EPERM);
  EXPECT_EQ(dos_set_file_time(from, t), dos_error::access_denied);
  host_faults::fail_call(host_faults::call::fstat, 1, EIO);
  EXPECT_NE(dos_get_file_time(from, &t), 0);
}

TEST_F(DosTest, Allocation) {
  void* block = nullptr;
  std::int32_t largest = -1;
  ASSERT_EQ(dos_allocate(65520, &block, &largest), 0);
  ASSERT_NE(block, nullptr);
  // Writing the last of the 65520 bytes checks that the block has its whole length.
  static_cast<unsigned char*>(block)[65519] = 1;
  dos_free(block);

  host_faults::fail_call(host_faults::call::malloc, 1, ENOMEM);
  // Any address that is not null will do: the failing call has to set the pointer to null itself.
  block = &largest;
  EXPECT_EQ(dos_allocate(65520, &block, &largest), dos_error::insufficient_memory);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(largest, 0);
  // The one call counted is the dos_free above; the refused allocation has nothing to give back.
  EXPECT_EQ(host_faults::calls(host_faults::call::free), 1);
}

// EXPECT_EXIT runs the statement in a child process, so the test program itself goes on after
// dos_exit.
TEST(DosExitTest, EndsTheProcessWithTheCode) {
  EXPECT_EXIT(dos_exit(3), ::testing::ExitedWithCode(3), "");
  EXPECT_EXIT(dos_exit(0), ::testing::ExitedWithCode(0), "");
}

}  // namespace
