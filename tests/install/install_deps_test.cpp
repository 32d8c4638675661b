// tools/install-deps, the one list of the Debian packages the build, the
// tests and the page need: on this machine (where make test has run it)
// nothing is missing, and on a machine that lacks the build's tools it
// names what to install, as root and as any other user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/tmux_terminal.h"

namespace {

const std::string script = std::string(CALCCONV_SOURCE_DIR) + "/tools/install-deps";

// The script's standard output and error together.
std::string run_script(const std::vector<std::string>& prefix, const std::string& path,
                       const std::string& copy, const std::string& arguments, int* status) {
  std::vector<std::string> args = prefix;
  for (const char* word : {"env", "-i"}) args.emplace_back(word);
  args.push_back("PATH=" + path);
  args.emplace_back("/bin/sh");
  args.emplace_back("-c");
  args.push_back("/bin/sh " + copy + " " + arguments + " 2>&1");
  return run_command(args, status);
}

// A folder holding just the commands the script itself uses: a PATH on
// which every tool of the build is missing. The script is copied there, for
// a user who may not reach the source tree.
class BareMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(dir_.path().c_str(), 0755);
    for (const char* tool : {"id", "sed"})
      ASSERT_EQ(::symlink((std::string("/usr/bin/") + tool).c_str(), dir_.file(tool).c_str()), 0);
    write_bytes_to(copy(), read_bytes_of(script));
    ::chmod(copy().c_str(), 0644);
  }
  std::string copy() const { return dir_.file("install-deps"); }
  temp_dir dir_;
};

TEST(InstallDeps, FindsNothingMissingOnAMachineThatRanIt) {
  int status = -1;
  std::string output = run_command({"sh", "-c", script + " --check build test 2>&1"}, &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "");
}

TEST_F(BareMachine, CheckListsWhatTheBuildLooksFor) {
  int status = -1;
  std::string output = run_script({}, dir_.path(), copy(), "--check build", &status);
  EXPECT_EQ(status, 1);
  for (const char* line :
       {"  cmake (for cmake)\n", "  g++ (for g++)\n", "  gettext (for msgfmt)\n"})
    EXPECT_NE(output.find(line), std::string::npos) << line << " in\n" << output;
  // A file the build includes is there on this machine, so its package is
  // not listed.
  EXPECT_EQ(output.find("libxlsxwriter-dev"), std::string::npos) << output;
}

// Without apt-get nothing can be installed: the packages are named and the
// build does not start.
TEST_F(BareMachine, OnAnotherSystemNamesThePackagesAndStops) {
  int status = -1;
  std::string output = run_script({}, dir_.path(), copy(), "build", &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(output,
            "install-deps: not a Debian system; install the equivalents of: "
            "cmake g++ make pkg-config gettext\n");
}

// Another user is told the one command that installs what is missing, and
// nothing is installed.
TEST_F(BareMachine, AnotherUserIsToldTheOneCommandToRun) {
  ASSERT_EQ(::symlink("/usr/bin/apt-get", dir_.file("apt-get").c_str()), 0);
  std::vector<std::string> as_user;
  if (::geteuid() == 0)
    as_user = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  int status = -1;
  std::string output = run_script(as_user, dir_.path(), copy(), "build", &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(output,
            "install-deps: these Debian packages are missing; install them with:\n"
            "  sudo apt-get install cmake g++ make pkg-config gettext\n");
}

TEST(InstallDeps, RefusesAPartItDoesNotKnow) {
  int status = -1;
  std::string output = run_command({"sh", "-c", script + " docs 2>&1"}, &status);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(output, "install-deps: unknown part 'docs' (build, test, web)\n");
}

}  // namespace
