// Libraries loaded when a command needs them: found as the dynamic loader
// finds a program's libraries, their functions looked up, the loader's
// reason kept when either fails; and standard error kept quiet while such a
// library runs.
#include "platform/loaded_library.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/file_bytes.h"
#include "support/scratch_dir.h"

namespace {

bool mentions(const char* failure, const char* what) {
  return std::string(failure).find(what) != std::string::npos;
}

TEST(LoadedLibrary, AMissingLibraryIsNoneWithTheLoadersReason) {
  EXPECT_EQ(load_library("libcalcconv-test-none.so.0"), nullptr);
  EXPECT_TRUE(mentions(library_failure(), "libcalcconv-test-none.so.0")) << library_failure();
}

TEST(LoadedLibrary, GivesTheFunctionsOfALibraryOrTheReasonWhyNot) {
  void* library = load_library("libc.so.6");
  ASSERT_NE(library, nullptr) << library_failure();
  EXPECT_EQ(load_library("libc.so.6"), library) << "the same library once loaded";
  using length_call = std::size_t (*)(const char*);
  const auto length = reinterpret_cast<length_call>(library_function(library, "strlen"));
  ASSERT_NE(length, nullptr) << library_failure();
  EXPECT_EQ(length("calcconv"), 8u);
  EXPECT_EQ(library_function(library, "calcconv_no_such_function"), nullptr);
  EXPECT_TRUE(mentions(library_failure(), "calcconv_no_such_function")) << library_failure();
}

// The open descriptors of the process.
int open_descriptors() {
  int count = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++count;
    ::closedir(d);
  }
  return count - 1;  // the folder's own
}

void say(const char* line) {
  if (::write(2, line, std::strlen(line)) < 0) std::_Exit(90);
}

// In a process of its own, standard error into the file "err": a line
// before, one while standard error is quiet, and one after. Exits 0 when
// errno and the descriptors are as they were.
[[noreturn]] void speak_around_a_quiet_stretch(bool spare_descriptors) {
  const int err = ::open("err", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (err < 0 || ::dup2(err, 2) < 0) std::_Exit(91);
  ::close(err);
  if (!spare_descriptors) {
    // The limit at the lowest free descriptor: none to spare.
    const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(lowest);
    const struct rlimit limit = {static_cast<rlim_t>(lowest), static_cast<rlim_t>(lowest)};
    if (lowest < 3 || ::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(92);
  }
  const int before = open_descriptors();
  say("before\n");
  int wrong = 0;
  {
    errno = ERANGE;
    quiet_standard_error quiet;
    if (errno != ERANGE) ++wrong;
    say(spare_descriptors ? "hidden\n" : "loud\n");
    errno = EDOM;
  }
  if (errno != EDOM) ++wrong;
  say("after\n");
  if (open_descriptors() != before) ++wrong;
  std::_Exit(wrong);
}

TEST(QuietStandardError, HidesWhatIsWrittenMeanwhileAndGivesItBack) {
  scratch_dir dir;
  EXPECT_EXIT(speak_around_a_quiet_stretch(true), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_bytes_of("err"), "before\nafter\n");
}

TEST(QuietStandardError, StaysLoudWithoutADescriptorToSpare) {
  scratch_dir dir;
  EXPECT_EXIT(speak_around_a_quiet_stretch(false), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_bytes_of("err"), "before\nloud\nafter\n");
}

}  // namespace
