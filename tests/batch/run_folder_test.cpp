// The folder of to-csv -d: made, with the folders above it, once the first
// output is begun; a run that puts no output in place leaves no folder of
// its own behind; what stands in the way of it is told before any file is
// converted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/batch_run.h"
#include "support/temp_dir.h"
#include "support/worksheet_builder.h"

namespace wb = worksheet_builder;

namespace {

bool is_folder(const std::string& path) {
  struct stat st = {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct folder_case {
  const char* name;
  const char* existing;  // a folder there before the run, or nullptr
  std::vector<std::string> inputs;
  int exit_code;
  std::vector<std::string> folders;     // there after the run
  std::vector<std::string> no_folders;  // not there after the run
};

const folder_case folder_cases[] = {
    {"AMissingInputMakesNone", nullptr, {"NOPE.DAT"}, 1, {}, {"new"}},
    {"NoWorksheetMakesNone", nullptr, {"NOT.DAT"}, 1, {}, {"new"}},
    {"AStopKeepsTheCellsBefore", nullptr, {"STOP.DAT"}, 1, {"new/a/b"}, {}},
    {"AGoodWorksheetMakesEveryFolder", nullptr, {"NOPE.DAT", "A.DAT"}, 1, {"new/a/b"}, {}},
    {"TheFoldersThatWereThereStay", "new/a", {"NOPE.DAT"}, 1, {"new/a"}, {"new/a/b"}},
};

class RunFolder : public ::testing::TestWithParam<folder_case> {};

TEST_P(RunFolder, IsMadeOnlyForAnOutput) {
  const folder_case& c = GetParam();
  temp_dir dir;
  write_bytes_to(dir.file("A.DAT"), wb::bytes(wb::with_records(wb::string_record("A1", "a"))));
  write_bytes_to(dir.file("NOT.DAT"), "just some text\r\n");
  // A reference out of range stops the conversion; the cells before it are
  // kept.
  write_bytes_to(dir.file("STOP.DAT"), wb::bytes(wb::with_records(wb::string_record("A1", "kept") +
                                                                  wb::string_record("ABC1", "x"))));
  if (c.existing) {
    const std::string existing = c.existing;
    for (std::size_t at = existing.find('/'); at != std::string::npos;
         at = existing.find('/', at + 1))
      ASSERT_EQ(::mkdir(dir.file(existing.substr(0, at)).c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file(existing).c_str(), 0755), 0);
  }
  std::vector<std::string> arguments = {"to-csv", "-d", "new/a/b"};
  arguments.insert(arguments.end(), c.inputs.begin(), c.inputs.end());
  const batch_result r = run_batch(dir.path(), arguments);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  for (const std::string& f : c.folders) {
    EXPECT_TRUE(is_folder(dir.file(f))) << f;
  }
  for (const std::string& f : c.no_folders) {
    EXPECT_FALSE(file_exists(dir.file(f))) << f;
  }
  if (is_folder(dir.file("new/a/b"))) {
    EXPECT_EQ(hidden_names_in(dir.file("new/a/b")), "");
  }
  if (file_exists(dir.file("new/a/b/STOP.CSV"))) {
    EXPECT_EQ(read_bytes_of(dir.file("new/a/b/STOP.CSV")), "kept");
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, RunFolder, ::testing::ValuesIn(folder_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// At a descriptor limit so low that the folder made cannot be synced into
// its parent (its parent cannot be opened), each file fails, and the folder
// made for it goes again.
TEST(RunFolderLimit, AFolderThatCannotBeSyncedGoesAgain) {
  temp_dir dir;
  for (const char* name : {"W1.DAT", "W2.DAT", "W3.DAT"})
    write_bytes_to(dir.file(name), wb::bytes(wb::with_records(wb::string_record("A1", name))));
  // The descriptors that the test program leaves open stay out of the count.
  const batch_result r =
      run_in(dir.path(), {"/bin/bash", "-c",
                          "for n in $(seq 3 99); do eval \"exec $n>&-\"; done; ulimit -n 4; "
                          "exec \"$BATCH\" to-csv -d o4 W1.DAT W2.DAT W3.DAT"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(lines_of(r.err).size(), 4u) << r.err;
  EXPECT_FALSE(file_exists(dir.file("o4"))) << r.err;
}

}  // namespace
