// The mode 2 run from the file opening to the end of the process: the
// worksheet it leaves, "working.bak", the exit code and the screen; the
// refusals and the failures, after which the worksheet is as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "conversion/file_opening.h"
#include "conversion/texts.h"
#include "csv/csv.h"
#include "csv/csv_format.h"
#include "platform/dos_host_calls.h"
#include "platform/stop_signals.h"
#include "services/files.h"
#include "services/messages.h"
#include "services/program_files.h"
#include "support/conversion_test.h"
#include "support/screen_capture.h"
#include "support/temp_dir.h"
#include "support/texts.h"
#include "support/tmux_terminal.h"
#include "support/worksheet_builder.h"
#include "worksheet/cell_writer.h"
#include "worksheet/header_scan.h"

namespace wb = worksheet_builder;

namespace {

const timespec original_time = {981173106, 123456789};  // 2001-02-03, with nanoseconds

timespec mtime_of(const std::string& path) {
  struct stat st = {};
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

// Changes with every write into the file, also one undone later.
// The wait lets the file system's coarse clock move on past the time, so
// that a write right after it shows.
timespec ctime_of(const std::string& path) {
  struct stat st = {};
  ::stat(path.c_str(), &st);
  return st.st_ctim;
}
timespec ctime_before_run(const std::string& path) {
  timespec t = ctime_of(path);
  // Asleep until the instant after it, by the clock itself, as often as the
  // coarse clock has not reached it yet.
  for (;;) {
    timespec now = {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (now.tv_sec > t.tv_sec || (now.tv_sec == t.tv_sec && now.tv_nsec > t.tv_nsec)) break;
    timespec resolution = {};
    ::clock_getres(CLOCK_REALTIME_COARSE, &resolution);
    timespec until = {t.tv_sec, t.tv_nsec + resolution.tv_nsec};
    if (until.tv_nsec >= 1'000'000'000) {
      until.tv_sec += 1;
      until.tv_nsec -= 1'000'000'000;
    }
    ::clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &until, nullptr);
  }
  return t;
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The worksheet that the tests start from: old cells and a tail.
wb::worksheet old_sheet(int cells = 30) {
  wb::worksheet w;
  w.head = std::string(214, '\x01') + "HEAD";
  w.preamble = wb::preamble("\x10\x11", " 0 0 1 ");
  for (int row = 1; row <= cells; ++row)
    w.records += wb::string_record(numbered("A", row), numbered("old cell ", row)) +
                 wb::numeric_record(numbered("B", row), "1", std::to_string(row));
  w.tail = std::string("\x00TAIL\x0A\x1A\xFF", 8);
  return w;
}

wb::worksheet with_records(wb::worksheet w, std::string records) {
  w.records = std::move(records);
  w.length.reset();
  return w;
}

// Data of about `bytes` bytes whose cells make more than a buffer of records.
std::string many_lines(int lines) {
  std::string data;
  for (int row = 1; row <= lines; ++row)
    data += "value " + std::to_string(row) + "," + std::to_string(row) + "\r\n";
  return data;
}

// Lines enough for several blocks of the data file (999 at most), whose
// values fit a worksheet: two values a line, far apart.
std::string buffers_of_lines(int buffers) {
  std::string data;
  const std::string empty_fields(200, ',');
  for (int row = 1; data.size() <= static_cast<std::size_t>(buffers) * data_file_block_size; ++row)
    data +=
        "a much longer value " + std::to_string(row) + empty_fields + std::to_string(row) + "\r\n";
  return data;
}

std::string many_lines_records(int lines) {
  std::string records;
  for (int row = 1; row <= lines; ++row) {
    const std::string r = std::to_string(row);
    records += wb::string_record("A" + r, "value " + r) + wb::numeric_record("B" + r, r, r);
  }
  return records;
}

int digits(int row) { return row >= 100 ? 3 : row >= 10 ? 2 : 1; }

// Lines of one string value each ("x" repeated) whose records take exactly
// `record_bytes` bytes: reference, TAB TAB S TAB, value, LF.
std::string data_of_record_size(int record_bytes) {
  std::string data;
  int used = 0;
  for (int row = 1;; ++row) {
    const int rest = record_bytes - used;
    const int frame = 1 + digits(row) + 4 + 1;
    int value = rest - frame;
    const bool last = value <= 80;
    if (!last) value = std::min(80, rest - frame - 10);  // room for one more record
    data += std::string(static_cast<std::size_t>(value), 'x') + "\r\n";
    used += frame + value;
    if (last) break;
  }
  return data;
}

// ---- failures of the host calls, put under the DOS layer -------------------

namespace fault {

enum class kind { none, open, write, short_write, truncate, close, read, raise_stop, sync, rename };

// The file "NEW" stands for the new worksheet, made without a name.
struct plan {
  const char* file = "";
  // Which descriptors of the file: the n-th open without creation, or 0 for
  // every descriptor (creations included).
  int open_number = 1;
  kind what = kind::none;
  int nth = 1;                // the n-th such call (kind::open: the n-th open)
  bool from_then_on = false;  // and every call after it
  long read_after = 0;        // kind::read: once this many bytes were delivered
};

plan active;
int opens = 0;
int calls = 0;
int full_fd = -1;
struct tracked_fd {
  int fd = -1;
  long delivered = 0;
};
tracked_fd tracked[16];

bool path_ends_with(const char* path, const char* end) {
  std::size_t p = std::strlen(path);
  std::size_t e = std::strlen(end);
  return e > 0 && p >= e && std::strcmp(path + p - e, end) == 0;
}

tracked_fd* find(int fd) {
  for (tracked_fd& t : tracked)
    if (t.fd == fd && fd >= 0) return &t;
  return nullptr;
}

bool this_call_fails() {
  ++calls;
  return calls == active.nth || (active.from_then_on && calls > active.nth);
}

// The new worksheet is the first unnamed file (the working copy follows).
int unnamed_files = 0;

// The host calls with the plan's failure in place.
struct fault_hook : dos_host_hook {
  int open(const char* path, int flags, mode_t mode) override {
    const bool match = path_ends_with(path, active.file);
    int number = 0;
    if (match && !(flags & O_CREAT)) {
      number = ++opens;
      if (active.what == kind::open && number == active.nth) {
        errno = EACCES;
        return -1;
      }
    }
    int fd = dos_host_hook::open(path, flags, mode);
    if (fd >= 0 && match && (active.open_number == 0 || number == active.open_number)) {
      for (tracked_fd& t : tracked) {
        if (t.fd < 0) {
          t = {fd, 0};
          break;
        }
      }
    }
    return fd;
  }

  int openat(int folder, const char* path, int flags, mode_t mode) override {
    int fd = dos_host_hook::openat(folder, path, flags, mode);
    if (fd >= 0 && (flags & O_TMPFILE) == O_TMPFILE && ++unnamed_files == 1 &&
        std::strcmp(active.file, "NEW") == 0) {
      for (tracked_fd& t : tracked) {
        if (t.fd < 0) {
          t = {fd, 0};
          break;
        }
      }
    }
    return fd;
  }

  int fsync(int fd) override {
    if (active.what == kind::sync && this_call_fails()) {
      errno = EIO;
      return -1;
    }
    return dos_host_hook::fsync(fd);
  }

  int renameat(int from_folder, const char* from, int to_folder, const char* to) override {
    if (active.what == kind::rename && this_call_fails()) {
      errno = EIO;
      return -1;
    }
    return dos_host_hook::renameat(from_folder, from, to_folder, to);
  }

  ssize_t write(int fd, const void* buffer, std::size_t count) override {
    if (find(fd)) {
      if (fd == full_fd) {
        errno = ENOSPC;
        return -1;
      }
      if (active.what == kind::raise_stop && this_call_fails()) ::raise(SIGTERM);
      if ((active.what == kind::write || active.what == kind::short_write) && this_call_fails()) {
        if (active.what == kind::write) {
          errno = EIO;
          return -1;
        }
        full_fd = fd;
        return dos_host_hook::write(fd, buffer, count / 2);
      }
    }
    return dos_host_hook::write(fd, buffer, count);
  }

  ssize_t read(int fd, void* buffer, std::size_t count) override {
    tracked_fd* t = find(fd);
    if (t && active.what == kind::read && t->delivered >= active.read_after) {
      errno = EIO;
      return -1;
    }
    ssize_t got = dos_host_hook::read(fd, buffer, count);
    if (t && got > 0) t->delivered += got;
    return got;
  }

  int ftruncate(int fd, off_t length) override {
    if (find(fd) && active.what == kind::truncate && this_call_fails()) {
      errno = EIO;
      return -1;
    }
    return dos_host_hook::ftruncate(fd, length);
  }

  int close(int fd) override {
    tracked_fd* t = find(fd);
    if (t) t->fd = -1;
    if (fd == full_fd) full_fd = -1;
    int result = dos_host_hook::close(fd);
    if (t && active.what == kind::close && this_call_fails()) {
      errno = EIO;
      return -1;
    }
    return result;
  }
};

// In the child: the host calls with the plan's failure in place.
void install(const plan& p) {
  active = p;
  static fault_hook hook;
  dos_use_host_hook(hook);
}

}  // namespace fault

class Mode2 : public conversion_test {
 protected:
  // The worksheet and the data file on disk, the worksheet with an old date.
  static void prepare(const wb::worksheet& w, const std::string& data,
                      const std::string& data_path = "DATA.CSV") {
    wb::write_worksheet("SHEET.DAT", w);
    const timespec times[2] = {original_time, original_time};
    ASSERT_EQ(utimensat(AT_FDCWD, "SHEET.DAT", times, 0), 0);
    write_bytes_to(data_path, data);
  }

  // What the main flow does in mode 2: the files opened, then the sequence.
  static void run(const std::string& data_name = "DATA.CSV") {
    assign_text(data_file_name, as_text(data_name));
    assign_text(worksheet_file_name, as_text("SHEET.DAT"));
    run_conversion(conversion_mode::csv_to_worksheet);
  }

  static void run_mode1() {
    assign_text(output_file_name, as_text("OUT.CSV"));
    open_file(worksheet_file, as_text("SHEET.DAT"));
    run_mode1_sequence();
  }

  static std::string sheet() { return read_bytes_of("SHEET.DAT"); }

  // The worksheet exactly as before the run, date and time included.
  static void expect_untouched(const std::string& before) {
    EXPECT_EQ(sheet(), before);
    EXPECT_TRUE(same_time(mtime_of("SHEET.DAT"), original_time));
  }
};

TEST_F(Mode2, WritesTheDataIntoTheWorksheet) {
  const wb::worksheet w = old_sheet();
  prepare(w, "a,b\r\n\r\n,3.5\r\n" + wb::sjis("表") + ",-5\r\n");
  const std::string before = sheet();

  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");

  const std::string records = wb::string_record("A1", "a") + wb::string_record("B1", "b") +
                              wb::numeric_record("B3", "3.5", "3.5") +
                              wb::string_record("A4", wb::sjis("表")) +
                              wb::string_record("B4", "-5");
  EXPECT_EQ(sheet(), wb::bytes(with_records(w, records)));
  // The run closed its files itself: no closing notice.
  EXPECT_EQ(screen(),
            "a : b : \r\n\r\n3.5 : \r\n" + wb::sjis("表") + " : -5 : \r\n" + str(msg::finished));
  // The working copy: the worksheet as it was, date and time included.
  EXPECT_EQ(read_bytes_of("working.bak"), before);
  EXPECT_TRUE(same_time(mtime_of("working.bak"), original_time));
}

// The first block tag may lie anywhere after the file head: mode 2 writes
// into such a worksheet, and mode 1 reads it back.
TEST_F(Mode2, WritesAWorksheetWhoseTagLiesFarIn) {
  for (const std::size_t head : {8191u, 20000u, 1u << 20}) {
    SCOPED_TRACE(head);
    wb::worksheet w = old_sheet();
    w.head = std::string(head, '\x01');
    prepare(w, "a,b\r\nc\r\n");
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "") << screen();
    EXPECT_EQ(sheet(), wb::bytes(with_records(w, wb::string_record("A1", "a") +
                                                     wb::string_record("B1", "b") +
                                                     wb::string_record("A2", "c"))));
    EXPECT_EXIT(run_mode1(), ::testing::ExitedWithCode(0), "") << screen();
    EXPECT_EQ(read_bytes_of("OUT.CSV"), "a,b\r\nc");
    forget_screen();
  }
}

TEST_F(Mode2, AnEmptyDataFileLeavesNoCells) {
  const wb::worksheet w = old_sheet();
  prepare(w, "");
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
  const std::string after = sheet();
  EXPECT_EQ(after, wb::bytes(with_records(w, "")));
  const std::size_t start = static_cast<std::size_t>(wb::data_block_start(w));
  EXPECT_EQ(static_cast<unsigned char>(after[start - 2]) +
                256 * static_cast<unsigned char>(after[start - 1]),
            static_cast<int>(w.preamble.size()));
  EXPECT_EQ(screen(), str(msg::finished));
}

TEST_F(Mode2, RunningTwiceGivesTheSameFile) {
  prepare(old_sheet(), many_lines(150));
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
  const std::string first = sheet();
  EXPECT_EQ(first, wb::bytes(with_records(old_sheet(), many_lines_records(150))));

  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(sheet(), first);
  EXPECT_EQ(read_bytes_of("working.bak"), first);
}

TEST_F(Mode2, TakesDataUpToTheLargestDataBlock) {
  const wb::worksheet w = old_sheet(3);
  const int room = longest_data_block - static_cast<int>(w.preamble.size());
  prepare(w, data_of_record_size(room));
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
  const std::string after = sheet();
  const int start = wb::data_block_start(w);
  EXPECT_EQ(after.substr(static_cast<std::size_t>(start - 2), 2), "\xFF\xFF");
  EXPECT_EQ(after.size(), static_cast<std::size_t>(start + longest_data_block) + w.tail.size());
  EXPECT_EQ(after.substr(after.size() - w.tail.size()), w.tail);
}

// Mode 2, then mode 1 on the result: the values come back as CSV.
TEST_F(Mode2, RoundTripThroughModeOne) {
  struct round_trip {
    const char* name;
    std::string data;
    std::string csv;
  };
  const std::string y100(100, 'y');
  const round_trip cases[] = {
      {"two lines", "a,b\r\nc,d\r\n", "a,b\r\nc,d"},
      {"empty fields and lines", ",x\r\n\r\n,,y\r\n", ",x\r\n\r\n,,y"},
      {"numbers and strings", "10,3.5,-5,12:30,1e3, sp ,\"q\",.\r\n",
       "10,3.5,-5,12:30,1e3, sp ,\"q\",."},
      {"Shift-JIS", wb::sjis("表,ソフト,１２３") + "\r\n", wb::sjis("表,ソフト,１２３")},
      {"two-letter columns",
       commas(26) + "c27," + commas(24) + "c52,c53," + commas(648) + "c702\r\n",
       commas(26) + "c27," + commas(24) + "c52,c53," + commas(648) + "c702"},
      {"row 999", line_ends(998) + "last\r\n", line_ends(998) + "last"},
      {"values cut to 80 bytes", y100 + ",z\r\n", std::string(80, 'y') + ",z"},
      {"a lone LF ends a line", "a\nb,c\r\n", "a\r\nb,c"},
      {"lines of LF among lines of CR LF", "a\r\nb\nc\r\n", "a\r\nb\r\nc"},
      {"a lone CR stays", "a\rb,c\r\n", "a\rb,c"},
      {"a TAB stays", "a\tb,c\r\n", "a\tb,c"},
      {"the last line without a line end", "a,b\r\nc,d", "a,b\r\nc,d"},
      {"a CSV file as mode 1 writes it", "x,y\r\n\r\n,z", "x,y\r\n\r\n,z"},
      {"no data", "", ""},
  };
  for (const round_trip& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(old_sheet(), c.data);
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "") << screen();
    EXPECT_EXIT(run_mode1(), ::testing::ExitedWithCode(0), "") << screen();
    EXPECT_EQ(read_bytes_of("OUT.CSV"), c.csv);
    forget_screen();
  }
}

// Worksheets that are not written and data files that the worksheet cannot
// take: refused before the first byte is written, working.bak included.
TEST_F(Mode2, RefusalsLeaveTheWorksheetAsItWas) {
  wb::worksheet no_mark = old_sheet(2);
  no_mark.preamble = "no mark " + wb::preamble_end();
  wb::worksheet no_end = old_sheet(2);
  no_end.preamble = "@18 but no end";
  wb::worksheet end_beyond = old_sheet(0);
  end_beyond.preamble = wb::preamble("", "12345");
  end_beyond.length = 5;
  end_beyond.tail = wb::string_record("A1", "a");
  wb::worksheet tag_too_early = old_sheet(2);
  tag_too_early.head = std::string(213, ' ');

  const wb::worksheet w = old_sheet(3);
  const int room = longest_data_block - static_cast<int>(w.preamble.size());
  const std::string too_much = data_of_record_size(room + 1);

  struct refusal {
    const char* name;
    std::string worksheet;
    std::string data;
    text message;
  };
  const refusal cases[] = {
      {"no block tag", std::string(300, ' ') + wb::preamble() + wb::string_record("A1", "a"),
       "a\r\n", msg::bad_worksheet_format},
      {"block tag before offset 214", wb::bytes(tag_too_early), "a\r\n", msg::bad_worksheet_format},
      {"file shorter than the head", std::string(100, ' '), "a\r\n", msg::bad_worksheet_format},
      {"no preamble mark", wb::bytes(no_mark), "a\r\n", msg::bad_worksheet_format},
      {"no preamble end", wb::bytes(no_end), "a\r\n", msg::bad_worksheet_format},
      {"preamble end beyond the data block", wb::bytes(end_beyond), "a\r\n",
       msg::bad_worksheet_format},
      {"a value in row 1000", wb::bytes(w), "a\r\n" + line_ends(998) + "z\r\n", msg::too_many_rows},
      {"a value in column 703", wb::bytes(w), "a\r\n" + commas(702) + "z\r\n",
       msg::too_many_columns},
      {"one byte more than the data block holds", wb::bytes(w), too_much, msg::too_much_data},
      {"a column beyond comes before a row beyond", wb::bytes(w),
       "a\r\n" + commas(702) + "z\r\n" + line_ends(1000) + "z\r\n", msg::too_many_columns},
      {"a row beyond decides before the size", wb::bytes(w), too_much + line_ends(400) + "z\r\n",
       msg::too_many_rows},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes_to("SHEET.DAT", c.worksheet);
    const timespec times[2] = {original_time, original_time};
    ASSERT_EQ(utimensat(AT_FDCWD, "SHEET.DAT", times, 0), 0);
    write_bytes_to("DATA.CSV", c.data);
    write_bytes_to("working.bak", "an older copy");
    const timespec changed = ctime_before_run("SHEET.DAT");
    const timespec copy_changed = ctime_before_run("working.bak");

    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "");
    expect_untouched(c.worksheet);
    EXPECT_TRUE(same_time(ctime_of("SHEET.DAT"), changed)) << "not written at all";
    EXPECT_EQ(read_bytes_of("working.bak"), "an older copy") << "refused before the copy";
    EXPECT_TRUE(same_time(ctime_of("working.bak"), copy_changed));
    EXPECT_EQ(screen(), fatal(c.message) + closing_notice());
    forget_screen();
  }
}

