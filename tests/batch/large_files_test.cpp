// Files larger than the program can handle (positions are signed 32-bit
// numbers): refused when they are opened, before anything is written. The
// files are sparse, made by ftruncate: they take no room on the disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "support/batch_run.h"
#include "support/temp_dir.h"
#include "support/worksheet_builder.h"

namespace wb = worksheet_builder;

namespace {

// Gives each converting command a BIG.DAT past the size limit, as its input or as the sheet to be
// written to, and checks for exit code 1 and the expected first error line. Files already in the
// folder must keep their contents. The two sizes fail differently if cut to 32 bits: the first,
// one past the limit, turns negative, while the second turns into a plausible 16.
constexpr long long too_large_sizes[] = {
    static_cast<long long>(INT32_MAX) + 1,
    (4LL << 30) + 16,  // its low 32 bits: 16 bytes
};

// A worksheet with a proper head, grown to `size` bytes of zeros.
void put_large_sheet(const temp_dir& dir, const std::string& name, long long size) {
  // The proper head comes first, so that the size and not the format is the reason for the
  // refusal.
  write_bytes_to(dir.file(name), wb::bytes(wb::with_records(wb::string_record("A1", "x"))));
  ASSERT_EQ(::truncate(dir.file(name).c_str(), static_cast<off_t>(size)), 0);
}

struct large_case {
  const char* name;
  std::vector<std::string> arguments;
  std::string message;
};

// BIG.DAT is the worksheet read in the first three cases, the sheet to be filled in ToSheet and
// the data file in the last.
const large_case large_cases[] = {
    {"ToCsv",
     {"to-csv", "BIG.DAT", "OUT.CSV"},
     "calcconv-batch: BIG.DAT: ファイルが大きすぎて扱えません。"},
    {"ToCsvDir",
     {"to-csv", "-d", "new/a", "BIG.DAT"},
     "calcconv-batch: BIG.DAT: ファイルが大きすぎて扱えません。"},
    {"ToXlsx",
     {"to-xlsx", "BIG.DAT", "BOOK.xlsx"},
     "calcconv-batch: BIG.DAT: ファイルが大きすぎて扱えません。"},
    {"ToSheet",
     {"to-sheet", "DATA.CSV", "BIG.DAT"},
     "calcconv-batch: BIG.DAT: ファイルが大きすぎて扱えません。"},
    {"ToSheetFromALargeDataFile",
     {"to-sheet", "BIG.DAT", "SHEET.DAT"},
     "calcconv-batch: BIG.DAT: ファイルが大きすぎて扱えません。"},
};

class LargeFile : public ::testing::TestWithParam<large_case> {};

TEST_P(LargeFile, IsRefusedBeforeAnythingIsWritten) {
  const large_case& c = GetParam();
  for (long long size : too_large_sizes) {
    SCOPED_TRACE(size);
    // A new folder for each size, so nothing left by the first run can hide a fault in the second.
    temp_dir dir;
    put_large_sheet(dir, "BIG.DAT", size);
    const std::string sheet = wb::bytes(wb::with_records(wb::string_record("A1", "old")));
    write_bytes_to(dir.file("SHEET.DAT"), sheet);
    write_bytes_to(dir.file("DATA.CSV"), "a,b\r\n");
    // Older contents at the output names show whether a refused call has emptied or replaced a
    // file.
    write_bytes_to(dir.file("OUT.CSV"), "older csv");
    write_bytes_to(dir.file("BOOK.xlsx"), "older book");
    write_bytes_to(dir.file("working.bak"), "older copy");
    const batch_result r = run_batch(dir.path(), c.arguments);
    EXPECT_EQ(r.exit_code, 1);
    const std::vector<std::string> lines = lines_of(r.err);
    ASSERT_FALSE(lines.empty());
    // Only the first line is compared; others may follow it.
    EXPECT_EQ(lines[0], c.message);
    EXPECT_EQ(read_bytes_of(dir.file("OUT.CSV")), "older csv");
    EXPECT_EQ(read_bytes_of(dir.file("BOOK.xlsx")), "older book");
    EXPECT_EQ(read_bytes_of(dir.file("working.bak")), "older copy");
    EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")), sheet);
    struct stat st = {};
    ASSERT_EQ(::stat(dir.file("BIG.DAT").c_str(), &st), 0);
    // The size alone is compared, which avoids reading gigabytes of zeros.
    EXPECT_EQ(st.st_size, size) << "the large file as it was";
    EXPECT_FALSE(file_exists(dir.file("new"))) << "no folder made for nothing";
    // No hidden file, such as a half-made output, may stay behind.
    EXPECT_EQ(hidden_names_in(dir.path()), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, LargeFile, ::testing::ValuesIn(large_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
