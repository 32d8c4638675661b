// calcconv-batch ended from outside or held back by the system: a file-size
// limit, termination signals, a kill. Every file is left whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "support/batch_run.h"
#include "support/long_conversion.h"
#include "support/process_state.h"
#include "support/temp_dir.h"
#include "support/texts.h"
#include "support/tmux_terminal.h"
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

// calcconv-batch to-sheet DATA.CSV SHEET.DAT started in the folder, with no
// terminal and its output thrown away; the process id.
pid_t start_to_sheet(const std::string& folder) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null_fd, fd);
    ::execl(CALCCONV_BATCH_BINARY, CALCCONV_BATCH_BINARY, "to-sheet", "DATA.CSV", "SHEET.DAT",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// The exit status of a process started by start_to_sheet.
int status_of(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid ? status : -1;
}

// A kill at any moment of a long mode 2 run (no clean-up at all) leaves the
// old worksheet or the complete new one, never a mixture, and working.bak
// the old worksheet or not made yet. Five kills in each quarter of the run.
class KillDuringConversion : public ::testing::TestWithParam<int> {};

TEST_P(KillDuringConversion, LeavesTheOldOrTheNewWorksheet) {
  const long_conversion conversion;
  long long whole = 0;
  {
    temp_dir dir;
    conversion.prepare(dir.path());
    const pid_t pid = start_to_sheet(dir.path());
    whole = io_bytes_until_end(pid);
    const int status = status_of(pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(read_bytes_of(dir.file("SHEET.DAT")), conversion.new_sheet());
    ASSERT_GT(whole, 0);
  }
  for (const long long point : kill_points(whole, GetParam(), 5)) {
    SCOPED_TRACE("killed after " + std::to_string(point) + " bytes read and written of a run of " +
                 std::to_string(whole));
    temp_dir dir;
    conversion.prepare(dir.path());
    const pid_t pid = start_to_sheet(dir.path());
    // A run that ends before the point leaves the new worksheet: the
    // checks hold for it too.
    wait_until_io_bytes(pid, point);
    ::kill(pid, SIGKILL);
    status_of(pid);
    expect_whole_files_after_kill(conversion, dir.path());
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Batch, KillDuringConversion, ::testing::Range(0, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(quarter_names[info.param]);
                         });

// to-csv ended by a termination signal in the middle of the conversion, over
// an existing CSV file: the unfinished CSV file is dropped, the old one stays
// byte for byte, and nothing is left behind. The run is held in the middle
// by its own echo (--verbose) into a pipe that nobody reads: once the pipe
// is full, the program waits for it, with the CSV file half written.
class StopDuringToCsv : public ::testing::TestWithParam<int> {};

TEST_P(StopDuringToCsv, DropsTheUnfinishedCsvFileAndKeepsTheOldOne) {
  temp_dir dir;
  // 999 rows, each a value at A and one at ZZ: about 700 KB of CSV text and
  // of echo, far more than a pipe holds.
  std::string records;
  for (int row = 1; row <= 999; ++row) {
    records += wb::string_record("A" + std::to_string(row), "v" + std::to_string(row));
    records += wb::string_record("ZZ" + std::to_string(row), "w");
  }
  write_bytes_to(dir.file("SHEET.DAT"), wb::bytes(sheet(records)));
  const std::string old_csv = "the old,CSV file\r\n";
  write_bytes_to(dir.file("OUT.CSV"), old_csv);

  int echo[2];
  ASSERT_EQ(::pipe(echo), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(127);
    ::dup2(null_fd, 0);
    ::dup2(echo[1], 1);
    ::dup2(null_fd, 2);
    ::close(echo[0]);
    ::execl(CALCCONV_BATCH_BINARY, CALCCONV_BATCH_BINARY, "--verbose", "to-csv", "SHEET.DAT",
            "OUT.CSV", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(echo[1]);
  // The condition: the pipe is full but for less than a page, which the
  // program's next write-out needs. The rest of the echo cannot go out
  // before the pipe is read: the run waits in the middle of its records.
  const int capacity = ::fcntl(echo[0], F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  // The program waits for that room in a poll without a time limit.
  ASSERT_TRUE(wait_until_polling_without_limit(pid)) << describe(sample_process(pid));
  int pending = 0;
  ASSERT_EQ(::ioctl(echo[0], FIONREAD, &pending), 0);
  ASSERT_GT(pending, capacity - 4096) << "the pipe is not full";

  ::kill(pid, GetParam());
  const int status = status_of(pid);
  ::close(echo[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
  EXPECT_EQ(read_bytes_of(dir.file("OUT.CSV")), old_csv) << "no part of a CSV file in its place";
  EXPECT_EQ(hidden_names_in(dir.path()), "") << "nothing left behind";
}

INSTANTIATE_TEST_SUITE_P(Batch, StopDuringToCsv,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

}  // namespace

namespace {

// calcconv-batch with these arguments in `folder`, in a session of its own,
// its standard input, output and error on the given descriptors (which the
// test keeps); the process id.
pid_t start_batch(const std::string& folder, const std::vector<std::string>& arguments, int in,
                  int out, int err) {
  std::vector<char*> argv = {const_cast<char*>(CALCCONV_BATCH_BINARY)};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    ::execv(CALCCONV_BATCH_BINARY, argv.data());
    ::_exit(127);
  }
  return pid;
}

// The files of a folder with their bytes, to see that a run left all of
// them as they were and made none.
std::string everything_in(const temp_dir& dir) {
  std::string all;
  for (const char* name : {"SHEET.DAT", "OUT.CSV", "working.bak"})
    all += std::string(name) + "=" +
           (file_exists(dir.file(name)) ? read_bytes_of(dir.file(name)) : "(none)") + "\n";
  return all + run_command({"ls", "-A", dir.path()});
}

struct input_wait_case {
  const char* name;
  std::vector<std::string> arguments;
  int signal_number;
  // What comes through the pipe before it goes quiet (it stays open).
  std::string (*sent)();
};

void PrintTo(const input_wait_case& c, std::ostream* os) { *os << c.name; }

std::string nothing() { return ""; }
std::string a_line() { return "a,b\r\n"; }
std::string half_a_worksheet() {
  const std::string w = small_sheet();
  return w.substr(0, w.size() / 2);
}

class StandardInputWait : public ::testing::TestWithParam<input_wait_case> {};

// A termination request while the program waits for its standard input (a
// pipe whose writer has gone quiet) ends it at once with exit code 1; the
// files stay as they were and nothing is made.
TEST_P(StandardInputWait, EndsAtATerminationRequestLeavingEveryFile) {
  const input_wait_case& c = GetParam();
  temp_dir dir;
  write_bytes_to(dir.file("SHEET.DAT"), small_sheet());
  write_bytes_to(dir.file("OUT.CSV"), "older\r\n");
  const std::string before = everything_in(dir);
  temp_dir logs;
  const int err = ::open(logs.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int out = ::open(logs.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(err, 0);
  ASSERT_GE(out, 0);
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  const pid_t pid = start_batch(dir.path(), c.arguments, input[0], out, err);
  ::close(input[0]);
  ::close(out);
  ::close(err);
  ASSERT_GT(pid, 0);
  const std::string sent = c.sent();
  ASSERT_EQ(::write(input[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));

  const bool waits = wait_until_asleep(pid);
  const process_sample waiting = sample_process(pid);
  ::kill(pid, c.signal_number);
  const int status = wait_for_child(pid, std::chrono::seconds(30));
  if (status == -1) {
    ::kill(pid, SIGKILL);
    wait_for_child(pid, std::chrono::seconds(30));
  }
  ::close(input[1]);
  EXPECT_TRUE(waits) << "it waits for its input, asleep: " << describe(waiting);
  ASSERT_NE(status, -1) << "still waiting for its input after the request";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
  EXPECT_EQ(everything_in(dir), before);
  EXPECT_EQ(read_bytes_of(logs.file("out")), "");
}

const std::vector<std::string> to_sheet_from_input = {"to-sheet", "-", "SHEET.DAT"};
const std::vector<std::string> to_csv_from_input = {"to-csv", "-", "OUT.CSV"};

INSTANTIATE_TEST_SUITE_P(
    Batch, StandardInputWait,
    ::testing::Values(input_wait_case{"ToSheetSigterm", to_sheet_from_input, SIGTERM, nothing},
                      input_wait_case{"ToSheetSigint", to_sheet_from_input, SIGINT, nothing},
                      input_wait_case{"ToSheetSighup", to_sheet_from_input, SIGHUP, nothing},
                      input_wait_case{"ToSheetSigquit", to_sheet_from_input, SIGQUIT, nothing},
                      input_wait_case{"ToSheetSigtermAfterALine", to_sheet_from_input, SIGTERM,
                                      a_line},
                      input_wait_case{"ToCsvSigterm", to_csv_from_input, SIGTERM, nothing},
                      input_wait_case{"ToCsvSigint", to_csv_from_input, SIGINT, nothing},
                      input_wait_case{"ToCsvSighup", to_csv_from_input, SIGHUP, nothing},
                      input_wait_case{"ToCsvSigquit", to_csv_from_input, SIGQUIT, nothing},
                      input_wait_case{"ToCsvSigtermAfterHalfAWorksheet", to_csv_from_input, SIGTERM,
                                      half_a_worksheet}),
    [](const ::testing::TestParamInfo<input_wait_case>& info) {
      return std::string(info.param.name);
    });

// A pipe on standard output that nobody reads (a reader that went quiet):
// to-csv SHEET.DAT - waits for room, asleep, and a termination request
// still ends it at once with exit code 1.
TEST(StandardOutputWait, EndsAtATerminationRequest) {
  temp_dir dir;
  // Far more CSV text than the pipe holds (it is made as small as it goes).
  const std::string records = wb::full_records();
  write_bytes_to(dir.file("SHEET.DAT"), wb::bytes(sheet(records)));
  const std::string before = everything_in(dir);
  temp_dir logs;
  const int err = ::open(logs.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int in = ::open("/dev/null", O_RDONLY);
  int output[2];
  ASSERT_EQ(::pipe(output), 0);
  ASSERT_GT(::fcntl(output[1], F_SETPIPE_SZ, 4096), 0);
  const pid_t pid = start_batch(dir.path(), {"to-csv", "SHEET.DAT", "-"}, in, output[1], err);
  ::close(output[1]);
  ::close(in);
  ::close(err);
  ASSERT_GT(pid, 0);

  const bool waits = wait_until_asleep(pid);
  const process_sample waiting = sample_process(pid);
  ::kill(pid, SIGTERM);
  const int status = wait_for_child(pid, std::chrono::seconds(30));
  if (status == -1) {
    ::kill(pid, SIGKILL);
    wait_for_child(pid, std::chrono::seconds(30));
  }
  ::close(output[0]);
  EXPECT_TRUE(waits) << "it waits for room, asleep: " << describe(waiting);
  ASSERT_NE(status, -1) << "still waiting for room after the request";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
  EXPECT_EQ(everything_in(dir), before);
}

}  // namespace

namespace {

// A run of to-csv -d held by its echo into a pipe that nobody reads (made
// as small as a pipe goes): asleep in the middle of a worksheet's records.
struct held_run {
  pid_t pid = -1;
  int echo = -1;  // the pipe's reading end
};

held_run start_held(const std::string& folder, const std::vector<std::string>& arguments) {
  held_run run;
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  int output[2];
  if (null_fd < 0 || ::pipe2(output, O_CLOEXEC) != 0) return run;
  if (::fcntl(output[1], F_SETPIPE_SZ, 4096) <= 0) return run;
  run.pid = start_batch(folder, arguments, null_fd, output[1], null_fd);
  ::close(output[1]);
  ::close(null_fd);
  run.echo = output[0];
  return run;
}

// Reads the pipe to its end, so that the run goes on; its wait status.
int drain_and_wait(held_run& run) {
  char buffer[65536];
  while (::read(run.echo, buffer, sizeof buffer) > 0) {
  }
  ::close(run.echo);
  run.echo = -1;
  return wait_for_child(run.pid, std::chrono::seconds(60));
}

int stop_and_wait(held_run& run, int signal) {
  ::kill(run.pid, signal);
  const int status = wait_for_child(run.pid, std::chrono::seconds(60));
  if (status == -1) {
    ::kill(run.pid, SIGKILL);
    wait_for_child(run.pid, std::chrono::seconds(30));
  }
  ::close(run.echo);
  run.echo = -1;
  return status;
}

bool is_folder(const std::string& path) {
  struct stat st = {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A termination request during the first file: the folders that -d made
// for it go with its unfinished output.
TEST(RunFolderStop, TheFoldersMadeGoWithTheFirstFile) {
  temp_dir dir;
  write_bytes_to(dir.file("W1.DAT"), wb::bytes(sheet(wb::full_records())));
  write_bytes_to(dir.file("W2.DAT"), wb::bytes(sheet(wb::string_record("A1", "two"))));
  held_run run =
      start_held(dir.path(), {"--verbose", "to-csv", "-d", "new/a/b", "W1.DAT", "W2.DAT"});
  ASSERT_GT(run.pid, 0);
  const bool waits = wait_until_asleep(run.pid);
  const bool made = is_folder(dir.file("new/a/b"));
  const int status = stop_and_wait(run, SIGTERM);
  EXPECT_TRUE(waits) << "held by its echo";
  EXPECT_TRUE(made) << "the folders are made when the first file is begun";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
  EXPECT_FALSE(file_exists(dir.file("new"))) << "a folder made is left behind";
}

// Run A made o/p and leaves without an output; run B's files wait for their
// group commit in o, without names there yet. A removes o/p, but not o,
// which B uses: B puts both its files in place.
TEST(RunFolderStop, AFolderAnotherRunFillsStays) {
  temp_dir dir;
  write_bytes_to(dir.file("BIG.DAT"), wb::bytes(sheet(wb::full_records())));
  write_bytes_to(dir.file("W1.DAT"), wb::bytes(sheet(wb::string_record("A1", "one"))));
  ASSERT_EQ(::link(dir.file("BIG.DAT").c_str(), dir.file("W2.DAT").c_str()), 0);
  held_run a = start_held(dir.path(), {"--verbose", "to-csv", "-d", "o/p", "BIG.DAT"});
  ASSERT_GT(a.pid, 0);
  ASSERT_TRUE(wait_until_asleep(a.pid)) << "A held in its only file";
  ASSERT_TRUE(is_folder(dir.file("o/p")));
  // B's first file is small: its echo fits into the pipe, and B waits in
  // its second with the first one set aside for the group.
  held_run b = start_held(dir.path(), {"--verbose", "to-csv", "-d", "o", "W1.DAT", "W2.DAT"});
  ASSERT_GT(b.pid, 0);
  const bool b_waits = wait_until_asleep(b.pid) && has_new_file_open_in(b.pid, dir.file("o"), {}) &&
                       !file_exists(dir.file("o/W1.CSV"));
  const int a_status = stop_and_wait(a, SIGTERM);
  EXPECT_TRUE(WIFEXITED(a_status) && WEXITSTATUS(a_status) == 1) << "wait status " << a_status;
  EXPECT_FALSE(file_exists(dir.file("o/p"))) << "A's own folder goes";
  EXPECT_TRUE(is_folder(dir.file("o"))) << "the folder B fills stays";
  const int b_status = drain_and_wait(b);
  EXPECT_TRUE(b_waits) << "B waits in its second file, its first one set aside";
  EXPECT_TRUE(WIFEXITED(b_status) && WEXITSTATUS(b_status) == 0) << "wait status " << b_status;
  EXPECT_EQ(read_bytes_of(dir.file("o/W1.CSV")), "one");
  EXPECT_TRUE(file_exists(dir.file("o/W2.CSV")));
  EXPECT_EQ(hidden_names_in(dir.file("o")), "");
}

}  // namespace