// Failures of the disk and of the host's file calls while the new worksheet
// is written and put in place: the worksheet is never written, and the
// program ends with the reason.
TEST_F(Mode2, FailuresLeaveTheWorksheetAsItWas) {
  using fault::kind;
  const std::string data = buffers_of_lines(3);
  ASSERT_GT(data.size(), 3u * data_file_block_size);

  struct failure {
    const char* name;
    fault::plan plan;
    text message;
    bool copy_made;  // a failure of the check comes before the working copy
  };
  const failure cases[] = {
      {"reading the data file fails before writing",
       {"DATA.CSV", 1, kind::read, 1, false, data_file_block_size},
       msg::read_failed,
       false},
      {"a write of the records refused", {"NEW", 0, kind::write, 1}, msg::write_failed, true},
      {"the disk fills with the records", {"NEW", 0, kind::short_write, 2}, msg::disk_full, true},
      {"ending the new worksheet refused", {"NEW", 0, kind::truncate, 1}, msg::write_failed, true},
      // The first sync is that of the working copy.
      {"syncing the new worksheet refused", {"", 0, kind::sync, 3}, msg::write_failed, true},
      {"renaming the new worksheet refused", {"", 0, kind::rename, 1}, msg::write_failed, true},
  };
  for (const failure& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(old_sheet(), data);
    ::unlink("working.bak");
    const std::string before = sheet();
    const timespec changed = ctime_before_run("SHEET.DAT");

    EXPECT_EXIT(
        {
          fault::install(c.plan);
          run();
        },
        ::testing::ExitedWithCode(1), "");
    expect_untouched(before);
    EXPECT_TRUE(same_time(ctime_of("SHEET.DAT"), changed)) << "not written at all";
    if (c.copy_made) {
      EXPECT_EQ(read_bytes_of("working.bak"), before);
    } else {
      EXPECT_FALSE(file_exists("working.bak")) << "a refused run makes no working copy";
    }
    EXPECT_EQ(hidden_names_in("."), "") << "no stray file";
    EXPECT_TRUE(contains(screen(), fatal(c.message) + closing_notice())) << screen();
    EXPECT_FALSE(contains(screen(), str(msg::finished)));
    forget_screen();
  }
}

