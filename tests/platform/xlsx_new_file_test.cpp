// A new file put in place of a target in one step: what the folder holds
// after each way of going right and wrong.
#include "platform/new_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>

#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

// Only "." and ".." are dropped, so a leftover under a hidden name shows up in the set and fails a
// comparison. A folder that cannot be opened gives the same empty set as an empty one.
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    ::closedir(d);
  }
  return names;
}

// Writes through the file's path, as a library that opens files by name.
void write_through_path(const new_file& f, const std::string& bytes) {
  // There is no O_CREAT here: the path must already lead to the created file, even when that file
  // has no name in the folder. A path that leads nowhere fails the open and does not make a second
  // file.
  int fd = ::open(new_file_path(f), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// The failing calls keep the convention of the real ones, -1 with the reason in errno, because the
// commit is expected to return that errno value as its own result.
int fail_eio_fsync(int) {
  errno = EIO;
  return -1;
}
int fail_enospc_linkat(int, const char*, int, const char*, int) {
  errno = ENOSPC;
  return -1;
}
int fail_eio_renameat(int, const char*, int, const char*) {
  errno = EIO;
  return -1;
}
// No unnamed files on this file system; named ones as usual.
int openat_without_tmpfile(int folder, const char* name, int flags, mode_t mode) {
  // O_TMPFILE contains the O_DIRECTORY bit on Linux, so that bit is masked out first. Otherwise a
  // plain open of a folder would be refused as well.
  if (flags & O_TMPFILE & ~O_DIRECTORY) {
    errno = EOPNOTSUPP;
    return -1;
  }
  // This goes to the real table, not to the installed one: while a test runs, the installed openat
  // is this very function, and it would call itself without end.
  return new_file_real_host_calls().openat(folder, name, flags, mode);
}

struct commit_case {
  const char* name;
  bool target_exists;
  bool unnamed_files;
  // A null pointer in one of these three leaves the real host call in place, so a case names just
  // the call it breaks.
  int (*fsync)(int);
  int (*linkat)(int, const char*, int, const char*, int);
  int (*renameat)(int, const char*, int, const char*);
  int error;  // of the commit; 0: the new file is in place
};
// GoogleTest finds this by its name and signature and prints a failing case by name instead of as
// raw bytes.
void PrintTo(const commit_case& c, std::ostream* os) { *os << c.name; }

class NewFileCommit : public ::testing::TestWithParam<commit_case> {
 protected:
  // Runs even when an ASSERT leaves the test early, so a broken call does not reach the next test.
  void TearDown() override { new_file_restore_host_calls(); }
};

TEST_P(NewFileCommit, TheTargetIsOldOrNewAndNothingIsLeftBehind) {
  const commit_case& c = GetParam();
  temp_dir dir;
  const std::string target = dir.file("out.xlsx");
  if (c.target_exists) write_bytes_to(target, "old");
  // Taken before the create, so whatever the new file adds to the folder counts as a difference.
  const std::set<std::string> before = names_in(dir.path());

  new_file_host_calls calls = new_file_real_host_calls();
  if (!c.unnamed_files) calls.openat = openat_without_tmpfile;
  if (c.fsync) calls.fsync = c.fsync;
  if (c.linkat) calls.linkat = c.linkat;
  if (c.renameat) calls.renameat = c.renameat;
  // The table is in force from before the create until after the commit, so that both see the same
  // host. It is given back before the folder is inspected.
  new_file_use_host_calls(calls);

  new_file f;
  ASSERT_EQ(new_file_create(f, target.c_str(), 0644), 0);
  write_through_path(f, "new");
  EXPECT_EQ(new_file_commit(f), c.error);
  new_file_restore_host_calls();

  // Expected is the folder as it was, plus the target on success. Inserting a name that is already
  // there changes nothing: ReplacesTheTarget still expects one name, while LinkFails, with no old
  // target and ENOSPC, expects an empty folder.
  std::set<std::string> expected = before;
  if (c.error == 0) {
    expected.insert("out.xlsx");
    EXPECT_EQ(read_bytes_of(target), "new");
  } else if (c.target_exists) {
    EXPECT_EQ(read_bytes_of(target), "old");
  }
  EXPECT_EQ(names_in(dir.path()), expected);
}

// With an unnamed file and an existing target, a failing linkat and a failing renameat each fail
// the commit, so that path needs both calls. In RenameOverTheTargetFails the link has already
// succeeded, so the name it made must be removed again for the folder to match.
INSTANTIATE_TEST_SUITE_P(
    Faults, NewFileCommit,
    ::testing::Values(
        commit_case{"NewTarget", false, true, nullptr, nullptr, nullptr, 0},
        commit_case{"ReplacesTheTarget", true, true, nullptr, nullptr, nullptr, 0},
        commit_case{"HiddenNameForANewTarget", false, false, nullptr, nullptr, nullptr, 0},
        commit_case{"HiddenNameReplacesTheTarget", true, false, nullptr, nullptr, nullptr, 0},
        commit_case{"SyncFails", true, true, fail_eio_fsync, nullptr, nullptr, EIO},
        commit_case{"SyncOfAHiddenFileFails", true, false, fail_eio_fsync, nullptr, nullptr, EIO},
        commit_case{"LinkFails", false, true, nullptr, fail_enospc_linkat, nullptr, ENOSPC},
        commit_case{"LinkOverTheTargetFails", true, true, nullptr, fail_enospc_linkat, nullptr,
                    ENOSPC},
        commit_case{"RenameOverTheTargetFails", true, true, nullptr, nullptr, fail_eio_renameat,
                    EIO},
        commit_case{"RenameOfAHiddenFileFails", true, false, nullptr, nullptr, fail_eio_renameat,
                    EIO}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NewFile, AnAbandonedOrUnfinishedFileLeavesNothing) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "hidden name");
    temp_dir dir;
    write_bytes_to(dir.file("out.xlsx"), "old");
    new_file_host_calls calls = new_file_real_host_calls();
    if (!unnamed) calls.openat = openat_without_tmpfile;
    new_file_use_host_calls(calls);
    new_file f;
    ASSERT_EQ(new_file_create(f, dir.file("out.xlsx").c_str(), 0644), 0);
    write_through_path(f, "new");
    new_file_abandon(f);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out.xlsx"});

    // A process that ends before the commit.
    pid_t child = ::fork();
    // The child leaves through std::exit, which runs exit handlers but does not destroy the local
    // g. Clean-up of a hidden name therefore cannot rely on a destructor of g. Status 2 would mean
    // that the create itself failed.
    if (child == 0) {
      new_file g;
      if (new_file_create(g, dir.file("out.xlsx").c_str(), 0644) != 0) ::_exit(2);
      std::exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out.xlsx"});
    EXPECT_EQ(read_bytes_of(dir.file("out.xlsx")), "old");
    new_file_restore_host_calls();
  }
}

TEST(NewFile, NeverMoreOpenThanAskedNorThanTheFileItReplaces) {
  temp_dir dir;
  // The mask belongs to the whole process. It is fixed at 022 so that the results do not depend on
  // the caller's mask: 0666 without 022 gives 0644. For 0777 the mask alone would leave 0755, so
  // the expected 0644 shows the execute bits being dropped too.
  const mode_t old_mask = ::umask(022);
  struct permission_case {
    const char* name;
    int existing;  // -1: no target
    mode_t asked;
    mode_t got;
  };
  const permission_case cases[] = {
      {"asked for 0600", -1, 0600, 0600},
      {"asked for 0666, umask 022", -1, 0666, 0644},
      {"execute bits are never asked for", -1, 0777, 0644},
      {"a target of 0640", 0640, 0644, 0640},
  };
  for (const permission_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir.file("out.xlsx");
    ::unlink(target.c_str());
    if (c.existing >= 0) {
      // The chmod after the write sets the mode exactly, since chmod ignores the umask. The new
      // file then gets what both sides allow: 0644 asked and 0640 existing give 0640.
      write_bytes_to(target, "old");
      ::chmod(target.c_str(), static_cast<mode_t>(c.existing));
    }
    new_file f;
    ASSERT_EQ(new_file_create(f, target.c_str(), c.asked), 0);
    ASSERT_EQ(new_file_commit(f), 0);
    struct stat s;
    ASSERT_EQ(::stat(target.c_str(), &s), 0);
    // The mask strips the file type bits from st_mode and leaves the permissions.
    EXPECT_EQ(s.st_mode & 0777, c.got);
  }
  ::umask(old_mask);
}

TEST(NewFile, RefusesTargetsThatAreNoRegularFile) {
  temp_dir dir;
  ::mkdir(dir.file("folder").c_str(), 0755);
  ASSERT_EQ(::symlink("nowhere", dir.file("dangling").c_str()), 0);
  struct refusal_case {
    std::string target;
    int error;
  };
  // A folder is refused with or without the trailing slash, and a device with an error of its own.
  // A dangling link gives ENOENT just like a missing folder, although the link itself exists.
  const refusal_case cases[] = {
      {dir.file("folder"), EISDIR},        {dir.file("folder/"), EISDIR},  {"/dev/null", EINVAL},
      {dir.file("none/out.xlsx"), ENOENT}, {dir.file("dangling"), ENOENT},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.target);
    new_file f;
    EXPECT_EQ(new_file_create(f, c.target.c_str(), 0644), c.error);
  }
  // Every refusal comes from the create, so there is nothing to commit or abandon. The set also
  // proves that "nowhere", where the dangling link points, was not created.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"folder", "dangling"}));
}

}  // namespace
