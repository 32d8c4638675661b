// The process's own folder for a library's temporary files: made private
// under TMPDIR at the first call, the same afterwards, removed with its
// files (nothing followed) when asked and when the process ends; and the
// descriptors the process may still open.
#include "platform/scratch_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

bool is_folder(const std::string& path) {
  struct stat st = {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Each test in a process of its own, TMPDIR a fresh folder: the folder is
// made once per process. Exits with the count of checks that failed.
class ScratchFolder : public ::testing::Test {
 protected:
  temp_dir tmp_;
};

int wrong = 0;
void check(bool good) {
  if (!good) ++wrong;
}

TEST_F(ScratchFolder, IsPrivateUnderTmpdirAndTheSameUntilRemoved) {
  const std::string base = tmp_.path();
  EXPECT_EXIT(
      {
        ::setenv("TMPDIR", base.c_str(), 1);
        const char* folder = scratch_folder();
        check(folder != nullptr);
        const std::string path = folder ? folder : "";
        check(path.rfind(base + "/calcconv-batch.", 0) == 0);
        struct stat st = {};
        check(::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
              (st.st_mode & 07777) == 0700 && st.st_uid == ::geteuid());
        check(scratch_folder() == folder && path == scratch_folder());
        remove_scratch_folder();
        check(!is_folder(path));
        const char* again = scratch_folder();
        check(again != nullptr && is_folder(again));
        remove_scratch_folder();
        remove_scratch_folder();  // nothing left to remove
        std::exit(wrong);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(names_in(base).size(), 0u) << "nothing left behind";
}

// Its files go with it; a symlink in it is removed, not what it leads to.
TEST_F(ScratchFolder, IsRemovedWithItsFilesFollowingNothing) {
  const std::string base = tmp_.path();
  write_bytes_to(tmp_.file("KEEP"), "outside");
  EXPECT_EXIT(
      {
        ::setenv("TMPDIR", base.c_str(), 1);
        const std::string path = scratch_folder();
        write_bytes_to(path + "/part1", "a");
        write_bytes_to(path + "/.hidden", "b");
        check(::symlink((base + "/KEEP").c_str(), (path + "/link").c_str()) == 0);
        remove_scratch_folder();
        check(!is_folder(path));
        std::exit(wrong);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_bytes_of(tmp_.file("KEEP")), "outside");
  EXPECT_EQ(names_in(base), (std::set<std::string>{"KEEP"}));
}

// The end of the process, as every way out of the programs takes it.
TEST_F(ScratchFolder, GoesWithTheProcess) {
  const std::string base = tmp_.path();
  EXPECT_EXIT(
      {
        ::setenv("TMPDIR", base.c_str(), 1);
        write_bytes_to(std::string(scratch_folder()) + "/part1", "a");
        dos_exit(3);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(names_in(base).size(), 0u) << "removed at the end";
}

TEST_F(ScratchFolder, NeedsAFolderToBeMadeIn) {
  const std::string base = tmp_.path();
  EXPECT_EXIT(
      {
        ::setenv("TMPDIR", (base + "/missing").c_str(), 1);
        check(scratch_folder() == nullptr);
        check(scratch_folder() == nullptr);
        std::exit(wrong);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(names_in(base).size(), 0u);
}

// The count stops at what is wanted, and is what the process can truly
// still open. In a process of its own, under a limit of its own.
[[noreturn]] void count_free_descriptors() {
  const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(lowest);
  // Room for five more, whatever is open above the lowest free one.
  rlim_t top = static_cast<rlim_t>(lowest);
  for (int free = 0; free < 5; ++top)
    if (::fcntl(static_cast<int>(top), F_GETFD) == -1) ++free;
  const struct rlimit limit = {top, top};
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(90);
  std::vector<int> opened;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) opened.push_back(fd);
  const int can_open = static_cast<int>(opened.size());
  for (int fd : opened) ::close(fd);
  check(can_open == 5);
  check(free_descriptors(1000) == can_open);
  check(free_descriptors(2) == 2);
  check(free_descriptors(0) == 0);
  std::_Exit(wrong);
}

TEST(FreeDescriptors, AreThoseThatCanStillBeOpened) {
  EXPECT_EXIT(count_free_descriptors(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
