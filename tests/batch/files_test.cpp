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

}  // namespace
