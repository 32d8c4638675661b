// The workbook writer is loaded only by to-xlsx: the other commands start
// without it, and a library that cannot be loaded is said, not a crash.
#include "xlsx/writer.h"

#include <gtest/gtest.h>

#include <string>

#include "support/batch_run.h"
#include "platform/loaded_library.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/texts.h"

namespace {

// Restores the library's name after a test that names another one.
struct named_library {
  const char* before = xlsx_writer_library;
  explicit named_library(const char* name) { xlsx_writer_library = name; }
  ~named_library() { xlsx_writer_library = before; }
};

TEST(XlsxWriterLoading, TheBuildsLibraryGivesEveryCall) {
  const xlsx_writer_calls* calls = load_xlsx_writer();
  ASSERT_NE(calls, nullptr) << library_failure();
  EXPECT_NE(calls->workbook_new_opt, nullptr);
  EXPECT_NE(calls->workbook_close, nullptr);
  EXPECT_EQ(load_xlsx_writer(), calls) << "loaded once";
}

TEST(XlsxWriterLoading, AMissingLibraryOrCallIsRefusedWithTheLoadersReason) {
  {
    named_library none("libcalcconv-test-none.so.0");
    EXPECT_EQ(load_xlsx_writer(), nullptr);
    EXPECT_NE(std::string(library_failure()).find("libcalcconv-test-none.so.0"), std::string::npos)
        << library_failure();
  }
  {
    // A real library, but not the workbook writer.
    named_library other("libc.so.6");
    EXPECT_EQ(load_xlsx_writer(), nullptr);
    EXPECT_NE(std::string(library_failure()).find("workbook_new_opt"), std::string::npos)
        << library_failure();
  }
  EXPECT_NE(load_xlsx_writer(), nullptr) << "the build's library again";
}

// The dynamic loader's own account of what it loads (LD_DEBUG=libs).
bool loads_the_writer(const std::vector<std::string>& arguments) {
  temp_dir dir;
  write_bytes_to(dir.file("SAMPLE.DAT"),
                 read_bytes_of(std::string(CALCCONV_SOURCE_DIR) + "/examples/SAMPLE.DAT"));
  std::vector<std::string> command = {"/usr/bin/env", "LD_DEBUG=libs", CALCCONV_BATCH_BINARY};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const batch_result r = run_in(dir.path(), command);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.err.find(xlsx_writer_library) != std::string::npos;
}

TEST(XlsxWriterLoading, OnlyToXlsxLoadsIt) {
  EXPECT_FALSE(loads_the_writer({"--version"}));
  EXPECT_FALSE(loads_the_writer({"to-csv", "SAMPLE.DAT", "OUT.CSV"}));
  EXPECT_FALSE(loads_the_writer({"info", "SAMPLE.DAT"}));
  EXPECT_TRUE(loads_the_writer({"to-xlsx", "SAMPLE.DAT", "OUT.xlsx"}));
}

}  // namespace
