#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <sanitizer/allocator_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conversion/conversion.h"
#include "conversion/file_opening.h"
#include "conversion/texts.h"
#include "csv/csv.h"
#include "csv/csv_format.h"
#include "csv/csv_reader.h"
#include "platform/console_device.h"
#include "platform/dos.h"
#include "platform/stop_signals.h"
#include "services/console.h"
#include "services/files.h"
#include "services/process.h"
#include "services/program_files.h"
#include "worksheet/header_scan.h"
#include "worksheet/record_reader.h"
#include "worksheet/worksheet.h"

namespace fuzz_run {

namespace {

char run_folder[64] = {};
// The current directory of the fuzzer, which keeps its corpus paths: runs
// step into the run folder and back out.
int home_folder = -1;

void enter_run_folder() {
  if (::chdir(run_folder) != 0) fail("cannot enter the run folder");
}

void leave_run_folder() {
  if (::fchdir(home_folder) != 0) fail("cannot go back from the run folder");
}

// A file of the run folder.
struct path_in_folder {
  char bytes[sizeof run_folder + 64];
  explicit path_in_folder(const char* name) {
    std::snprintf(bytes, sizeof bytes, "%s/%s", run_folder, name);
  }
};

// ---- the end of the process --------------------------------------------

int trapped_exit_code = -1;
// The end of the process, thrown by the trap up to run.
struct process_ended {};

void end_trap(int code) {
  trapped_exit_code = code;
  throw process_ended{};
}

// ---- the screen ------------------------------------------------------------

// The last few text writes; the run's memory must not grow with its output,
// so this is a fixed ring.
constexpr int kept_texts = 8;
constexpr int kept_text_bytes = 192;

struct shown_text {
  unsigned char bytes[kept_text_bytes];
  int length;
};
shown_text ring[kept_texts];
int shown_count = 0;

int start_device() { return 0; }
void end_device() {}
void write_device(const unsigned char* bytes, int count, int trusted) {
  if (trusted || count <= 0) return;
  shown_text& t = ring[shown_count % kept_texts];
  // A longer text is none of the messages looked for; its start is enough.
  t.length = count < kept_text_bytes ? count : kept_text_bytes;
  std::memcpy(t.bytes, bytes, static_cast<std::size_t>(t.length));
  ++shown_count;
}
void flush_device() {}
// The conversions read no key; one that did would meet the end of the input.
int read_key_device(int) { return key_input_ended; }
int not_held() { return 0; }
int cursor_report_device(int* row, int* col) {
  *row = 1;
  *col = 1;
  return 1;
}

const console_device recording_device = {start_device, end_device,          write_device,
                                         flush_device, read_key_device,     not_held,
                                         not_held,     cursor_report_device};

// ---- the heap --------------------------------------------------------------

// Only allocations of the fuzzing thread during a run are counted.
thread_local bool measuring = false;
long long live_bytes = 0;
long long live_blocks = 0;
long long peak_bytes = 0;

// CALCCONV_FUZZ_TRACE_HEAP set: where each counted block comes from and goes
// (the stack traces start a symbolizer, whose pipes stay open: no check of
// the descriptors then).
bool trace_heap = false;

void on_malloc(const volatile void* block, std::size_t size) {
  if (!measuring || !block) return;
  if (trace_heap) {
    std::fprintf(stderr, "calcconv fuzz: %zu bytes taken during a run\n", size);
    __sanitizer_print_stack_trace();
  }
  live_bytes += static_cast<long long>(size);
  ++live_blocks;
  if (live_bytes > peak_bytes) peak_bytes = live_bytes;
}

void on_free(const volatile void* block) {
  if (!measuring || !block || !__sanitizer_get_ownership(block)) return;
  if (trace_heap) {
    std::fprintf(stderr, "calcconv fuzz: %zu bytes given back during a run\n",
                 __sanitizer_get_allocated_size(block));
    __sanitizer_print_stack_trace();
  }
  live_bytes -= static_cast<long long>(__sanitizer_get_allocated_size(block));
  --live_blocks;
}

// ---- descriptors -----------------------------------------------------------

constexpr int watched_descriptors = 256;
bool open_before[watched_descriptors];

bool descriptor_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// ---- the run folder --------------------------------------------------------

void remove_run_folder() {
  if (run_folder[0] == '\0') return;
  if (DIR* dir = ::opendir(run_folder)) {
    while (struct dirent* e = ::readdir(dir)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      char path[sizeof run_folder + 256];
      std::snprintf(path, sizeof path, "%s/%s", run_folder, e->d_name);
      ::unlink(path);
    }
    ::closedir(dir);
  }
  ::rmdir(run_folder);
}

// ---- one run ---------------------------------------------------------------

void start_clean() {
  // The file services and the program's own variables, as at the start of
  // the process: the interactive program's CSV form (the batch program's
  // switches off), no cell consumer but the CSV writer.
  start_file_services();
  start_worksheet_state();
  start_csv_state();
  start_conversion_library_state();
  set_exit_code(0);

  if (stop_signals_wake_fd() != -1) fail("stop signals are installed before a run");
  use_console_device(&recording_device);
  use_echo_device(nullptr);  // the echo on the same device, as on the terminal
  set_progress_echo(true);
  set_console_subject(nullptr, 0, false);
  shown_count = 0;
  trapped_exit_code = -1;
}

text as_text(const char* s) {
  return {reinterpret_cast<const unsigned char*>(s), static_cast<int>(std::strlen(s))};
}

int run(std::int32_t mode) {
  for (int fd = 0; fd < watched_descriptors; ++fd) open_before[fd] = descriptor_open(fd);
  live_bytes = 0;
  live_blocks = 0;
  peak_bytes = 0;
  enter_run_folder();
  measuring = true;
  try {
    run_conversion(static_cast<conversion_mode>(mode));
  } catch (const process_ended&) {
  }
  measuring = false;
  leave_run_folder();
  use_console_device(nullptr);
  return trapped_exit_code;
}

}  // namespace

void prepare() {
  if (run_folder[0] != '\0') return;
  std::snprintf(run_folder, sizeof run_folder, "/dev/shm/calcconv-fuzz-XXXXXX");
  if (!::mkdtemp(run_folder)) {
    std::snprintf(run_folder, sizeof run_folder, "/tmp/calcconv-fuzz-XXXXXX");
    if (!::mkdtemp(run_folder)) fail("no folder for the runs");
  }
  home_folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home_folder < 0) fail("cannot note the current directory");
  // The folder goes at the end, also when the fuzzer stops on a finding.
  std::atexit(remove_run_folder);
  __sanitizer_set_death_callback(remove_run_folder);
  trace_heap = std::getenv("CALCCONV_FUZZ_TRACE_HEAP") != nullptr;
  __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
  dos_set_exit_trap(end_trap);
}