// The data file and the worksheet under two names of one file: refused
// right after both are open, before the working copy is made.
TEST_F(Mode2, OneFileUnderTwoNamesIsRefused) {
  struct two_names {
    const char* name;
    const char* data_name;
  };
  const two_names cases[] = {
      {"the same name", "SHEET.DAT"},
      {"another case", "sheet.dat"},
      {"a hard link", "HARD.DAT"},
      {"a symlink", "SOFT.DAT"},
  };
  for (const two_names& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(old_sheet(), "");
    ::unlink("HARD.DAT");
    ::unlink("SOFT.DAT");
    ASSERT_EQ(::link("SHEET.DAT", "HARD.DAT"), 0);
    ASSERT_EQ(::symlink("SHEET.DAT", "SOFT.DAT"), 0);
    write_bytes_to("working.bak", "an older copy");
    const std::string before = sheet();
    EXPECT_EXIT(run(c.data_name), ::testing::ExitedWithCode(1), "");
    expect_untouched(before);
    EXPECT_EQ(read_bytes_of("working.bak"), "an older copy");
    EXPECT_EQ(screen(), fatal(msg::same_file) + closing_notice());
    forget_screen();
  }
}

// The steps that make a file durable, in the order the host sees them: the
// working copy first, then the worksheet; each new file synced before it is
// renamed into place, its folder synced after.
namespace order {

std::string* events = nullptr;

void note(const std::string& event) {
  if (events) *events += event + "; ";
}

// The syncs, links and renames, noted as they are made.
struct order_hook : dos_host_hook {
  int fsync(int fd) override {
    struct stat st = {};
    dos_real_host_calls().fstat(fd, &st);
    note(S_ISDIR(st.st_mode) ? "sync folder" : "sync file");
    return dos_host_hook::fsync(fd);
  }
  int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) override {
    int result = dos_host_hook::linkat(from_folder, from, to_folder, to, flags);
    if (result == 0) note(std::string("link ") + (to[0] == '.' ? "hidden" : to));
    return result;
  }
  int renameat(int from_folder, const char* from, int to_folder, const char* to) override {
    int result = dos_host_hook::renameat(from_folder, from, to_folder, to);
    if (result == 0) note(std::string("rename ") + (from[0] == '.' ? "hidden" : from) + " " + to);
    return result;
  }
};

}  // namespace order

