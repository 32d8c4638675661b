// calcconv's command line, taken in process: whether the program goes on,
// the exit code, and what goes to standard output and standard error. (The
// real program's answers are held in tests/e2e.)
#include "app/command_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct call_case {
  const char* label;
  std::vector<const char*> arguments;  // after the program's name
  bool goes_on;
  int exit_code;
  std::string out;  // the start of standard output
  std::string err;  // the first line of standard error
};

void PrintTo(const call_case& c, std::ostream* os) { *os << c.label; }

const std::string usage = "Usage: calcconv [--help | --version]\n";

const call_case call_cases[] = {
    {"NoArguments", {}, true, 0, "", ""},
    {"TheEndOfOptionsAlone", {"--"}, true, 0, "", ""},
    {"Help", {"--help"}, false, 0, usage, ""},
    {"HelpOfOneLetter", {"--h"}, false, 0, usage, ""},
    {"VersionAbbreviated", {"--vers"}, false, 0, "calcconv ", ""},
    {"TheFirstAnswerWins", {"--version", "--help"}, false, 0, "calcconv ", ""},
    {"HelpTooLong", {"--helps"}, false, 2, "", "calcconv: unrecognized option '--helps'"},
    {"NoNameAfterTheDashes", {"--=x"}, false, 2, "", "calcconv: unrecognized option '--=x'"},
    {"ThreeDashes", {"---"}, false, 2, "", "calcconv: unrecognized option '---'"},
    {"AnAbbreviationWithAValue",
     {"--v=1"},
     false,
     2,
     "",
     "calcconv: option '--version' doesn't allow an argument"},
    {"ADashAloneIsAnOperand", {"-"}, false, 2, "", "calcconv: extra operand '-'"},
    {"AShortOptionOfMany", {"-hv"}, false, 2, "", "calcconv: invalid option -- 'h'"},
    {"AnOperandAfterTheEndOfOptions", {"--", "-"}, false, 2, "", "calcconv: extra operand '-'"},
};

class CommandLine : public ::testing::TestWithParam<call_case> {};

TEST_P(CommandLine, GoesOnOrAnswersWithItsExitCode) {
  const call_case& c = GetParam();
  std::vector<const char*> argv = {"calcconv"};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  argv.push_back(nullptr);
  int exit_code = -1;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const bool goes_on =
      take_command_line(static_cast<int>(argv.size()) - 1, argv.data(), &exit_code);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(goes_on, c.goes_on);
  EXPECT_EQ(exit_code, c.exit_code);
  EXPECT_EQ(out.substr(0, c.out.size()), c.out);
  if (c.out.empty()) {
    EXPECT_EQ(out, "");
  }
  if (c.err.empty()) {
    EXPECT_EQ(err, "");
  } else {
    EXPECT_EQ(err, c.err + "\n" + usage + "Try 'calcconv --help' for more information.\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, CommandLine, ::testing::ValuesIn(call_cases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CommandLineTexts, TheHelpBeginsWithTheUsageAndTheVersionIsOneLine) {
  const std::string help = calcconv_help_text();
  EXPECT_EQ(help.substr(0, usage.size()), usage);
  EXPECT_EQ(help.back(), '\n');
  const std::string version = calcconv_version_text();
  EXPECT_EQ(version, "calcconv " CALCCONV_VERSION "\n");
}

// In a process of its own: the option answered into a full disk; exits
// with the exit code the call gave.
[[noreturn]] void answer_into_a_full_disk(const char* option) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0 || ::dup2(full, 1) < 0) std::_Exit(99);
  const char* argv[] = {"calcconv", option, nullptr};
  int exit_code = -1;
  const bool goes_on = take_command_line(2, argv, &exit_code);
  std::_Exit(goes_on ? 98 : exit_code);
}

// An answer that cannot be written (a full disk, a closed pipe) is a
// failure, exit code 1.
TEST(CommandLineDeathTest, AnAnswerThatCannotBeWrittenIsAFailure) {
  EXPECT_EXIT(answer_into_a_full_disk("--help"), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(answer_into_a_full_disk("--version"), ::testing::ExitedWithCode(1), "");
}

}  // namespace
