// calcconv-batch ended from outside or held back by the system: a file-size
// limit, termination signals, a kill. Every file is left whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "batch_run.h"
#include "support/temp_dir.h"
#include "support/texts.h"
#include "support/worksheet_builder.h"

namespace wb = worksheet_builder;

namespace {

wb::worksheet sheet(std::string records) {
  wb::worksheet w;
  w.records = std::move(records);
  w.tail = "TAIL";
  return w;
}

// A worksheet of well under 1 KiB, and data that makes it several KiB.
std::string small_sheet() { return wb::bytes(sheet(wb::string_record("A1", "old"))); }
std::string many_values() {
  std::string data;
  for (int row = 1; row <= 200; ++row) data += "value" + std::to_string(row) + ",x,y\r\n";
  return data;
}
// A small worksheet whose CSV file is several KiB: its two cells are 900
// rows apart.
std::string far_apart_cells() {
  return wb::bytes(sheet(wb::string_record("A1", "first") + wb::string_record("C900", "last")));
}

struct limit_case {
  const char* name;
  const char* command;  // to-sheet DATA.CSV SHEET.DAT, or to-csv SHEET.DAT OUT.CSV
  std::string (*worksheet)();
};

void PrintTo(const limit_case& c, std::ostream* os) { *os << c.name; }

class FileSizeLimit : public ::testing::TestWithParam<limit_case> {};

// A file-size limit (ulimit -f) is a write that fails, like a full disk: the
// program reports it and ends with exit code 1, and is not killed halfway
// through a write.
TEST_P(FileSizeLimit, IsAFailedWriteAndLeavesTheWorksheet) {
  const limit_case& c = GetParam();
  temp_dir dir;
  const std::string before = c.worksheet();
  ASSERT_LT(before.size(), 1024u) << "working.bak fits under the limit";
  write_bytes_to(dir.file("SHEET.DAT"), before);
  write_bytes_to(dir.file("DATA.CSV"), many_values());
  const bool to_sheet = std::string(c.command) == "to-sheet";
  const std::string call =
      to_sheet ? "\"$BATCH\" to-sheet DATA.CSV SHEET.DAT" : "\"$BATCH\" to-csv SHEET.DAT OUT.CSV";
  // bash counts the limit in KiB.
  batch_result r = run_in(dir.path(), {"/bin/bash", "-c", "ulimit -f 1; exec " + call});

  ASSERT_EQ(r.exit_code, 1) << "ended by the limit's signal instead; " << r.err;
  // What did not fit was cut (the disk is full) or refused (the write failed).
  EXPECT_TRUE(contains(r.err, "ディスク容量限界です。") ||
              contains(r.err, "ファイルの書き込みで異常が発生しました。"))
      << r.err;
  EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")), before);
  if (to_sheet) {
    EXPECT_EQ(read_bytes_of(dir.file("working.bak")), before);
  } else {
    write_bytes_to(dir.file("FULL.DAT"), before);
    const batch_result full = run_batch(dir.path(), {"to-csv", "FULL.DAT", "FULL.CSV"});
    ASSERT_EQ(full.exit_code, 0);
    const std::string csv = read_bytes_of(dir.file("FULL.CSV"));
    ASSERT_GT(csv.size(), 1024u);
    if (file_exists(dir.file("OUT.CSV"))) {
      const std::string out = read_bytes_of(dir.file("OUT.CSV"));
      EXPECT_TRUE(out.size() < csv.size() && csv.compare(0, out.size(), out) == 0)
          << "the CSV file holds the records before the stop";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Batch, FileSizeLimit,
    ::testing::Values(limit_case{"TheWorksheetGrowsPastIt", "to-sheet", small_sheet},
                      limit_case{"TheCsvFileGrowsPastIt", "to-csv", far_apart_cells}),
    [](const ::testing::TestParamInfo<limit_case>& info) { return std::string(info.param.name); });

}  // namespace
