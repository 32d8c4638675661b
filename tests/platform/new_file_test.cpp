// New files that replace a file in one step (dos_create_new, dos_commit,
// dos_discard), on a file system with unnamed files and, through the host
// call table, on one without them, where the new file has a hidden name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos.h"
#include "platform/dos_host_calls.h"
#include "support/scratch_dir.h"

namespace {

// Takes new files from dos_create_new through writing to a commit, a discard, a close or the end
// of the process, and checks what is then on the disk. The tests run once with the real host calls
// and once with an openat that refuses unnamed files; SetUp puts the call table in place and
// TearDown restores it. Names are relative, so a test makes its scratch_dir before any file. The
// dos calls take a name as bytes and a length, and the pointer given here lasts only as long as
// the string.
const unsigned char* bytes_of(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// A file system without unnamed files refuses O_TMPFILE.
int no_unnamed_files(int folder, const char* path, int flags, mode_t mode) {
  // O_TMPFILE is several bits, one of them shared with O_DIRECTORY, so all must be set; testing
  // for any bit would also refuse plain opens of a folder.
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  // Passed on to the real table, not the one in use, which would lead back here.
  return dos_real_host_calls().openat(folder, path, flags, mode);
}

struct file_system {
  const char* name;
  bool unnamed_files;
};

class NewFile : public ::testing::TestWithParam<file_system> {
 protected:
  void SetUp() override {
    // A copy of the real table, so that only openat differs between the two runs.
    dos_host_calls calls = dos_real_host_calls();
    if (!GetParam().unnamed_files) calls.openat = no_unnamed_files;
    dos_use_host_calls(calls);
  }
  void TearDown() override { dos_restore_host_calls(); }

  static int create_new(const std::string& name, int* handle, int model = -1, int how = 0) {
    return dos_create_new(bytes_of(name), static_cast<int>(name.size()), model, how, handle);
  }
  static void write(int handle, const std::string& bytes) {
    int done = 0;
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_EQ(dos_write(handle, bytes.data(), static_cast<int>(bytes.size()), &done), 0);
    ASSERT_EQ(done, static_cast<int>(bytes.size()));
  }
  // While the new file is written: no name at all, or one hidden name with
  // no more permission bits than the file will have.
  static void expect_hidden_while_written(mode_t final_bits) {
    const std::string hidden = hidden_names_in(".");
    if (GetParam().unnamed_files) {
      EXPECT_EQ(hidden, "");
    } else {
      ASSERT_EQ(hidden.find(' '), std::string::npos) << hidden;
      // Searching backwards from position 0 can match only at the start, so this tests the prefix;
      // an empty list of names fails here too.
      EXPECT_EQ(hidden.rfind(".OUT.CSV.calcconv-new-", 0), 0u) << hidden;
      struct stat st = {};
      ASSERT_EQ(::stat(hidden.c_str(), &st), 0);
      // Leaves the bits the final file will lack: for final bits 0640, a mode of 0600 gives 0,
      // while 0644 gives 0004 and fails.
      EXPECT_EQ(st.st_mode & 0777 & ~final_bits, 0u) << "never wider than the file";
    }
  }
};

TEST_P(NewFile, ReplacesTheOldFileOnlyWhenPutInPlace) {
  scratch_dir dir;
  make_file("OUT.CSV", "old", 0640);
  int h = -1;
  ASSERT_EQ(create_new("OUT.CSV", &h), 0);
  write(h, "new content");
  expect_hidden_while_written(0640);
  EXPECT_EQ(read_bytes_of("OUT.CSV"), "old") << "not touched before the commit";
  ASSERT_EQ(dos_commit(h), 0);
  EXPECT_EQ(read_bytes_of("OUT.CSV"), "new content");
  struct stat st = {};
  ASSERT_EQ(::stat("OUT.CSV", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the bits of the file it replaced";
  EXPECT_EQ(hidden_names_in("."), "");
  // A commit uses up the handle, so no test closes one after committing it.
  EXPECT_EQ(dos_close(h), dos_error::invalid_handle) << "the handle is gone";
}

TEST_P(NewFile, MakesAFileThatWasNotThere) {
  scratch_dir dir;
  int h = -1;
  ASSERT_EQ(create_new("OUT.CSV", &h), 0);
  write(h, "first");
  // The mask can be read only by setting it, so it is put back at once. A mask of 022 makes the
  // expected bits 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  expect_hidden_while_written(0666 & ~mask);
  EXPECT_FALSE(file_exists("OUT.CSV"));
  ASSERT_EQ(dos_commit(h), 0);
  EXPECT_EQ(read_bytes_of("OUT.CSV"), "first");
  EXPECT_EQ(hidden_names_in("."), "");
}

TEST_P(NewFile, DroppedLeavesEverythingAsItWas) {
  scratch_dir dir;
  make_file("OUT.CSV", "old");
  // Both rounds share the folder, so the second also shows that the first left the name usable.
  for (bool by_close : {false, true}) {
    SCOPED_TRACE(by_close ? "dos_close" : "dos_discard");
    int h = -1;
    ASSERT_EQ(create_new("OUT.CSV", &h), 0);
    write(h, "never seen");
    ASSERT_EQ(by_close ? dos_close(h) : dos_discard(h), 0);
    EXPECT_EQ(read_bytes_of("OUT.CSV"), "old");
    EXPECT_EQ(hidden_names_in("."), "");
  }
}

TEST_P(NewFile, TheEndOfTheProcessDropsIt) {
  scratch_dir dir;
  make_file("OUT.CSV", "old");
  // The statement runs in a child process, and the folder is checked from the parent once it has
  // ended. Exit code 3 tells a failed create from the expected end through dos_exit.
  EXPECT_EXIT(
      {
        int h = -1;
        if (create_new("OUT.CSV", &h) != 0) std::_Exit(3);
        write(h, "half");
        dos_exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_bytes_of("OUT.CSV"), "old");
  EXPECT_EQ(hidden_names_in("."), "");
}

TEST_P(NewFile, TakesTheModelsPermissionBits) {
  scratch_dir dir;
  make_file("MODEL.DAT", "model", 0600);
  make_file("OUT.CSV", "old", 0644);
  int model = -1;
  ASSERT_EQ(dos_open(bytes_of("MODEL.DAT"), 9, &model), 0);
  int h = -1;
  // The replaced file has 0644 and the model 0600, so the result shows which of them decides.
  ASSERT_EQ(create_new("OUT.CSV", &h, model), 0);
  ASSERT_EQ(dos_commit(h), 0);
  struct stat st = {};
  ASSERT_EQ(::stat("OUT.CSV", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  dos_close(model);
}

// A symlink of the name: its target is replaced and the link stays, or,
// with dos_new_replaces_link, the link itself is replaced and its target
// left alone; a dangling link never makes its target.
TEST_P(NewFile, SymlinksOfTheName) {
  struct link_case {
    const char* name;
    int how;
    bool target_exists;
    bool link_stays;
  };
  const link_case cases[] = {
      {"target replaced", 0, true, true},
      {"dangling link replaced", 0, false, false},
      {"link replaced", dos_new_replaces_link, true, false},
      {"dangling link replaced as asked", dos_new_replaces_link, false, false},
  };
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, as the link and target of the last one would be in the way.
    scratch_dir dir;
    if (c.target_exists) make_file("TARGET.TXT", "target");
    ASSERT_EQ(::symlink("TARGET.TXT", "OUT.CSV"), 0);
    int h = -1;
    ASSERT_EQ(create_new("OUT.CSV", &h, -1, c.how), 0);
    write(h, "new");
    ASSERT_EQ(dos_commit(h), 0);
    struct stat st = {};
    // lstat looks at the link itself; stat would follow it and never report a link.
    ASSERT_EQ(::lstat("OUT.CSV", &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), c.link_stays);
    EXPECT_EQ(read_bytes_of("OUT.CSV"), "new");
    EXPECT_EQ(file_exists("TARGET.TXT"), c.target_exists);
    if (c.target_exists) {
      EXPECT_EQ(read_bytes_of("TARGET.TXT"), c.link_stays ? "new" : "target");
    }
  }
}

// Refused before anything is made, as dos_create refuses.
TEST_P(NewFile, RefusesWhatItMayNotReplace) {
  scratch_dir dir;
  make_file("RO.CSV", "keep", 0444);
  make_directory("DIR.CSV");
  make_directory("LOCKED");
  ASSERT_EQ(::chmod("LOCKED", 0555), 0);
  make_file("OPEN.CSV", "open");
  int open_handle = -1;
  // Kept open during the loop, since the open handle is what makes OPEN.CSV refused.
  ASSERT_EQ(dos_open(bytes_of("OPEN.CSV"), 8, &open_handle), 0);
  struct refusal {
    const char* name;
    int error;
  };
  const refusal cases[] = {
      {"RO.CSV", dos_error::access_denied},         {"DIR.CSV", dos_error::access_denied},
      {"LOCKED/OUT.CSV", dos_error::access_denied}, {"NODIR/OUT.CSV", dos_error::path_not_found},
      {"OPEN.CSV", dos_error::access_denied},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.name);
    int h = -1;
    EXPECT_EQ(create_new(c.name, &h), c.error);
  }
  // The model itself may be replaced when asked.
  int h = -1;
  // The same name was refused in the loop; here the open handle is passed as the model, together
  // with the flag.
  EXPECT_EQ(create_new("OPEN.CSV", &h, open_handle, dos_new_replaces_model), 0);
  EXPECT_EQ(dos_discard(h), 0);
  dos_close(open_handle);
  EXPECT_EQ(read_bytes_of("RO.CSV"), "keep");
  EXPECT_EQ(hidden_names_in("."), "");
  EXPECT_EQ(hidden_names_in("LOCKED"), "");
  ::chmod("LOCKED", 0755);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, NewFile,
                         ::testing::Values(file_system{"UnnamedFiles", true},
                                           file_system{"HiddenNames", false}),
                         [](const ::testing::TestParamInfo<file_system>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
