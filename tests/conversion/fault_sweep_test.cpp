// Whole runs of both modes, and of calcconv-batch's run of many files, with
// one host call under the DOS layer made to fail, or made to bring a
// termination request, for every call of the run in turn. Whatever the
// call, the program ends in one of its defined ways: exit code 0 with the
// complete result, or exit code 1 with one of its texts; the CSV file is
// never more than a prefix of the full result, and the worksheet is either
// the old one or the complete new one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "batch/conversions.h"
#include "batch/files.h"
#include "conversion/conversion.h"
#include "conversion/file_opening.h"
#include "platform/dos_host_calls.h"
#include "platform/stream_console.h"
#include "services/console.h"
#include "services/files.h"
#include "services/messages.h"
#include "services/process.h"
#include "services/program_files.h"
#include "support/batch_messages.h"
#include "support/conversion_test.h"
#include "support/temp_dir.h"
#include "support/texts.h"
#include "support/worksheet_builder.h"
#include "worksheet/cell_writer.h"
#include "worksheet/header_scan.h"
#include "worksheet/record_reader.h"

// A sanitizer report ends the process with its own exit code, so that it can
// never pass for the program's exit code 1.
extern "C" const char* __asan_default_options() { return "exitcode=86"; }
extern "C" const char* __ubsan_default_options() { return "exitcode=87"; }

namespace wb = worksheet_builder;

