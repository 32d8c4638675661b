// to-xlsx over an existing workbook, ended at once (no clean-up at all, as a
// kill leaves it) at each call of the DOS layer in turn: the workbook is the
// old file or a complete new one, and nothing else is left behind. On a file
// system with unnamed files and, through the host-call table, on one
// without them.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batch/conversions.h"
#include "platform/dos_host_calls.h"
#include "services/console.h"
#include "services/files.h"
#include "services/process.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/worksheet_builder.h"
#include "xlsx/command.h"
#include "xlsx_read.h"

namespace wb = worksheet_builder;

namespace {

constexpr int crash_exit_code = 99;
const std::string old_book = "an older workbook";

// ---- every call of the DOS layer counted, the process ended at one ---------

dos_host_calls real;
int crash_at = 0;  // 0: none
int fail_at = 0;   // 0: none
int fail_error = 0;
int count = 0;
int log_fd = -1;  // one byte per call, for the good run
bool no_unnamed_files = false;

// Asked before every host call of the table: counts it, and ends the
// process at the planned one.
int tick(dos_host_call call) {
  ++count;
  if (log_fd >= 0) {
    // One byte per call: which call it is.
    const char byte = static_cast<char>('A' + static_cast<int>(call));
    ssize_t ignored = ::write(log_fd, &byte, 1);
    (void)ignored;
  }
  if (count == crash_at) std::_Exit(crash_exit_code);
  return count == fail_at ? fail_error : 0;
}

// Under the hook: a file system without unnamed files, where asked.
int openat_without_unnamed_files(int folder, const char* path, int flags, mode_t mode) {
  if (no_unnamed_files && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return real.openat(folder, path, flags, mode);
}

void install_counted_calls() {
  real = dos_real_host_calls();
  dos_host_calls under = real;
  under.openat = openat_without_unnamed_files;
  dos_use_host_calls(dos_hooked_host_calls(under, tick));
}

// ---- the run ----------------------------------------------------------------

// calcconv-batch to-xlsx --book BOOK.xlsx A.DAT B.DAT, as its main sets it
// up, messages into the file "messages".
[[noreturn]] void run_to_xlsx(int crash, bool hidden_names, const char* log,
                              const std::string& scratch, int fail = 0, int error = 0) {
  // The writer's folder for its temporary files, which a crash leaves
  // behind, outside the folder looked at.
  ::setenv("TMPDIR", scratch.c_str(), 1);
  // Every message line in English.
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::unsetenv("LANGUAGE");
  const int messages = ::open("messages", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ::dup2(messages, 2);
  batch_call call;
  call.command = batch_command::to_xlsx;
  start_batch_program(call);
  start_conversion_state();
  set_closing_notice(false);
  crash_at = crash;
  fail_at = fail;
  fail_error = error;
  no_unnamed_files = hidden_names;
  if (log) log_fd = ::open(log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  install_counted_calls();
  static const char* const worksheets[] = {"A.DAT", "B.DAT"};
  run_xlsx_command(worksheets, 2, "BOOK.xlsx", true, take_worksheet_name);
}

struct exit_status {
  int* status;
  bool operator()(int s) const {
    *status = s;
    return WIFEXITED(s);
  }
};

// A complete zip file ends with its end-of-central-directory record (22
// bytes when it has no comment, as the workbook writer makes it).
bool complete_zip(const std::string& bytes) {
  return bytes.size() > 22 && bytes.compare(bytes.size() - 22, 4, "PK\x05\x06") == 0;
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  return names;
}

class XlsxCrashSweep : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_EQ(::getcwd(previous_, sizeof previous_), previous_);
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(::chdir(previous_), 0); }

  static void prepare() {
    for (const std::string& n : names_in("."))
      if (n != "calls.log") ::unlink(n.c_str());
    write_bytes_to("A.DAT", wb::bytes(wb::with_records(wb::string_record("A1", "first") +
                                                       wb::numeric_record("B2", "12", "12"))));
    write_bytes_to("B.DAT", wb::bytes(wb::with_records(wb::string_record("C3", "second"))));
    // One time for the worksheets, and so for the workbook's properties:
    // every complete workbook of the sweep is byte for byte the same.
    const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ::utimensat(AT_FDCWD, "A.DAT", times, 0);
    ::utimensat(AT_FDCWD, "B.DAT", times, 0);
    write_bytes_to("BOOK.xlsx", old_book);
  }

  int run(int crash, const char* log = nullptr) {
    int status = 0;
    EXPECT_EXIT(run_to_xlsx(crash, GetParam(), log, scratch_.path()), exit_status{&status}, "");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  temp_dir dir_;
  temp_dir scratch_;
  char previous_[4096] = {};
};

TEST_P(XlsxCrashSweep, AKillAtAnyCallLeavesTheOldOrACompleteNewWorkbook) {
  prepare();
  ASSERT_EQ(run(0, "calls.log"), 0) << read_bytes_of("messages");
  const int calls = static_cast<int>(read_bytes_of("calls.log").size());
  ASSERT_GT(calls, 10);
  const std::string made = read_bytes_of("BOOK.xlsx");
  ASSERT_TRUE(complete_zip(made));
  const auto cells = read_workbook("BOOK.xlsx", "openpyxl");
  ASSERT_EQ(cells.size(), 3u);

  for (int n = 1; n <= calls; ++n) {
    SCOPED_TRACE("ended at call " + std::to_string(n) + " of " + std::to_string(calls));
    prepare();
    EXPECT_EQ(run(n), crash_exit_code);
    const std::string now = read_bytes_of("BOOK.xlsx");
    EXPECT_TRUE(now == old_book || complete_zip(now)) << now.size() << " bytes";
    EXPECT_EQ(read_bytes_of("A.DAT").size() > 0 && read_bytes_of("B.DAT").size() > 0, true);
    // Left behind at most: the workbook under its hidden name, where it
    // has one (on a file system without unnamed files, or between its
    // link and the rename over the old workbook), complete or not yet.
    for (const std::string& name : names_in(".")) {
      if (name == "A.DAT" || name == "B.DAT" || name == "BOOK.xlsx" || name == "messages" ||
          name == "calls.log")
        continue;
      EXPECT_EQ(name.rfind(".BOOK.xlsx.calcconv-new-", 0), 0u) << name << " left behind";
      if (!GetParam()) {
        EXPECT_TRUE(complete_zip(read_bytes_of(name))) << name << ": between link and rename";
      }
    }
    if (HasFailure()) return;
  }
}

// Each call of the DOS layer in turn fails instead (an I/O error, a full
// disk), the reading back of the finished workbook included: the run ends
// with exit code 1 and the old workbook, or with 0 and the complete new one,
// byte for byte the workbook of a run without a fault; never a workbook
// broken in between.
TEST_P(XlsxCrashSweep, AFailureAtAnyCallLeavesTheOldOrTheCompleteNewWorkbook) {
  prepare();
  ASSERT_EQ(run(0, "calls.log"), 0) << read_bytes_of("messages");
  const std::string log = read_bytes_of("calls.log");
  const int calls = static_cast<int>(log.size());
  const std::string made = read_bytes_of("BOOK.xlsx");
  ASSERT_TRUE(complete_zip(made));

  // An I/O error at every call but a release of memory (which cannot
  // fail); a full disk where the disk can be full.
  auto fails_with = [](dos_host_call call, int error) {
    if (call == dos_host_call::free) return false;
    if (error != ENOSPC) return true;
    switch (call) {
      case dos_host_call::write:
      case dos_host_call::ftruncate:
      case dos_host_call::fsync:
      case dos_host_call::openat:
      case dos_host_call::linkat:
      case dos_host_call::renameat:
      case dos_host_call::mkdir:
        return true;
      default:
        return false;
    }
  };
  for (const int error : {EIO, ENOSPC}) {
    for (int n = 1; n <= calls; ++n) {
      if (!fails_with(static_cast<dos_host_call>(log[static_cast<std::size_t>(n - 1)] - 'A'),
                      error))
        continue;
      SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls) + " failed with " +
                   strerrorname_np(error));
      prepare();
      int status = 0;
      EXPECT_EXIT(run_to_xlsx(0, GetParam(), nullptr, scratch_.path(), n, error),
                  exit_status{&status}, "");
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      const std::string now = read_bytes_of("BOOK.xlsx");
      if (code == 0) {
        EXPECT_EQ(now, made) << "a workbook other than the complete one, and exit code 0";
      } else {
        EXPECT_EQ(code, 1) << read_bytes_of("messages");
        // The complete new one when the failure came after it took the old
        // one's place (the folder's sync after the rename is told too).
        EXPECT_TRUE(now == old_book || now == made)
            << now.size() << " bytes; " << read_bytes_of("messages");
        EXPECT_NE(read_bytes_of("messages"), "") << "a failure without a line";
        EXPECT_EQ(read_bytes_of("messages").find("[ERROR]"), std::string::npos)
            << read_bytes_of("messages");
        // Each told in the user's language, none a Shift-JIS text left as
        // it is.
        const std::string told = read_bytes_of("messages");
        EXPECT_TRUE(std::all_of(told.begin(), told.end(), [](char c) {
          return static_cast<unsigned char>(c) < 0x80;
        })) << told;
      }
      for (const std::string& name : names_in(".")) {
        EXPECT_TRUE(name == "A.DAT" || name == "B.DAT" || name == "BOOK.xlsx" ||
                    name == "messages" || name == "calls.log")
            << name << " left behind";
      }
      EXPECT_EQ(names_in(scratch_.path()), std::vector<std::string>{}) << "temporary files left";
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, XlsxCrashSweep, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "WithoutUnnamedFiles"
                                                         : "WithUnnamedFiles");
                         });

}  // namespace