TEST_F(Mode2, SyncsEachNewFileBeforeItsRenameAndTheFolderAfter) {
  struct order_case {
    const char* name;
    bool older_copy;
    std::string expected;
  };
  const order_case cases[] = {
      {"working.bak made anew", false,
       "sync file; link working.bak; sync folder; "
       "sync file; link hidden; rename hidden SHEET.DAT; sync folder; "},
      {"working.bak replaced", true,
       "sync file; link hidden; rename hidden working.bak; sync folder; "
       "sync file; link hidden; rename hidden SHEET.DAT; sync folder; "},
  };
  for (const order_case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(old_sheet(), "a,b\r\n");
    ::unlink("working.bak");
    if (c.older_copy) write_bytes_to("working.bak", "an older copy");
    write_bytes_to("EVENTS", "");
    EXPECT_EXIT(
        {
          static std::string events;
          order::events = &events;
          static order::order_hook hook;
          dos_use_host_hook(hook);
          assign_text(data_file_name, as_text("DATA.CSV"));
          assign_text(worksheet_file_name, as_text("SHEET.DAT"));
          open_files(conversion_mode::csv_to_worksheet);
          // The events reach the test through a file, written before the
          // run ends.
          struct at_exit {
            static void write() { write_bytes_to("EVENTS", events); }
          };
          std::atexit(at_exit::write);
          run_mode2_sequence();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_bytes_of("EVENTS"), c.expected);
    forget_screen();
  }
}

// ---- a data file rewritten between the check and the writing -------------

namespace change {

const char* new_content = nullptr;
bool done = false;

int looks = 0;

// The data file's name is looked up when it is opened and when the check
// pass ends (its size): the file is rewritten in place right after the
// second (same file, new bytes), before anything is written.
struct change_hook : dos_host_hook {
  int stat(const char* path, struct stat* status) override {
    int result = dos_host_hook::stat(path, status);
    const std::size_t n = std::strlen(path);
    if (!done && n >= 8 && std::strcmp(path + n - 8, "DATA.CSV") == 0 && ++looks == 2) {
      done = true;
      int fd = ::open(path, O_WRONLY | O_TRUNC);
      if (fd >= 0) {
        ssize_t ignored = ::write(fd, new_content, std::strlen(new_content));
        (void)ignored;
        ::close(fd);
      }
    }
    return result;
  }
};

void install(const char* content) {
  new_content = content;
  done = false;
  looks = 0;
  static change_hook hook;
  dos_use_host_hook(hook);
}

}  // namespace change

// The data file is read once: what the worksheet gets is what was checked,
// whatever the file holds afterwards.
TEST_F(Mode2, ADataFileChangedAfterTheCheckGivesTheCheckedValues) {
  struct change_case {
    const char* name;
    const char* checked;
    const char* written;
    bool utf8;
  };
  const change_case cases[] = {
      {"same size, more values", "abcd\r\n", "a\r\nb\r\n", false},
      {"same size, other columns", "ab,cd\r\n", "a,b,cd\r\n", false},
      {"same size, more record bytes", "ab,cd\r\n", "12,34\r\n", false},
      {"longer", "a,b\r\n", "a,b\r\nc,d\r\n", false},
      {"shorter", "a,b\r\nc,d\r\n", "a,b\r\n", false},
      {"a value that cannot be converted any more", "new,cafe\r\n", "new,caf\xC3\r\n", true},
  };
  for (const change_case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(old_sheet(), c.checked);
    EXPECT_EXIT(
        {
          csv.format.utf8 = c.utf8;
          run();
        },
        ::testing::ExitedWithCode(0), "");
    const std::string of_the_checked_file = sheet();
    forget_screen();

    prepare(old_sheet(), c.checked);
    EXPECT_EXIT(
        {
          csv.format.utf8 = c.utf8;
          change::install(c.written);
          run();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_bytes_of("DATA.CSV"), c.written) << "the file was changed";
    EXPECT_EQ(sheet(), of_the_checked_file);
    EXPECT_EQ(hidden_names_in("."), "");
    EXPECT_TRUE(contains(screen(), str(msg::finished))) << screen();
    forget_screen();
  }
}

// A file size limit ends the new worksheet's growth with a short write, as
// a full disk does; the worksheet stays as it was.
TEST_F(Mode2, LeavesTheWorksheetAtAFileSizeLimit) {
  const wb::worksheet w = old_sheet(100);
  const std::string data = many_lines(900);
  prepare(w, data);
  const std::string before = sheet();
  const rlim_t limit = before.size() + 4000;
  ASSERT_GT(wb::bytes(with_records(w, many_lines_records(900))).size(), limit);
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_IGN);
        rlimit r;
        r.rlim_cur = r.rlim_max = limit;
        setrlimit(RLIMIT_FSIZE, &r);
        run();
      },
      ::testing::ExitedWithCode(1), "");
  expect_untouched(before);
  EXPECT_TRUE(contains(screen(), fatal(msg::disk_full))) << screen();
}