namespace {

// ---- the host calls, counted in one sequence -------------------------------

namespace calls {

// One letter per call in the log of a run: each host call of the table has
// its own. A write into the new worksheet (the first unnamed file of the
// run) has letters of its own, and so has a write that only puts bytes over
// existing ones: a full disk cannot cut that one short.
constexpr char letter_of(dos_host_call c) { return static_cast<char>('A' + static_cast<int>(c)); }
constexpr char write_over_letter = '1';
constexpr char worksheet_write_letter = '2';
constexpr char worksheet_write_over_letter = '3';
static_assert('A' + dos_host_call_count <= 127, "one byte per call");

// crash: the process ends at once before the call, with no clean-up at all,
// as a kill leaves it.
enum class fault { none, refuse, short_write, raise_signal, crash };

constexpr int crash_exit_code = 99;

struct plan {
  int nth = 0;  // the call (1: the first after install) that the fault hits
  fault what = fault::none;
  int signal_number = 0;
  const char* log = nullptr;  // a file that gets one letter per call
};

plan active;
int active_mode = 0;
// A file system without unnamed files: each new file has a hidden name.
bool hidden_names = false;
int count = 0;
int log_fd = -1;
int worksheet_fds[8];
// The worksheet file as it was opened by name: it is only ever read.
int old_sheet_fds[8];
int unnamed_fds[8];
int unnamed_count = 0;

// The disk, once a write has been cut short: it holds what it held then,
// or what it held at its fullest before, whichever is more (the program is
// the only one writing to it). The files on it are those of the current
// folder, the test's own records aside; emptying or cutting one gives its
// bytes back.
bool disk_full = false;
long long capacity = 0;
long long peak_usage = 0;

bool is_worksheet_fd(int fd) {
  for (int w : worksheet_fds)
    if (w == fd && fd >= 0) return true;
  return false;
}

// The errno of a refused call: what the host gives for such a failure.
int refusal_of(dos_host_call c) {
  switch (c) {
    case dos_host_call::futimens:
    case dos_host_call::fchmod:
    case dos_host_call::fchown:
      return EPERM;
    case dos_host_call::opendir:
      return EACCES;
    case dos_host_call::getrlimit:
      return EINVAL;
    default:
      return EIO;
  }
}

// The letter of the write about to be made (see the hook's write).
char write_letter = letter_of(dos_host_call::write);

// Uncounted: the test's own looks at the files.
const dos_host_calls& real() { return dos_real_host_calls(); }

long long size_of(int fd) {
  struct stat st = {};
  return real().fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

// The bytes of the files on the disk.
long long disk_usage() {
  long long used = 0;
  DIR* dir = real().opendir(".");
  if (!dir) return 0;
  while (struct dirent* e = real().readdir(dir)) {
    if (std::strcmp(e->d_name, "screen") == 0 || std::strcmp(e->d_name, "calls.log") == 0) continue;
    struct stat st = {};
    if (real().stat(e->d_name, &st) == 0 && S_ISREG(st.st_mode)) used += st.st_size;
  }
  real().closedir(dir);
  // The files without a name take room too.
  for (int fd : unnamed_fds)
    if (fd >= 0) used += size_of(fd);
  return used;
}

void note_fd(int (&fds)[8], int fd) {
  for (int& f : fds) {
    if (f < 0) {
      f = fd;
      break;
    }
  }
}

// Runs once, before the first sync of the run (a change to the files made
// from outside at that moment).
void (*before_first_sync)() = nullptr;

// Every call of the table counted, with the plan's fault, and the files
// watched.
struct sweep_hook : dos_host_hook {
  // Asked before every host call: counts it; the errno to fail it with when
  // the plan refuses it. A planned termination request arrives here, before
  // the call is made; a planned crash ends the process here.
  int before(dos_host_call c) override {
    ++count;
    if (log_fd >= 0) {
      const char letter = c == dos_host_call::write ? write_letter : letter_of(c);
      ssize_t ignored = ::write(log_fd, &letter, 1);
      (void)ignored;
    }
    if (count != active.nth) return 0;
    if (active.what == fault::crash) _exit(crash_exit_code);
    if (active.what == fault::raise_signal) {
      ::raise(active.signal_number);
      return 0;
    }
    return active.what == fault::refuse ? refusal_of(c) : 0;
  }

  // The worksheet as opened by name is noted (it is only ever read).
  int open(const char* path, int flags, mode_t mode) override {
    const int fd = dos_host_hook::open(path, flags, mode);
    const std::size_t n = std::strlen(path);
    if (fd >= 0 && !(flags & O_CREAT) && n >= 9 && std::strcmp(path + n - 9, "SHEET.DAT") == 0)
      note_fd(old_sheet_fds, fd);
    return fd;
  }

  int close(int fd) override {
    for (int& w : worksheet_fds)
      if (w == fd) w = -1;
    for (int& w : old_sheet_fds)
      if (w == fd) w = -1;
    for (int& u : unnamed_fds)
      if (u == fd) u = -1;
    return dos_host_hook::close(fd);  // the descriptor is gone, also when the close fails
  }

  // A write: its letter told to before(); the disk filled up in the middle
  // of the write the plan cuts short (half of its new bytes still fit), and
  // full from then on.
  ssize_t write(int fd, const void* buffer, std::size_t n) override {
    for (int w : old_sheet_fds)
      if (w == fd && fd >= 0) ::abort();  // never a normal end: the test fails
    // The bytes of this write that land on existing ones.
    const off_t at = real().lseek(fd, 0, SEEK_CUR);
    const long long size = size_of(fd);
    const long long over =
        at >= 0 && size > at ? std::min<long long>(size - at, static_cast<long long>(n)) : 0;
    const bool worksheet = is_worksheet_fd(fd);
    const bool grows = static_cast<long long>(n) > over;
    write_letter = worksheet ? (grows ? worksheet_write_letter : worksheet_write_over_letter)
                             : (grows ? letter_of(dos_host_call::write) : write_over_letter);
    long long fits = static_cast<long long>(n);
    if (count + 1 == active.nth && active.what == fault::short_write) {
      fits = over + (static_cast<long long>(n) - over) / 2;
      disk_full = true;
      capacity = std::max(peak_usage, disk_usage() + (fits - over));
    } else if (disk_full) {
      const long long room = capacity - disk_usage();
      fits = std::min<long long>(fits, over + (room > 0 ? room : 0));
    }
    // A write with no room left is still a call made.
    const ssize_t done = dos_host_hook::write(fd, buffer, static_cast<std::size_t>(fits));
    if (done >= 0 && fits == 0 && n > 0) {
      errno = ENOSPC;
      return -1;
    }
    if (done > 0 && !disk_full && grows) peak_usage = std::max(peak_usage, disk_usage());
    return done;
  }

  int ftruncate(int fd, off_t length) override {
    for (int w : old_sheet_fds)
      if (w == fd && fd >= 0) ::abort();
    return dos_host_hook::ftruncate(fd, length);
  }

  int openat(int folder, const char* path, int flags, mode_t mode) override {
    const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
    // Where asked, a file system without unnamed files.
    if (hidden_names && unnamed) return refuse<int>(dos_host_call::openat, EOPNOTSUPP);
    const int fd = dos_host_hook::openat(folder, path, flags, mode);
    if (fd >= 0 && unnamed) {
      // In mode 2 the first unnamed file is the new worksheet.
      if (++unnamed_count == 1 && active_mode == 2) worksheet_fds[0] = fd;
      note_fd(unnamed_fds, fd);
    }
    return fd;
  }

  int fsync(int fd) override {
    if (before_first_sync) {
      void (*action)() = before_first_sync;
      before_first_sync = nullptr;
      action();
    }
    return dos_host_hook::fsync(fd);
  }
};

// In the child: every call of the table counted by the hook, with the
// plan's fault, and the files watched.
void install(const plan& p, int mode) {
  active = p;
  active_mode = mode;
  count = 0;
  disk_full = false;
  capacity = 0;
  unnamed_count = 0;
  write_letter = letter_of(dos_host_call::write);
  for (int& w : worksheet_fds) w = -1;
  for (int& w : old_sheet_fds) w = -1;
  for (int& u : unnamed_fds) u = -1;
  log_fd = p.log ? ::open(p.log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
  peak_usage = disk_usage();
  static sweep_hook hook;
  dos_use_host_hook(hook);
}

std::string describe(const plan& p, char call_letter) {
  std::string what = p.what == fault::refuse        ? "refused"
                     : p.what == fault::short_write ? "cut short"
                     : p.what == fault::raise_signal
                         ? std::string("brings ") + sigabbrev_np(p.signal_number)
                     : p.what == fault::crash ? "ends the process"
                                              : "as it is";
  return "call " + std::to_string(p.nth) + " ('" + std::string(1, call_letter) + "') " + what;
}

}  // namespace calls

char letter(dos_host_call c) { return calls::letter_of(c); }

// ---- the files of the runs --------------------------------------------------

const timespec original_time = {981173106, 123456789};
// What working.bak held before a run.
const std::string older_copy = "an older working copy";

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}
timespec mtime_of(const std::string& path) {
  struct stat st = {};
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

// Enough cells for several buffers of input and output; values without
// spaces, so that the screen echo can be matched with the CSV file.
constexpr int rows = 999;
// Mode 2: data for two buffers of input, records for several of output.
constexpr int data_lines = 600;

std::string value(int row, int column) {
  const std::string r = std::to_string(row);
  if (column == 1) return "v" + r + "-abcdefgh";
  if (column == 2) return r;
  return wb::sjis("表") + r;
}

wb::worksheet mode1_sheet() {
  wb::worksheet w;
  for (int row = 1; row <= rows; ++row) {
    const std::string r = std::to_string(row);
    w.records += wb::string_record("A" + r, value(row, 1)) +
                 wb::numeric_record("B" + r, r + ".0", value(row, 2)) +
                 wb::string_record("C" + r, value(row, 3));
  }
  w.tail = "tail";
  return w;
}

// The pieces of the CSV text in the order the conversion produces them,
// each with its screen echo.
struct csv_piece {
  std::string csv;
  std::string echo;
};
std::vector<csv_piece> mode1_pieces() {
  std::vector<csv_piece> pieces;
  for (int row = 1; row <= rows; ++row) {
    if (row > 1) pieces.push_back({"\r\n", "\r\n"});
    for (int column = 1; column <= 3; ++column) {
      if (column > 1) pieces.push_back({",", " , "});
      pieces.push_back({value(row, column), value(row, column) + " "});
    }
  }
  return pieces;
}
std::string full_csv() {
  std::string csv;
  for (const csv_piece& p : mode1_pieces()) csv += p.csv;
  return csv;
}

// Mode 2: an old worksheet, and data that make it larger or smaller.
wb::worksheet old_sheet(int cells) {
  wb::worksheet w;
  w.head = std::string(214, '\x01') + "HEAD";
  w.preamble = wb::preamble("\x10\x11", " 0 0 1 ");
  for (int row = 1; row <= cells; ++row)
    w.records += wb::string_record("A" + std::to_string(row), "old cell " + std::to_string(row));
  w.tail = std::string("\x00TAIL\x0A\x1A\xFF", 8);
  return w;
}

struct mode2_case {
  const char* name;
  int old_cells;
  int lines;
};

std::string mode2_data(int lines) {
  std::string data;
  for (int row = 1; row <= lines; ++row)
    data += value(row, 1) + "," + value(row, 2) + ",," + value(row, 3) + "\r\n";
  return data;
}

std::string new_sheet(int old_cells, int lines) {
  wb::worksheet w = old_sheet(old_cells);
  w.records.clear();
  for (int row = 1; row <= lines; ++row) {
    const std::string r = std::to_string(row);
    w.records += wb::string_record("A" + r, value(row, 1)) +
                 wb::numeric_record("B" + r, value(row, 2), value(row, 2)) +
                 wb::string_record("D" + r, value(row, 3));
  }
  return wb::bytes(w);
}

// The texts with which a failed run may end: the file services' texts of
// the failures and the program's own stop texts. Misuse of a file object is
// a fault of the program, whatever the disk does.
std::vector<std::string> failure_texts(int mode) {
  std::vector<std::string> texts = {
      str(msg::bad_name),
      str(msg::file_not_found),
      str(msg::path_not_found),
      str(msg::too_many_open),
      str(msg::open_failed),
      str(msg::too_many_on_disk),
      str(msg::create_failed),
      str(msg::write_failed),
      str(msg::read_failed),
      str(msg::disk_full),
      str(msg::close_failed),
      str(msg::seek_failed),
      str(msg::copy_no_memory),
      str(msg::copy_time_failed),
      str(msg::bad_worksheet_format),
      str(msg::worksheet_cut_short),
  };
  (void)mode;
  return texts;
}

// The screen without the notice of the files closed at the end.
std::string without_notice(const std::string& screen) {
  return ends_with(screen, closing_notice())
             ? screen.substr(0, screen.size() - closing_notice().size())
             : screen;
}

// ---- the runs --------------------------------------------------------------

// The predicate of the death tests: records how the child ended, and
// accepts only a normal exit (no signal).
struct record_status {
  int* status;
  bool operator()(int s) const {
    *status = s;
    return WIFEXITED(s);
  }
};

class FaultSweep : public conversion_test {
 protected:
  // The program from the file opening on, as main runs it after the
  // prompts, with the plan's fault under the DOS layer.
  [[noreturn]] static void run_program(int mode, const calls::plan& plan) {
    console_start();
    start_file_services();
    calls::install(plan, mode);
    if (mode == 1) {
      assign_text(worksheet_file_name, as_text("SHEET.DAT"));
      assign_text(output_file_name, as_text("OUT.CSV"));
    } else {
      assign_text(data_file_name, as_text("DATA.CSV"));
      assign_text(worksheet_file_name, as_text("SHEET.DAT"));
    }
    run_conversion(static_cast<conversion_mode>(mode));
  }

  // Runs the program in a child; the exit code, or -1 after a signal.
  int run(int mode, const calls::plan& plan) {
    forget_screen();
    int status = 0;
    EXPECT_EXIT(run_program(mode, plan), record_status{&status}, "");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The calls of a good run, one letter each.
  std::string calls_of_good_run(int mode) {
    const std::string log = dir_.file("calls.log");
    calls::plan plan;
    plan.log = log.c_str();
    EXPECT_EQ(run(mode, plan), 0) << last_words();
    return read_bytes_of(log);
  }

  // Every fault to try at each call of a run of these calls.
  static std::vector<calls::plan> faults_of(const std::string& log) {
    std::vector<calls::plan> plans;
    for (int n = 1; n <= static_cast<int>(log.size()); ++n) {
      plans.push_back({n, calls::fault::refuse, 0, nullptr});
      const char k = log[static_cast<std::size_t>(n - 1)];
      // Only a write that makes a file longer can meet a full disk.
      if (k == letter(dos_host_call::write) || k == calls::worksheet_write_letter)
        plans.push_back({n, calls::fault::short_write, 0, nullptr});
    }
    return plans;
  }
  // A termination request at each call; the three signals take turns (the
  // program treats them alike), so that each comes at every stage.
  static std::vector<calls::plan> signals_of(const std::string& log) {
    const int signals[] = {SIGTERM, SIGHUP, SIGQUIT};
    std::vector<calls::plan> plans;
    for (int n = 1; n <= static_cast<int>(log.size()); ++n)
      plans.push_back({n, calls::fault::raise_signal, signals[n % 3], nullptr});
    return plans;
  }

  // The end of the screen, for the messages of failed checks.
  std::string last_words() const {
    const std::string s = screen();
    return "last words: [" + s.substr(s.size() > 160 ? s.size() - 160 : 0) + "]";
  }

  // A run that failed ends with a fatal stop's words: one of the texts, CR
  // LF and the bell, then the notice when files were still open.
  void expect_failure_words(int mode) const {
    const std::string shown = without_notice(screen());
    bool known = false;
    for (const std::string& t : failure_texts(mode))
      known = known || ends_with(shown, t + "\r\n\a");
    EXPECT_TRUE(known) << last_words();
  }

  // Whatever a run left behind that has a name of its own.
  static void remove_hidden_files() {
    std::string names = hidden_names_in(".");
    std::size_t at = 0;
    while (at < names.size()) {
      std::size_t end = names.find(' ', at);
      if (end == std::string::npos) end = names.size();
      ::unlink(names.substr(at, end - at).c_str());
      at = end + 1;
    }
  }

  static void prepare_mode1() {
    remove_hidden_files();
    wb::write_worksheet("SHEET.DAT", mode1_sheet());
    ::unlink("OUT.CSV");
  }
  static void prepare_mode2(const mode2_case& c) {
    remove_hidden_files();
    wb::write_worksheet("SHEET.DAT", old_sheet(c.old_cells));
    const timespec times[2] = {original_time, original_time};
    ASSERT_EQ(utimensat(AT_FDCWD, "SHEET.DAT", times, 0), 0);
    write_bytes_to("DATA.CSV", mode2_data(c.lines));
    write_bytes_to("working.bak", older_copy);
  }

  // A good mode 2 run of the case, its files prepared first: the worksheet
  // before it and after, and the log of its calls.
  struct mode2_run {
    std::string before;
    std::string after;
    std::string log;
  };
  mode2_run good_mode2_run(const mode2_case& c) {
    prepare_mode2(c);
    mode2_run r;
    r.before = read_bytes_of("SHEET.DAT");
    r.after = new_sheet(c.old_cells, c.lines);
    r.log = calls_of_good_run(2);
    return r;
  }

  // No file is left behind; where the process ended between naming the
  // new file and renaming it (the one moment a new file has a name of its
  // own), that hidden file is allowed.
  void expect_no_stray_file(const std::string& log, int crashed_at) const {
    const bool after_link =
        crashed_at >= 2 &&
        log[static_cast<std::size_t>(crashed_at - 2)] == letter(dos_host_call::linkat) &&
        log[static_cast<std::size_t>(crashed_at - 1)] == letter(dos_host_call::renameat);
    const std::string hidden = hidden_names_in(".");
    if (after_link) {
      EXPECT_NE(hidden.find(".calcconv-new-"), std::string::npos) << hidden;
    } else {
      EXPECT_EQ(hidden, "") << "no stray file";
    }
  }
};

const mode2_case mode2_cases[] = {
    {"the worksheet grows", 30, data_lines},
    {"the worksheet shrinks", 150, 20},
};

TEST_F(FaultSweep, ModeOneEndsCleanlyWhicheverCallFails) {
  prepare_mode1();
  const std::string log = calls_of_good_run(1);
  const std::string csv = full_csv();
  ASSERT_EQ(read_bytes_of("OUT.CSV"), csv);
  ASSERT_GT(csv.size(), 2u * file_buffer_size) << "the CSV file takes several write-outs";
  ASSERT_NE(log.find(letter(dos_host_call::write)), std::string::npos);

  for (const calls::plan& plan : faults_of(log)) {
    SCOPED_TRACE(calls::describe(plan, log[static_cast<std::size_t>(plan.nth - 1)]));
    prepare_mode1();
    const int code = run(1, plan);
    const std::string out = read_bytes_of("OUT.CSV");
    if (code == 0) {
      EXPECT_EQ(out, csv) << "a finished run wrote everything";
      EXPECT_TRUE(ends_with(screen(), value(rows, 3) + " "));
    } else {
      ASSERT_EQ(code, 1) << last_words();
      expect_failure_words(1);
      EXPECT_TRUE(starts_with(csv, out)) << "the CSV file is a prefix of the full result";
    }
    EXPECT_EQ(hidden_names_in("."), "") << "no stray file";
    if (HasFailure()) break;
  }
}

TEST_F(FaultSweep, ModeTwoLeavesTheOldOrTheCompleteNewWorksheet) {
  for (const mode2_case& c : mode2_cases) {
    SCOPED_TRACE(c.name);
    const auto [before, after, log] = good_mode2_run(c);
    ASSERT_EQ(read_bytes_of("SHEET.DAT"), after);
    ASSERT_NE(log.find(calls::worksheet_write_letter), std::string::npos);

    for (const calls::plan& plan : faults_of(log)) {
      SCOPED_TRACE(calls::describe(plan, log[static_cast<std::size_t>(plan.nth - 1)]));
      prepare_mode2(c);
      const int code = run(2, plan);
      const std::string sheet = read_bytes_of("SHEET.DAT");
      const std::string copy = read_bytes_of("working.bak");
      if (code == 0) {
        EXPECT_EQ(sheet, after) << "a finished run leaves the complete new worksheet";
        EXPECT_EQ(copy, before);
        EXPECT_TRUE(same_time(mtime_of("working.bak"), original_time));
        EXPECT_TRUE(ends_with(screen(), str(msg::finished)));
      } else {
        ASSERT_EQ(code, 1) << last_words();
        expect_failure_words(2);
        EXPECT_TRUE(sheet == before || sheet == after)
            << "the worksheet is never a mixture; " << last_words();
        EXPECT_TRUE(copy == before || copy == older_copy) << "working.bak is whole";
      }
      if (sheet == before) {
        EXPECT_TRUE(same_time(mtime_of("SHEET.DAT"), original_time)) << "never written";
      }
      EXPECT_EQ(hidden_names_in("."), "") << "no stray file";
      if (HasFailure()) break;
    }
  }
}

// The process ends at once at each call in turn (a kill, a power cut as far
// as the program can tell): every file on disk is old or complete new.
TEST_F(FaultSweep, AKillAtAnyCallLeavesEachFileOldOrCompleteNew) {
  prepare_mode1();
  write_bytes_to("OUT.CSV", "older,csv\r\n");
  const std::string log1 = calls_of_good_run(1);
  const std::string csv = full_csv();
  for (int n = 1; n <= static_cast<int>(log1.size()); ++n) {
    const calls::plan plan = {n, calls::fault::crash, 0, nullptr};
    SCOPED_TRACE("mode 1, " + calls::describe(plan, log1[static_cast<std::size_t>(n - 1)]));
    prepare_mode1();
    write_bytes_to("OUT.CSV", "older,csv\r\n");
    EXPECT_EQ(run(1, plan), calls::crash_exit_code);
    const std::string out = read_bytes_of("OUT.CSV");
    EXPECT_TRUE(out == "older,csv\r\n" || out == csv) << out.size() << " bytes";
    expect_no_stray_file(log1, n);
    if (HasFailure()) return;
  }

  for (const mode2_case& c : mode2_cases) {
    SCOPED_TRACE(c.name);
    const auto [before, after, log] = good_mode2_run(c);
    for (int n = 1; n <= static_cast<int>(log.size()); ++n) {
      const calls::plan plan = {n, calls::fault::crash, 0, nullptr};
      SCOPED_TRACE(calls::describe(plan, log[static_cast<std::size_t>(n - 1)]));
      prepare_mode2(c);
      EXPECT_EQ(run(2, plan), calls::crash_exit_code);
      const std::string sheet = read_bytes_of("SHEET.DAT");
      EXPECT_TRUE(sheet == before || sheet == after) << "never a mixture";
      if (sheet == before) {
        EXPECT_TRUE(same_time(mtime_of("SHEET.DAT"), original_time));
      }
      const std::string copy = read_bytes_of("working.bak");
      EXPECT_TRUE(copy == before || copy == older_copy) << "working.bak is whole";
      if (sheet == after) {
        EXPECT_EQ(copy, before) << "the copy was in place before the worksheet";
      }
      expect_no_stray_file(log, n);
      if (HasFailure()) return;
    }
  }
}

// A termination request (SIGTERM, SIGHUP, SIGQUIT) that arrives at any call
// ends the run at the next safe point through the end of the process: exit
// code 1, and the unfinished CSV file dropped. An older CSV file of that name
// stays as it was; only a request that comes once the new one is being put
// in place finds it complete.
TEST_F(FaultSweep, ModeOneStopsOnRequestDroppingTheUnfinishedCsvFile) {
  const std::string older = "older,csv\r\nfile";
  prepare_mode1();
  write_bytes_to("OUT.CSV", older);
  const std::string log = calls_of_good_run(1);
  const std::string csv = full_csv();

  for (const calls::plan& plan : signals_of(log)) {
    SCOPED_TRACE(calls::describe(plan, log[static_cast<std::size_t>(plan.nth - 1)]));
    prepare_mode1();
    write_bytes_to("OUT.CSV", older);
    EXPECT_EQ(run(1, plan), 1) << last_words();
    const std::string out = read_bytes_of("OUT.CSV");
    EXPECT_TRUE(out == older || out == csv)
        << "never a part of the CSV file (" << out.size() << " bytes)";
    const std::string shown = without_notice(screen());
    EXPECT_EQ(shown.find('\a'), std::string::npos) << "a request is no failure";
    EXPECT_EQ(hidden_names_in("."), "") << "no stray file";
    if (HasFailure()) break;
  }
}

// In mode 2 a request ends the run with the worksheet as it was; only one
// that comes once the new worksheet is in place finds it complete.
TEST_F(FaultSweep, ModeTwoStopsOnRequestLeavingTheWorksheet) {
  for (const mode2_case& c : mode2_cases) {
    SCOPED_TRACE(c.name);
    const auto [before, after, log] = good_mode2_run(c);
    // The worksheet's rename is the last rename of the run; requests are
    // held from the call after the new file's sync before it (the naming
    // and the rename) to the end of the rename.
    const std::size_t rename_at = log.rfind(letter(dos_host_call::renameat));
    ASSERT_NE(rename_at, std::string::npos);
    const std::size_t sync_at = log.rfind(letter(dos_host_call::fsync), rename_at);
    ASSERT_NE(sync_at, std::string::npos);
    const int held_from = static_cast<int>(sync_at) + 2;

    for (const calls::plan& plan : signals_of(log)) {
      SCOPED_TRACE(calls::describe(plan, log[static_cast<std::size_t>(plan.nth - 1)]));
      prepare_mode2(c);
      EXPECT_EQ(run(2, plan), 1) << last_words();
      const std::string sheet = read_bytes_of("SHEET.DAT");
      if (plan.nth < held_from) {
        EXPECT_EQ(sheet, before) << "the request ended the run; " << last_words();
        EXPECT_TRUE(same_time(mtime_of("SHEET.DAT"), original_time));
      } else {
        EXPECT_EQ(sheet, after) << "the rename was not held up";
      }
      // working.bak is the older copy until the checks have passed, then
      // the worksheet as it was.
      const std::string copy = read_bytes_of("working.bak");
      EXPECT_TRUE(copy == older_copy || copy == before) << "working.bak is whole";
      if (sheet == after) {
        EXPECT_EQ(copy, before) << "the copy was in place before the worksheet";
      }
      EXPECT_EQ(hidden_names_in("."), "") << "no stray file";
      if (HasFailure()) break;
    }
  }
}

// ---- many files in one run, their outputs put in place in groups -----------

// calcconv-batch to-csv -d out with five inputs: good worksheets, one that
// is no worksheet (no output), one that stops at a bad reference (the cells
// before the stop are its output); two of the outputs exist with older
// contents.
struct many_output {
  const char* name;
  const char* old;  // nullptr: none before the run
};
const many_output many_outputs[] = {
    {"out/A.CSV", "old a\r\n"},
    {"out/B.CSV", nullptr},
    {"out/REF.CSV", "old ref\r\n"},
    {"out/D.CSV", nullptr},
};
// How the file is before a run, or "none".
std::string old_of(const many_output& o) { return o.old ? o.old : "none"; }
std::string now_of(const many_output& o) {
  return file_exists(o.name) ? read_bytes_of(o.name) : "none";
}

class ManyFilesSweep : public FaultSweep, public ::testing::WithParamInterface<bool> {
 protected:
  // The batch program's run of many files, as its main sets it up, with
  // its message lines into the file "messages".
  [[noreturn]] static void run_many(const calls::plan& plan, bool hidden_names) {
    const int messages = ::open("messages", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::dup2(messages, 2);
    use_batch_messages_in("ja_JP.UTF-8");
    batch_call call;
    call.command = batch_command::to_csv;
    start_batch_program(call);
    set_closing_notice(false);
    calls::install(plan, 1);
    calls::hidden_names = hidden_names;
    const std::vector<const char*> inputs = {"A.DAT", "B.DAT", "NOT.DAT", "REF.DAT", "D.DAT"};
    set_exit_code(convert_files({convert_to_csv, "out", "CSV", true}, inputs));
    end_process();
  }

  int status_ = 0;

  int run(const calls::plan& plan) {
    int status = 0;
    EXPECT_EXIT(run_many(plan, GetParam()), record_status{&status}, "");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static void remove_hidden_files_in(const std::string& folder) {
    const std::string names = hidden_names_in(folder);
    std::size_t at = 0;
    while (at < names.size()) {
      std::size_t end = names.find(' ', at);
      if (end == std::string::npos) end = names.size();
      ::unlink((folder + "/" + names.substr(at, end - at)).c_str());
      at = end + 1;
    }
  }

  static void prepare() {
    ::mkdir("out", 0755);
    remove_hidden_files_in("out");
    auto good = [](const std::string& value) {
      return wb::bytes(
          wb::with_records(wb::string_record("A1", value) + wb::numeric_record("B2", "1", "1")));
    };
    write_bytes_to("A.DAT", good("a"));
    write_bytes_to("B.DAT", good("b"));
    write_bytes_to("NOT.DAT", "just some text\r\n");
    write_bytes_to("REF.DAT", wb::bytes(wb::with_records(wb::string_record("A1", "kept") +
                                                         wb::string_record("ABC1", "x"))));
    write_bytes_to("D.DAT", good("d"));
    for (const many_output& o : many_outputs) {
      if (o.old)
        write_bytes_to(o.name, o.old);
      else
        ::unlink(o.name);
    }
  }

  // The calls of a good run, and the outputs it made.
  std::string good_run(std::vector<std::string>* outputs) {
    const std::string log = dir_.file("calls.log");
    calls::plan plan;
    plan.log = log.c_str();
    prepare();
    EXPECT_EQ(run(plan), 1) << read_bytes_of("messages");
    EXPECT_EQ(message_lines(), (std::vector<std::string>{
                                   std::string("calcconv-batch: NOT.DAT: ") + not_a_worksheet,
                                   std::string("calcconv-batch: REF.DAT: ") + bad_column,
                                   "calcconv-batch: 3個のファイルを変換しました。失敗は2個です。",
                               }));
    outputs->clear();
    for (const many_output& o : many_outputs) outputs->push_back(now_of(o));
    EXPECT_EQ((*outputs)[0], "a\r\n,1");
    EXPECT_EQ((*outputs)[2], "kept");
    return read_bytes_of(log);
  }

  static std::vector<std::string> message_lines() {
    std::vector<std::string> lines;
    const std::string all = read_bytes_of("messages");
    std::size_t at = 0;
    while (at < all.size()) {
      std::size_t end = all.find('\n', at);
      if (end == std::string::npos) end = all.size();
      lines.push_back(all.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }

  // The message texts as the message lines show them on a UTF-8 locale.
  static constexpr const char* not_a_worksheet = "ミドリスコープのファイルの形式が誤りです。";
  static constexpr const char* bad_column = "列の範囲の読み取りに失敗しましたので  中止します";
  static constexpr const char* write_failed = "ファイルの書き込みで異常が発生しました。";

  // Hidden files the run left: none, except where the process ended at
  // once (crashed_at, 0: it did not) between naming a finished new file and
  // renaming it, or, on a file system without unnamed files (where a new
  // file has its hidden name all along), while new files were not yet in
  // place.
  void expect_no_stray_file(const std::string& log, int crashed_at) const {
    const std::string hidden = hidden_names_in("out") + hidden_names_in(".");
    const bool after_link =
        crashed_at >= 2 &&
        log[static_cast<std::size_t>(crashed_at - 2)] == letter(dos_host_call::linkat) &&
        log[static_cast<std::size_t>(crashed_at - 1)] == letter(dos_host_call::renameat);
    if (crashed_at > 0 && (GetParam() || after_link)) {
      std::size_t at = 0;
      while (at < hidden.size()) {
        std::size_t end = hidden.find(' ', at);
        if (end == std::string::npos) end = hidden.size();
        EXPECT_NE(hidden.substr(at, end - at).find(".CSV.calcconv-new-"), std::string::npos)
            << hidden;
        at = end + 1;
      }
    } else {
      EXPECT_EQ(hidden, "") << "no stray file";
    }
  }
};

// The process ends at once at each call in turn: every output is its old
// bytes or its complete new ones.
TEST_P(ManyFilesSweep, AKillAtAnyCallLeavesEachOutputOldOrCompleteNew) {
  std::vector<std::string> after;
  const std::string log = good_run(&after);
  for (int n = 1; n <= static_cast<int>(log.size()); ++n) {
    const calls::plan plan = {n, calls::fault::crash, 0, nullptr};
    SCOPED_TRACE(calls::describe(plan, log[static_cast<std::size_t>(n - 1)]));
    prepare();
    EXPECT_EQ(run(plan), calls::crash_exit_code);
    for (std::size_t i = 0; i < std::size(many_outputs); ++i) {
      const std::string now = now_of(many_outputs[i]);
      EXPECT_TRUE(now == old_of(many_outputs[i]) || now == after[i])
          << many_outputs[i].name << ": " << now;
    }
    expect_no_stray_file(log, n);
    if (HasFailure()) return;
  }
}

// Each call of the group's commit (after the last conversion) refused in
// turn: the output it concerns is reported on a line of its own and counted
// as failed, and keeps its old bytes unless it was in place already (the
// folder's sync, the file's close after it); the others are put in place.
TEST_P(ManyFilesSweep, AFailureInTheGroupsCommitIsReportedCountedAndLeavesTheOutputOld) {
  std::vector<std::string> after;
  const std::string log = good_run(&after);
  // Nothing is synced before the group's commit.
  const std::size_t first_sync = log.find(letter(dos_host_call::fsync));
  ASSERT_NE(first_sync, std::string::npos);
  ASSERT_EQ(log.find(letter(dos_host_call::sync_file_range), first_sync), std::string::npos)
      << "every output set aside before the commit";
  const std::size_t folder_sync = log.rfind(letter(dos_host_call::fsync));
  int reported_runs = 0;
  for (int n = static_cast<int>(first_sync) + 1; n <= static_cast<int>(log.size()); ++n) {
    const char call = log[static_cast<std::size_t>(n - 1)];
    const calls::plan plan = {n, calls::fault::refuse, 0, nullptr};
    SCOPED_TRACE(calls::describe(plan, call));
    prepare();
    EXPECT_EQ(run(plan), 1);
    const std::vector<std::string> lines = message_lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string("calcconv-batch: NOT.DAT: ") + not_a_worksheet);
    EXPECT_EQ(lines[1], std::string("calcconv-batch: REF.DAT: ") + bad_column);
    // Once in place, only the folder's sync or the file's close can fail.
    const bool in_place_already =
        call == letter(dos_host_call::close) || n - 1 == static_cast<int>(folder_sync);
    int failed = 2;  // NOT.DAT and REF.DAT
    std::size_t line = 2;
    for (std::size_t i = 0; i < std::size(many_outputs); ++i) {
      const many_output& o = many_outputs[i];
      const std::string now = now_of(o);
      const std::string report = "calcconv-batch: " + std::string(o.name) + ": " + write_failed;
      if (line + 1 < lines.size() && lines[line] == report) {
        ++line;
        if (std::strcmp(o.name, "out/REF.CSV") != 0) ++failed;
        EXPECT_EQ(now, in_place_already ? after[i] : old_of(o)) << o.name;
      } else {
        EXPECT_EQ(now, after[i]) << o.name << " not reported, so in place";
      }
    }
    if (line > 2) ++reported_runs;
    ASSERT_EQ(line + 1, lines.size()) << "the summary follows the reports";
    EXPECT_EQ(lines[line], "calcconv-batch: " + std::to_string(5 - failed) +
                               "個のファイルを変換しました。失敗は" + std::to_string(failed) +
                               "個です。");
    if (call == letter(dos_host_call::fsync) || call == letter(dos_host_call::linkat) ||
        call == letter(dos_host_call::renameat)) {
      EXPECT_GT(line, 2u) << "a refused sync or name change is reported";
    }
    expect_no_stray_file(log, 0);
    if (HasFailure()) return;
  }
  EXPECT_GT(reported_runs, 4);
}

// A termination request at any call: the outputs finished before it are
// put in place, complete; the one being converted is dropped; exit code 1.
TEST_P(ManyFilesSweep, ARequestPutsTheFinishedOutputsInPlaceAndDropsTheOneInProgress) {
  std::vector<std::string> after;
  const std::string log = good_run(&after);
  // Where each output is set aside, finished, and where it is made: the
  // first new file after the one before was finished.
  std::vector<std::size_t> made;
  std::vector<std::size_t> finished;
  for (std::size_t at = 0; at < log.size(); ++at) {
    if (log[at] == letter(dos_host_call::openat) && made.size() == finished.size())
      made.push_back(at);
    if (log[at] == letter(dos_host_call::sync_file_range)) finished.push_back(at);
  }
  ASSERT_EQ(finished.size(), std::size(many_outputs));
  ASSERT_EQ(made.size(), std::size(many_outputs));
  const int signals[] = {SIGTERM, SIGHUP, SIGINT};
  for (int n = 1; n <= static_cast<int>(log.size()); ++n) {
    const calls::plan plan = {n, calls::fault::raise_signal, signals[n % 3], nullptr};
    SCOPED_TRACE(calls::describe(plan, log[static_cast<std::size_t>(n - 1)]));
    prepare();
    EXPECT_EQ(run(plan), 1);
    for (std::size_t i = 0; i < std::size(many_outputs); ++i) {
      const std::string now = now_of(many_outputs[i]);
      const std::size_t at = static_cast<std::size_t>(n - 1);
      if (at >= finished[i]) {
        EXPECT_EQ(now, after[i]) << many_outputs[i].name << " was finished";
      } else if (at <= made[i]) {
        EXPECT_EQ(now, old_of(many_outputs[i])) << many_outputs[i].name << " was not begun";
      } else {
        EXPECT_TRUE(now == old_of(many_outputs[i]) || now == after[i])
            << many_outputs[i].name << ": " << now;
      }
    }
    expect_no_stray_file(log, 0);
    if (HasFailure()) return;
  }
}

// An output whose name turned into a folder after its conversion, when the
// group is committed: its line, one more failed file, the folder left; the
// other outputs are put in place.
TEST_P(ManyFilesSweep, AnOutputThatCannotBePutInPlaceIsReportedAndCounted) {
  std::vector<std::string> after;
  good_run(&after);
  prepare();
  calls::plan plan;
  EXPECT_EXIT(
      {
        calls::before_first_sync = [] { ::mkdir("out/B.CSV", 0755); };
        run_many(plan, GetParam());
      },
      record_status{&status_}, "");
  ASSERT_TRUE(WIFEXITED(status_));
  EXPECT_EQ(WEXITSTATUS(status_), 1);
  EXPECT_EQ(message_lines(), (std::vector<std::string>{
                                 std::string("calcconv-batch: NOT.DAT: ") + not_a_worksheet,
                                 std::string("calcconv-batch: REF.DAT: ") + bad_column,
                                 std::string("calcconv-batch: out/B.CSV: ") + write_failed,
                                 "calcconv-batch: 2個のファイルを変換しました。失敗は3個です。",
                             }));
  struct stat st = {};
  ASSERT_EQ(::stat("out/B.CSV", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(now_of(many_outputs[0]), after[0]);
  EXPECT_EQ(now_of(many_outputs[2]), after[2]);
  EXPECT_EQ(now_of(many_outputs[3]), after[3]);
  expect_no_stray_file("", 0);
  ::rmdir("out/B.CSV");
}

INSTANTIATE_TEST_SUITE_P(FileSystems, ManyFilesSweep, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "HiddenNames" : "UnnamedFiles");
                         });

}  // namespace
