// Folders made, found and removed by the DOS layer: a folder made is synced
// into the folder that holds it before anything can be put into it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/dos.h"
#include "platform/dos_host_calls.h"
#include "support/scratch_dir.h"
#include "support/texts.h"

namespace {

// Drives the DOS layer's folder functions against a scratch folder and checks both their results
// and the host calls behind them. The hook writes each call's name to a shared string and fails
// the one call held in a shared variable; the fixture resets both before installing the hook. Each
// test runs twice, with DOS names and with host paths.
std::string calls;
dos_host_call refused = dos_host_call::acl_free;
// Each call noted by its name; the one asked for refused.
struct recording_hook : dos_host_hook {
  // A non-zero result fails the call with that errno, and 0 lets it through. The space after each
  // name lets a search for "mkdir " match that whole name only.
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
    // The hook is a member of the fixture, so the real calls come back before it is destroyed.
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
  // The comparison starts at mkdir, so lookups made before it don't matter, but an extra call
  // after it fails the test.
  const std::size_t mkdir_at = calls.find("mkdir ");
  ASSERT_NE(mkdir_at, std::string::npos) << calls;
  EXPECT_EQ(calls.substr(mkdir_at), "mkdir open fsync close ") << "the parent synced";

  calls.clear();
  // made is still true from the first call, so the layer has to write false itself.
  ASSERT_EQ(dos_make_directory(bytes_of("OUT/NEW"), 7, &made), dos_error::none);
  EXPECT_FALSE(made) << "there already";
  EXPECT_EQ(calls.find("mkdir"), std::string::npos);
}

TEST_P(DosFolders, AFailedSyncOfTheParentIsAFailure) {
  // Only fsync fails, after mkdir has succeeded, so an error can come with made set to true.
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
    // Starting from the opposite of the expected value shows that the result is written on errors
    // too.
    bool exists = !c.exists;
    EXPECT_EQ(dos_find_directory(bytes_of(c.name), length_of(c.name), &exists), c.error);
    EXPECT_EQ(exists, c.exists);
  }
  EXPECT_EQ(dos_remove_directory(bytes_of("SUB"), 3), dos_error::access_denied) << "not empty";
  EXPECT_EQ(dos_remove_directory(bytes_of("PLAIN"), 5), dos_error::access_denied) << "no folder";
  EXPECT_EQ(dos_remove_directory(bytes_of("NONE"), 4), dos_error::path_not_found);
  // Once its only file is gone, the same removal that was refused above succeeds.
  ASSERT_EQ(::unlink("SUB/FILE"), 0);
  EXPECT_EQ(dos_remove_directory(bytes_of("SUB"), 3), dos_error::none);
  EXPECT_EQ(host_file_size("SUB"), -1);
}

INSTANTIATE_TEST_SUITE_P(Names, DosFolders, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "HostPaths" : "DosNames");
                         });

}  // namespace