// A small tmpfs fills up for real while the worksheet grows.
TEST_F(Mode2, LeavesTheWorksheetWhenTheDiskIsFull) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const std::string disk = dir_.file("DISK");
  ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
  int status = 0;
  run_command({"mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disk}, &status);
  if (status != 0) GTEST_SKIP() << "mount of a tmpfs refused here";
  struct unmount_at_end {
    std::string path;
    std::string back_to;
    ~unmount_at_end() {
      if (chdir(back_to.c_str()) != 0) return;
      run_command({"umount", path});
    }
  } unmount{disk, dir_.path()};

  ASSERT_EQ(chdir(disk.c_str()), 0);
  // The worksheet of about 17 KB and its working copy fit; the worksheet
  // grown to 60 KB of records does not.
  const wb::worksheet w = old_sheet(450);
  const int records = 60000;
  prepare(w, data_of_record_size(records), "../DATA.CSV");
  const std::string before = sheet();
  ASSERT_LT(before.size() * 2, 48u * 1024);
  ASSERT_GT(before.size() + records, 64u * 1024);

  EXPECT_EXIT(run("../DATA.CSV"), ::testing::ExitedWithCode(1), "");
  expect_untouched(before);
  EXPECT_EQ(read_bytes_of("working.bak"), before);
  const std::string shown = screen();
  EXPECT_TRUE(contains(shown, fatal(msg::disk_full)) || contains(shown, fatal(msg::write_failed)))
      << shown;
}

// A termination request while the new worksheet is written ends the run
// there: the worksheet stays as it was.
TEST_F(Mode2, ATerminationRequestLeavesTheWorksheet) {
  const wb::worksheet w = old_sheet();
  prepare(w, many_lines(300));
  const std::string before = sheet();
  constexpr int stopped = 7;
  // SIGTERM arrives with the first write of the new worksheet.
  const fault::plan stop_request = {"NEW", 0, fault::kind::raise_stop, 1};
  EXPECT_EXIT(
      {
        stop_signals_start([] { std::_Exit(stopped); });
        fault::install(stop_request);
        run();
      },
      ::testing::ExitedWithCode(stopped), "");
  expect_untouched(before);
  EXPECT_EQ(hidden_names_in("."), "");
}

}  // namespace
