// The loop of calcconv-batch over many files: the name of each output, and
// convert_files with a conversion of the test's own (it copies the input's
// bytes into its output through the file services, or fails as told): the
// outputs in their folder, made only for an output, the failures counted,
// the names that come twice, and the summary line.
#include "batch/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "batch/conversions.h"
#include "batch/options.h"
#include "services/console.h"
#include "services/files.h"
#include "services/messages.h"
#include "services/process.h"
#include "services/program_files.h"
#include "support/batch_messages.h"
#include "support/scratch_dir.h"
#include "support/texts.h"

namespace {

struct naming_case {
  const char* label;
  const char* input;
  const char* folder;
  const char* output;
};

// A failing case is reported by its name.
void PrintTo(const naming_case& c, std::ostream* os) { *os << c.label; }

class BatchOutputName : public testing::TestWithParam<naming_case> {};

TEST_P(BatchOutputName, IsTheStemInTheFolderWithTheCaseOfTheExtension) {
  const naming_case& c = GetParam();
  EXPECT_EQ(output_name_for(c.input, c.folder, "CSV"), c.output);
}

const naming_case naming_cases[] = {
    {"UpperCase", "SALES.DAT", "out", "out/SALES.CSV"},
    {"LowerCase", "apr.dat", "out", "out/apr.csv"},
    {"MixedCaseExtensionIsUpper", "Apr.Dat", "out", "out/Apr.CSV"},
    {"DigitsOnlyExtensionIsUpper", "report.001", "out", "out/report.CSV"},
    {"OnlyTheLastExtensionGoes", "q1.2024.dat", "out", "out/q1.2024.csv"},
    {"FoldersOfTheInputGo", "../old/2024/MAY.DAT", "out", "out/MAY.CSV"},
    {"NoExtensionLowerStem", "sheet", "out", "out/sheet.csv"},
    {"NoExtensionUpperStem", "SHEET", "out", "out/SHEET.CSV"},
    {"ALeadingDotIsNoExtension", ".sheet", "out", "out/.sheet.csv"},
    {"FolderWithASlash", "A.DAT", "out/", "out/A.CSV"},
    {"AbsoluteFolder", "A.DAT", "/tmp/x", "/tmp/x/A.CSV"},
    {"Utf8Stem", "売上.dat", "out", "out/売上.csv"},
};

INSTANTIATE_TEST_SUITE_P(Table, BatchOutputName, testing::ValuesIn(naming_cases),
                         [](const testing::TestParamInfo<naming_case>& info) {
                           return std::string(info.param.label);
                         });

// ---- convert_files -------------------------------------------------------

// The conversion of the test: each call noted in the file "calls"; the
// input's bytes into the output, put in place when it is closed. An input
// named DROP.DAT begins its output and drops it; one that cannot be opened
// fails with the file services' message.
[[noreturn]] void copy_input(const char* input, const char* output) {
  const int calls = ::open("calls", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const std::string call = std::string(input) + " > " + output + "\n";
  if (calls < 0 || ::write(calls, call.data(), call.size()) != static_cast<ssize_t>(call.size()))
    std::abort();
  ::close(calls);
  const text input_name = {reinterpret_cast<const unsigned char*>(input),
                           static_cast<int>(std::strlen(input))};
  const text output_name = {reinterpret_cast<const unsigned char*>(output),
                            static_cast<int>(std::strlen(output))};
  set_message_subject(input_name);
  open_file_to_read(worksheet_file, input_name);
  if (file_error()) fatal_stop(message_about_subject(last_error_message()));
  set_message_subject(output_name);
  create_replacement(output_file, output_name, &worksheet_file, 0);
  if (file_error()) fatal_stop(message_about_subject(last_error_message()));
  if (std::strcmp(input, "DROP.DAT") == 0) {
    discard_file(output_file);
    set_exit_code(1);
    end_process();
  }
  for (int b = read_byte(worksheet_file); !end_of_file(); b = read_byte(worksheet_file))
    write_char(output_file, b);
  close_file(output_file);
  if (file_error()) fatal_stop(message_about_subject(last_error_message()));
  close_file(worksheet_file);
  end_process();
}

// In a process of its own, as calcconv-batch's main sets up the loop: the
// message lines in English into the file "messages"; exits with the loop's
// exit code.
[[noreturn]] void convert(const char* folder, const std::vector<const char*>& inputs,
                          bool grouped) {
  batch_call call;
  call.command = batch_command::to_csv;
  start_batch_in_process(call);
  set_exit_code(convert_files({copy_input, folder, "CSV", grouped}, inputs));
  end_process();
}

struct loop_case {
  const char* label;
  std::vector<const char*> inputs;
  const char* folder;
  int exit_code;
  std::string calls;                                         // the conversions made, in order
  std::vector<std::pair<std::string, std::string>> outputs;  // each there after the run
  std::vector<std::string> absent;                           // not there after the run
  std::string messages;
};

void PrintTo(const loop_case& c, std::ostream* os) { *os << c.label; }

const loop_case loop_cases[] = {
    {"EachInputIntoTheFolderMadeWithTheFoldersAbove",
     {"A.DAT", "sub/b.dat"},
     "out/new",
     0,
     "A.DAT > out/new/A.CSV\nsub/b.dat > out/new/b.csv\n",
     {{"out/new/A.CSV", "bytes of A"}, {"out/new/b.csv", "bytes of b"}},
     {},
     "calcconv-batch: 2 files converted, 0 failed\n"},
    {"OneInputHasNoSummary",
     {"A.DAT"},
     "out",
     0,
     "A.DAT > out/A.CSV\n",
     {{"out/A.CSV", "bytes of A"}},
     {},
     ""},
    {"AFailureDoesNotStopTheRest",
     {"NOPE.DAT", "A.DAT"},
     "out",
     1,
     "NOPE.DAT > out/NOPE.CSV\nA.DAT > out/A.CSV\n",
     {{"out/A.CSV", "bytes of A"}},
     {"out/NOPE.CSV"},
     "calcconv-batch: NOPE.DAT: no such file\n"
     "calcconv-batch: 1 file converted, 1 failed\n"},
    {"AnOutputNamedAsOneBeforeIsNotConverted",
     {"A.DAT", "sub/A.DAT", "a.dat"},
     "out",
     1,
     "A.DAT > out/A.CSV\n",
     {{"out/A.CSV", "bytes of A"}},
     {"out/a.csv"},
     "calcconv-batch: sub/A.DAT: its output would have the name of the one before; not "
     "converted\n"
     "calcconv-batch: a.dat: its output would have the name of the one before; not converted\n"
     "calcconv-batch: 1 file converted, 2 failed\n"},
    {"NoFolderForARunThatMakesNoOutput",
     {"NOPE.DAT"},
     "out/new",
     1,
     "NOPE.DAT > out/new/NOPE.CSV\n",
     {},
     {"out"},
     "calcconv-batch: NOPE.DAT: no such file\n"},
    {"NoFolderLeftForAnOutputDropped",
     {"DROP.DAT"},
     "out/new",
     1,
     "DROP.DAT > out/new/DROP.CSV\n",
     {},
     {"out"},
     ""},
    {"AFileInThePlaceOfTheFolderIsToldBeforeAnyConversion",
     {"A.DAT"},
     "PLAIN",
     1,
     "",
     {{"PLAIN", "a file where a folder would go"}},
     {},
     "calcconv-batch: PLAIN: is not a folder\n"},
    {"AFileInThePathOfTheFolderIsToldBeforeAnyConversion",
     {"A.DAT"},
     "PLAIN/new",
     1,
     "",
     {{"PLAIN", "a file where a folder would go"}},
     {},
     "calcconv-batch: PLAIN/new: no such folder, or the path is too long\n"},
};

class ConvertFiles : public ::testing::TestWithParam<std::tuple<loop_case, bool>> {
 protected:
  scratch_dir dir_;  // the current folder
};

TEST_P(ConvertFiles, ConvertsEachInputOnItsOwnAndCountsTheFailures) {
  const loop_case& c = std::get<0>(GetParam());
  const bool grouped = std::get<1>(GetParam());
  ASSERT_EQ(::mkdir("sub", 0755), 0);
  write_bytes_to("A.DAT", "bytes of A");
  write_bytes_to("a.dat", "bytes of a");
  write_bytes_to("sub/A.DAT", "bytes of sub/A");
  write_bytes_to("sub/b.dat", "bytes of b");
  write_bytes_to("DROP.DAT", "dropped");
  write_bytes_to("PLAIN", "a file where a folder would go");
  EXPECT_EXIT(convert(c.folder, c.inputs, grouped), ::testing::ExitedWithCode(c.exit_code), "");
  EXPECT_EQ(file_exists("calls") ? read_bytes_of("calls") : "", c.calls);
  for (const auto& [name, bytes] : c.outputs) {
    EXPECT_TRUE(file_exists(name)) << name;
    if (file_exists(name)) {
      EXPECT_EQ(read_bytes_of(name), bytes) << name;
    }
  }
  for (const std::string& name : c.absent) EXPECT_FALSE(file_exists(name)) << name;
  EXPECT_EQ(read_bytes_of("messages"), c.messages);
  struct stat folder = {};
  if (::lstat(c.folder, &folder) == 0 && S_ISDIR(folder.st_mode)) {
    EXPECT_EQ(hidden_names_in(c.folder), "") << "no stray file";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ConvertFiles,
                         ::testing::Combine(::testing::ValuesIn(loop_cases), ::testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<loop_case, bool>>& info) {
                           return std::string(std::get<0>(info.param).label) +
                                  (std::get<1>(info.param) ? "Grouped" : "OneByOne");
                         });

}  // namespace