void put_file(const char* name, const std::uint8_t* data, std::size_t size) {
  int fd = ::open(path_in_folder(name).bytes, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot write an input file");
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) fail("cannot write an input file");
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::string file_bytes(const char* name) {
  std::string out;
  int fd = ::open(path_in_folder(name).bytes, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

bool file_exists(const char* name) {
  struct stat st;
  return ::stat(path_in_folder(name).bytes, &st) == 0;
}

void remove_file(const char* name) { ::unlink(path_in_folder(name).bytes); }

int run_mode1(const char* worksheet_name, const char* output_name) {
  start_clean();
  assign_text(worksheet_file_name, as_text(worksheet_name));
  assign_text(output_file_name, as_text(output_name));
  return run(1);
}

int run_mode2(const char* data_name, const char* worksheet_name) {
  start_clean();
  assign_text(data_file_name, as_text(data_name));
  assign_text(worksheet_file_name, as_text(worksheet_name));
  return run(2);
}

int texts_shown() { return shown_count; }

text text_shown(int back) {
  if (back < 0 || back >= kept_texts || back >= shown_count) return {};
  const shown_text& t = ring[(shown_count - 1 - back) % kept_texts];
  return {t.bytes, t.length};
}

heap_use last_heap_use() { return {peak_bytes, live_bytes, live_blocks}; }

int descriptors_left() {
  int left = 0;
  for (int fd = 0; fd < watched_descriptors; ++fd) {
    if (open_before[fd] || !descriptor_open(fd)) continue;
    ++left;
    char link[64];
    char target[512] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    std::fprintf(stderr, "calcconv fuzz: descriptor %d left open (%s)\n", fd, n > 0 ? target : "?");
  }
  return left;
}

void fail(const char* what) {
  std::fprintf(stderr, "\n*** calcconv fuzz: %s\n", what);
  remove_run_folder();  // the input that failed is kept by the fuzzer
  std::abort();
}

void check_run_clean(long long heap_bound) {
  heap_use heap = last_heap_use();
  if (heap.left_bytes != 0 || heap.left_blocks != 0) {
    std::fprintf(stderr, "calcconv fuzz: %lld bytes in %lld blocks left\n", heap.left_bytes,
                 heap.left_blocks);
    fail("the run left heap memory behind");
  }
  if (heap.peak_bytes > heap_bound) {
    std::fprintf(stderr, "calcconv fuzz: %lld bytes held at once, %lld allowed\n", heap.peak_bytes,
                 heap_bound);
    fail("the run held more heap than its fixed bound");
  }
  if (!trace_heap && descriptors_left() != 0) fail("the run left a descriptor open");
  if (open_file_count() != 0) fail("the run left a file object open");
}

}  // namespace fuzz_run
