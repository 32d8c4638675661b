// The DOS file functions with host paths: names looked up exactly as the
// host spells them, of any length, with the error numbers of DOS; files
// opened for reading only; "-" for the standard input and output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_host_calls.h"
#include "support/dos_fixture.h"
#include "support/scratch_dir.h"
#include "support/texts.h"

namespace {

// Runs the DOS file functions on real files while names are taken as host paths, a process-wide
// switch that the fixture turns on before each test and off after it. A table of names is put
// through opening, opening to read and creating, in that order. The tests of "-" put pipes in
// place of descriptors 0 and 1 and restore them, or do so in a child process. The rest cover
// read-only handles, switching back to DOS names, and telling whether two names reach one file.
class DosHostPaths : public dos_files_test {
 protected:
  void SetUp() override {
    dos_use_host_paths(true);
    make_file("Data.csv", "0123456789");
    make_file("RO.CSV", "keep", 0444);
    make_directory("sub");
    make_file("sub/in put.csv", "in");
  }
  void TearDown() override {
    // The base fixture finishes while host paths are still on; only then does the switch go back
    // for later tests.
    dos_files_test::TearDown();
    dos_use_host_paths(false);
  }
};

// The three expected results belong to three calls made one after another on the same name, so
// each can depend on what the calls before it left behind.
struct host_name_case {
  const char* label;
  std::string name;
  int open_error;
  int open_to_read_error;
  int create_error;
};

// A failing case is reported by its name.
void PrintTo(const host_name_case& c, std::ostream* os) { *os << c.label; }

class DosHostPathNames : public DosHostPaths,
                         public ::testing::WithParamInterface<host_name_case> {};

TEST_P(DosHostPathNames, GiveTheErrorNumbersOfDos) {
  const host_name_case& c = GetParam();
  int h = -1;
  // The order matters. Creating "DATA.CSV" first would make the file that both opens are expected
  // not to find, while "Data.csv" is refused to create because the opens before it succeeded.
  EXPECT_EQ(open(c.name, &h), c.open_error);
  EXPECT_EQ(open_to_read(c.name, &h), c.open_to_read_error);
  EXPECT_EQ(create(c.name, &h), c.create_error);
}

using namespace dos_error;

// On Linux a component may have 255 bytes, so 300 is too long even in a short path, and 5000 also
// exceeds the path limit of 4096. "RO.CSV" fails a plain open, which asks for writing too, but
// opens to read.
const host_name_case host_name_cases[] = {
    {"ExactName", "Data.csv", none, none, access_denied},  // open under a handle: not emptied
    {"OtherCaseIsAnotherFile", "DATA.CSV", file_not_found, file_not_found, none},
    {"SpaceInTheName", "sub/in put.csv", none, none, access_denied},
    {"BackslashIsPartOfTheName", "sub\\in put.csv", file_not_found, file_not_found, none},
    {"MissingFolder", "nodir/a.csv", path_not_found, path_not_found, path_not_found},
    {"FileAsFolder", "Data.csv/a.csv", path_not_found, path_not_found, path_not_found},
    {"Folder", "sub", is_a_folder, is_a_folder, access_denied},
    {"FolderWithSlash", "sub/", is_a_folder, is_a_folder, access_denied},
    {"ReadOnlyFile", "RO.CSV", read_only_file, none, access_denied},
    {"DriveLettersAreNames", "A:Data.csv", file_not_found, file_not_found, none},
    {"LongComponent", std::string(300, 'x'), name_too_long, name_too_long, name_too_long},
    {"LongPathOfShortComponents",
     [] {
       // The path has 1000 * 2 + 8 = 2008 characters, under the host's limit, and no component is
       // longer than 8, so it must open like the plain name.
       std::string path;
       for (int i = 0; i < 1000; ++i) path += "./";
       return path + "Data.csv";
     }(),
     none, none, access_denied},
    {"LongerThanTheHostTakes", std::string(5000, 'x'), name_too_long, name_too_long, name_too_long},
    {"Empty", "", file_not_found, file_not_found, path_not_found},
};

INSTANTIATE_TEST_SUITE_P(Table, DosHostPathNames, ::testing::ValuesIn(host_name_cases),
                         [](const ::testing::TestParamInfo<host_name_case>& info) {
                           return std::string(info.param.label);
                         });

TEST_F(DosHostPaths, AFileOpenedToReadIsReadAndNotWritten) {
  int h = -1;
  ASSERT_EQ(open_to_read("RO.CSV", &h), none);
  EXPECT_EQ(read_all(h), "keep");
  int done = 0;
  // The handle itself is valid; the refusal comes at the write, and no byte is counted as done.
  EXPECT_NE(dos_write(h, "x", 1, &done), none);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(read_bytes_of("RO.CSV"), "keep");
}

TEST_F(DosHostPaths, DashIsTheStandardInputCopiedOnceAndReadFromItsStart) {
  // The standard input of this test: a pipe holding a few bytes.
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // Five bytes fit in the pipe's buffer, so this write doesn't wait for a reader. Closing the
  // write end afterwards gives the reader an end of file.
  ASSERT_EQ(::write(pipe_ends[1], "a,b\r\n", 5), 5);
  ::close(pipe_ends[1]);
  int saved_input = ::dup(0);
  ::dup2(pipe_ends[0], 0);
  ::close(pipe_ends[0]);

  int h = -1;
  EXPECT_EQ(open("-", &h), access_denied) << "for reading only";
  ASSERT_EQ(open_to_read("-", &h), none);
  EXPECT_EQ(read_all(h), "a,b\r\n");
  // A pipe can't seek, so going back to 0 and reading the same bytes again works only on a copy.
  EXPECT_EQ(dos_seek(h, 0, 0, nullptr), none);
  EXPECT_EQ(read_all(h), "a,b\r\n");
  dos_find_data found;
  EXPECT_EQ(dos_find_first(bytes_of("-"), 1, &found), none);
  EXPECT_EQ(found.size, 5);
  EXPECT_EQ(dos_close(h), none);
  // The pipe is drained and the first handle closed by now, so these bytes come from the copy kept
  // by the process.
  int again = -1;
  ASSERT_EQ(open_to_read("-", &again), none);
  EXPECT_EQ(read_all(again), "a,b\r\n");

  ::dup2(saved_input, 0);
  ::close(saved_input);
  EXPECT_FALSE(file_exists("-"));
}

// Where the temporary folder takes no unnamed file, the copy of the
// standard input has a hidden name of its own for an instant, and none is
// left. In a process of its own: the copy is made once per process.
struct without_unnamed_files : dos_host_hook {
  // O_TMPFILE includes the bits of O_DIRECTORY on Linux, so the whole mask is compared; testing
  // for any shared bit would also refuse plain opens of folders.
  int open(const char* path, int flags, mode_t mode) override {
    if ((flags & O_TMPFILE) == O_TMPFILE) return refuse<int>(dos_host_call::open, EOPNOTSUPP);
    return dos_host_hook::open(path, flags, mode);
  }
};

TEST_F(DosHostPaths, TheStandardInputIsCopiedWithoutUnnamedFiles) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  make_directory("tmp");
  const std::string tmp = dir_.path() + "/tmp";
  // The child runs the test anew, fixture included: it removes its own
  // folder on its way out.
  const auto leave = [this](int code) {
    // _Exit runs no destructors, so the scratch folder has to be removed by hand here. The exit
    // code tells which step failed: 2 the pipe, 3 the open, 4 the bytes read, 5 a hidden name left
    // over.
    std::error_code ignored;
    std::filesystem::remove_all(dir_.path(), ignored);
    std::_Exit(code);
  };
  // The redirected input, TMPDIR and the hook are changed in the child only, so nothing needs
  // restoring in the parent. Leftover names are looked for while the handle is still open, so the
  // hidden name must be gone by then.
  EXPECT_EXIT(
      {
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0 || ::write(pipe_ends[1], "a,b\r\n", 5) != 5) leave(2);
        ::close(pipe_ends[1]);
        ::dup2(pipe_ends[0], 0);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        static without_unnamed_files file_system;
        dos_use_host_hook(file_system);
        dos_use_host_paths(true);
        int h = -1;
        if (open_to_read("-", &h) != none) leave(3);
        if (read_all(h) != "a,b\r\n") leave(4);
        if (!hidden_names_in(tmp).empty()) leave(5);
        leave(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(DosHostPaths, DashIsTheStandardOutputWrittenAsItComes) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // Until descriptor 1 is restored, anything else written to it lands in the pipe too and would
  // spoil the count below.
  int saved_output = ::dup(1);
  ::dup2(pipe_ends[1], 1);
  ::close(pipe_ends[1]);

  int h = -1;
  ASSERT_EQ(create("-", &h), none);
  int done = 0;
  EXPECT_EQ(dos_seek(h, 0, 0, nullptr), none) << "a seek that does not move";
  EXPECT_EQ(dos_write(h, "abc", 3, &done), none);
  EXPECT_EQ(done, 3);
  // Method 1 counts from the current position, so offset 0 stays at 3 and is accepted, while the
  // next seek would go from 3 back to 0 and is refused.
  EXPECT_EQ(dos_seek(h, 0, 1, nullptr), none);
  EXPECT_NE(dos_seek(h, 0, 0, nullptr), none) << "no way back";
  EXPECT_EQ(dos_write(h, "", 0, &done), none) << "never cut";
  EXPECT_EQ(dos_close(h), none);

  ::dup2(saved_output, 1);
  ::close(saved_output);
  char buffer[16] = {};
  // Exactly three bytes show that the refused seek and the empty write put nothing into the
  // output. The buffer is zeroed, so the text ends after them.
  EXPECT_EQ(::read(pipe_ends[0], buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string(buffer), "abc");
  ::close(pipe_ends[0]);
  EXPECT_FALSE(file_exists("-"));
}

TEST_F(DosHostPaths, DosNamesAgainWhenSwitchedOff) {
  // The fixture's file is "Data.csv", so finding it as "DATA.CSV" shows that case no longer
  // counts, and "-" is an ordinary name that no file has.
  dos_use_host_paths(false);
  EXPECT_EQ(open("DATA.CSV"), none) << "case folded";
  EXPECT_EQ(open_to_read("-"), file_not_found);
}

// Two names of one file, however they reach it; a missing one names none.
TEST_F(DosHostPaths, TwoNamesOfOneFileAreTold) {
  // A hard link shares the file's inode, while a symbolic link has its own and must be followed to
  // reach the same file.
  ASSERT_EQ(::link("Data.csv", "hard.csv"), 0);
  ASSERT_EQ(::symlink("Data.csv", "soft.csv"), 0);
  struct name_pair {
    const char* a;
    const char* b;
    bool same;
  };
  // Equal spelling is not enough: "none.csv" paired with itself is false because no such file
  // exists.
  const name_pair pairs[] = {
      {"Data.csv", "Data.csv", true},  {"Data.csv", "./sub/../Data.csv", true},
      {"Data.csv", "hard.csv", true},  {"soft.csv", "Data.csv", true},
      {"Data.csv", "RO.CSV", false},   {"Data.csv", "data.csv", false},
      {"none.csv", "none.csv", false}, {"Data.csv", "nowhere/none.csv", false},
  };
  for (const name_pair& p : pairs) {
    SCOPED_TRACE(std::string(p.a) + " and " + p.b);
    bool same = !p.same;
    dos_same_named_file(bytes_of(p.a), length_of(p.a), bytes_of(p.b), length_of(p.b), &same);
    EXPECT_EQ(same, p.same);
  }
}

}  // namespace
