// Termination requests at the file-name prompts and during a conversion,
// and the terminal closed under the program, in a real terminal.
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "support/long_conversion.h"
#include "support/process_state.h"
#include "support/temp_dir.h"
#include "support/tmux_terminal.h"
#include "support/worksheet_builder.h"

namespace {

const std::string data_prompt = "データファイル名は  ？";
const std::string worksheet_prompt = "ミドリスコープのファイル名は？";

std::string read_proc(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The modification time of a file, to the nanosecond.
std::string mtime_of(const std::string& path) {
  struct stat st = {};
  if (::stat(path.c_str(), &st) != 0) return "none";
  return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// The files of a folder, as "ls" lists them.
std::string listing(const std::string& dir) { return run_command({"ls", "-A", dir}); }

// Where the program waits: at the menu, at mode 1's first prompt with a
// name half typed, or at mode 2's second prompt (the data file named).
enum class waiting_at { menu, mode1_first_prompt, mode2_second_prompt };

const char* name_of(waiting_at w) {
  switch (w) {
    case waiting_at::menu:
      return "Menu";
    case waiting_at::mode1_first_prompt:
      return "ModeOneFirstPrompt";
    case waiting_at::mode2_second_prompt:
      return "ModeTwoSecondPrompt";
  }
  return "";
}

void bring_to(tmux_terminal& term, waiting_at w) {
  ASSERT_TRUE(term.wait_for_text("ＣＳＶ形式"));
  if (w == waiting_at::menu) return;
  if (w == waiting_at::mode2_second_prompt) term.keys({"Down"});
  term.keys({"Enter"});
  if (w == waiting_at::mode1_first_prompt) {
    ASSERT_TRUE(term.wait_for_text(worksheet_prompt));
    term.type("SHEET");
    ASSERT_TRUE(term.wait_for_text(worksheet_prompt + "SHEET"));
    return;
  }
  ASSERT_TRUE(term.wait_for_text(data_prompt));
  term.type("DATA.CSV");
  term.keys({"Enter"});
  ASSERT_TRUE(term.wait_for_text(worksheet_prompt));
  term.type("SHEET.DAT");
  ASSERT_TRUE(term.wait_for_text(worksheet_prompt + "SHEET.DAT"));
}

// The files the runs start with: a data file and a worksheet (its content
// does not matter: the program never gets as far as reading it).
void prepare(const temp_dir& dir) {
  write_bytes_to(dir.file("DATA.CSV"), "a,b\r\n");
  write_bytes_to(dir.file("SHEET.DAT"), std::string(300, 'x'));
}

struct prompt_signal {
  int signal_number;
  waiting_at where;
};

void PrintTo(const prompt_signal& p, std::ostream* os) {
  *os << sigabbrev_np(p.signal_number) << " at " << name_of(p.where);
}

class PromptSignals : public ::testing::TestWithParam<prompt_signal> {};

TEST_P(PromptSignals, EndTheProgramWithCodeOneAndGiveTheTerminalBack) {
  temp_dir dir;
  prepare(dir);
  const std::string files_before = listing(dir.path());
  tmux_terminal term;
  term.start(dir.path());
  ASSERT_NO_FATAL_FAILURE(bring_to(term, GetParam().where));
  ASSERT_TRUE(term.program_running());

  term.signal_program(GetParam().signal_number);
  ASSERT_EQ(term.wait_exit(), 1);
  EXPECT_EQ(term.modes_before(), term.modes_after());
  EXPECT_TRUE(term.cursor().visible);
  EXPECT_EQ(listing(dir.path()), files_before) << "no file was made or opened";
  EXPECT_EQ(read_bytes_of(dir.file("DATA.CSV")), "a,b\r\n");
  EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")), std::string(300, 'x'));
}

INSTANTIATE_TEST_SUITE_P(FromOutside, PromptSignals,
                         ::testing::Values(prompt_signal{SIGTERM, waiting_at::mode1_first_prompt},
                                           prompt_signal{SIGHUP, waiting_at::mode1_first_prompt},
                                           prompt_signal{SIGQUIT, waiting_at::mode1_first_prompt},
                                           prompt_signal{SIGTERM, waiting_at::mode2_second_prompt},
                                           prompt_signal{SIGHUP, waiting_at::mode2_second_prompt},
                                           prompt_signal{SIGQUIT, waiting_at::mode2_second_prompt},
                                           // Ctrl-C at the keyboard is a key like any
                                           // other; SIGINT from outside ends the run.
                                           prompt_signal{SIGINT, waiting_at::menu},
                                           prompt_signal{SIGINT, waiting_at::mode2_second_prompt}),
                         [](const ::testing::TestParamInfo<prompt_signal>& info) {
                           return std::string(sigabbrev_np(info.param.signal_number)) + "At" +
                                  name_of(info.param.where);
                         });

// The program's process: the child of the wrapper shell that the pane runs.
int program_under(int pid) {
  for (int depth = 0; pid > 0 && depth < 4; ++depth) {
    if (read_proc("/proc/" + std::to_string(pid) + "/comm").rfind("calcconv", 0) == 0) return pid;
    std::stringstream children(
        read_proc("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    pid = 0;
    children >> pid;
  }
  return 0;
}

void PrintTo(waiting_at w, std::ostream* os) { *os << name_of(w); }

// The program under a shell that ignores the hang-up and records the exit
// code in the file rc. The hang-up sends SIGCONT after SIGHUP; in a build
// with the leak checker, a SIGCONT that comes while the checker stops the
// process at its exit cancels that stop and the checker waits for ever, so
// the check is left out for these runs.
std::string hangup_shell(const std::string& rc) {
  return "sh -c \"trap '' HUP; ASAN_OPTIONS=detect_leaks=0 " + std::string(CALCCONV_BINARY) +
         "; echo \\$? > " + rc + "\"";
}

class ClosedTerminal : public ::testing::TestWithParam<waiting_at> {};

// The terminal goes away while the program waits for a key (the terminal
// window closed, the connection lost): the program ends by itself, with
// exit code 1. A shell that ignores the hang-up records the exit code.
TEST_P(ClosedTerminal, EndsTheWaitingProgramWithCodeOne) {
  temp_dir dir;
  prepare(dir);
  const std::string files_before = listing(dir.path());
  tmux_terminal term;
  const std::string rc = term.control_dir() + "/closed_rc";
  term.start(dir.path(), hangup_shell(rc));
  ASSERT_NO_FATAL_FAILURE(bring_to(term, GetParam()));
  const int program = program_under(term.program_pid());
  ASSERT_GT(program, 0);

  term.close_terminal();
  wait_until_written(rc, std::chrono::seconds(30));
  EXPECT_EQ(read_proc(rc), "1\n");
  EXPECT_TRUE(::kill(program, 0) == -1 && errno == ESRCH) << "the program is gone";
  EXPECT_EQ(listing(dir.path()), files_before) << "no file was made or opened";
  EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")), std::string(300, 'x'));
}

INSTANTIATE_TEST_SUITE_P(WhileWaiting, ClosedTerminal,
                         ::testing::Values(waiting_at::menu, waiting_at::mode1_first_prompt,
                                           waiting_at::mode2_second_prompt),
                         [](const ::testing::TestParamInfo<waiting_at>& info) {
                           return std::string("At") + name_of(info.param);
                         });

}  // namespace

namespace {

// A mode 2 conversion that takes a while: a data file of one cell and
// millions of empty lines, each of which the conversion shows as a new line
// on the screen. A termination request or a closed terminal ends it at once
// with exit code 1, and the worksheet is left as it was, date and time
// included; nothing is left behind.
// Where in the conversion the request comes: while the data file is
// checked (the conversion has begun: the data file is open), or while the
// new worksheet is written (working.bak is in place, and a new file in the
// folder is open).
enum class conversion_phase { checking, writing };

struct stop_case {
  int signal_number;  // or close_the_terminal
  conversion_phase phase;
};

class StopDuringConversion : public ::testing::TestWithParam<stop_case> {
 protected:
  static void SetUpTestSuite() {
    shared_ = new temp_dir;
    std::string data = "cell,";
    for (int i = 0; i < 16000000; ++i) data += "\r\n";
    write_bytes_to(shared_->file("DATA.CSV"), data);
    worksheet_builder::worksheet w;
    w.records = worksheet_builder::string_record("A1", "old") +
                worksheet_builder::numeric_record("B2", "12", "12.0");
    w.tail = "tail";
    old_ = worksheet_builder::bytes(w);
  }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }
  static const std::string& old_sheet() { return old_; }
  // The data file is shared: a hard link of the one made for the suite.
  void prepare(const temp_dir& dir) {
    ASSERT_EQ(::link(shared_->file("DATA.CSV").c_str(), dir.file("DATA.CSV").c_str()), 0);
    write_bytes_to(dir.file("SHEET.DAT"), old_sheet());
  }
  static temp_dir* shared_;
  static std::string old_;
};

temp_dir* StopDuringConversion::shared_ = nullptr;
std::string StopDuringConversion::old_;

constexpr int close_the_terminal = 0;

TEST_P(StopDuringConversion, EndsAtOnceLeavingTheWorksheetAsItWas) {
  const auto [signal_number, phase] = GetParam();
  temp_dir dir;
  ASSERT_NO_FATAL_FAILURE(prepare(dir));
  const std::string written = mtime_of(dir.file("SHEET.DAT"));
  tmux_terminal term;
  const std::string rc = term.control_dir() + "/closed_rc";
  if (signal_number == close_the_terminal)
    term.start(dir.path(), hangup_shell(rc));
  else
    term.start(dir.path());
  ASSERT_NO_FATAL_FAILURE(bring_to(term, waiting_at::mode2_second_prompt));
  const int program = program_under(term.program_pid());
  ASSERT_GT(program, 0);
  term.keys({"Enter"});
  if (phase == conversion_phase::checking) {
    ASSERT_TRUE(wait_until_open(program, dir.file("DATA.CSV")))
        << "the conversion did not start: " << describe(sample_process(program));
  } else {
    ASSERT_TRUE(term.wait_until(
        [&] {
          return read_bytes_of(dir.file("working.bak")) == old_sheet() &&
                 has_new_file_open_in(program, dir.path(), {"DATA.CSV", "SHEET.DAT"});
        },
        std::chrono::seconds(60)))
        << "the new worksheet was not begun: " << describe(sample_process(program));
  }

  if (signal_number == close_the_terminal) {
    term.close_terminal();
    wait_until_written(rc);
    EXPECT_EQ(read_proc(rc), "1\n");
  } else {
    term.signal_program(signal_number);
    ASSERT_EQ(term.wait_exit(std::chrono::seconds(60)), 1);
    EXPECT_EQ(term.modes_before(), term.modes_after());
  }
  EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")), old_sheet());
  EXPECT_EQ(mtime_of(dir.file("SHEET.DAT")), written);
  // The working copy is made once the data file has passed its check: a
  // stop during the check comes before it.
  if (file_exists(dir.file("working.bak"))) {
    EXPECT_EQ(read_bytes_of(dir.file("working.bak")), old_sheet());
    EXPECT_EQ(listing(dir.path()), "DATA.CSV\nSHEET.DAT\nworking.bak\n") << "nothing left behind";
  } else {
    EXPECT_EQ(listing(dir.path()), "DATA.CSV\nSHEET.DAT\n") << "nothing left behind";
  }
}

void PrintTo(const stop_case& c, std::ostream* os) {
  *os << (c.signal_number == close_the_terminal ? "TerminalClosed" : sigabbrev_np(c.signal_number))
      << (c.phase == conversion_phase::checking ? " while checking" : " while writing");
}

INSTANTIATE_TEST_SUITE_P(
    Mode2, StopDuringConversion,
    ::testing::Values(stop_case{SIGTERM, conversion_phase::checking},
                      stop_case{SIGHUP, conversion_phase::writing},
                      stop_case{SIGQUIT, conversion_phase::writing},
                      stop_case{SIGTERM, conversion_phase::writing},
                      stop_case{SIGINT, conversion_phase::writing},
                      stop_case{SIGINT, conversion_phase::checking},
                      stop_case{close_the_terminal, conversion_phase::checking},
                      stop_case{close_the_terminal, conversion_phase::writing}),
    [](const ::testing::TestParamInfo<stop_case>& info) {
      std::string what = info.param.signal_number == close_the_terminal
                             ? std::string("TerminalClosed")
                             : std::string(sigabbrev_np(info.param.signal_number));
      return what +
             (info.param.phase == conversion_phase::checking ? "WhileChecking" : "WhileWriting");
    });

}  // namespace

namespace {

// The terminal stops reading during a mode 2 conversion (a frozen
// connection) while the echo has far more to show than the terminal's
// buffer holds. A termination request still ends the program within
// seconds, with exit code 1, the worksheet untouched, and gives the
// terminal its mode back.
TEST(FrozenTerminal, DoesNotHoldATerminationRequest) {
  temp_dir dir;
  std::string data = "cell\r\n";
  for (int i = 0; i < 2000000; ++i) data += "\r\n";  // every line end is echoed
  write_bytes_to(dir.file("DATA.CSV"), data);
  worksheet_builder::worksheet w;
  w.records = worksheet_builder::string_record("A1", "old");
  w.tail = "tail";
  const std::string old_sheet = worksheet_builder::bytes(w);
  write_bytes_to(dir.file("SHEET.DAT"), old_sheet);
  const std::string written = mtime_of(dir.file("SHEET.DAT"));

  tmux_terminal term;
  term.start(dir.path());
  ASSERT_NO_FATAL_FAILURE(bring_to(term, waiting_at::mode2_second_prompt));
  const int program = term.program_pid();
  ASSERT_GT(program, 0);
  term.keys({"Enter"});
  // The conversion has begun (the data file is open), then the terminal
  // stops reading: the echo fills its buffer and the program waits for room,
  // asleep, however long the checks before take on a busy machine.
  ASSERT_TRUE(wait_until_open(program, dir.file("DATA.CSV")))
      << "the conversion did not start: " << describe(sample_process(program));
  term.freeze();
  ASSERT_TRUE(wait_until_polling_without_limit(program))
      << "the echo waits for the terminal, asleep, not spinning: "
      << describe(sample_process(program));
  ASSERT_TRUE(term.program_running());

  ::kill(program, SIGTERM);
  EXPECT_EQ(term.wait_exit(std::chrono::seconds(30)), 1);
  EXPECT_EQ(term.modes_before(), term.modes_after());
  EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")), old_sheet);
  EXPECT_EQ(mtime_of(dir.file("SHEET.DAT")), written);
  EXPECT_EQ(read_bytes_of(dir.file("working.bak")), old_sheet);
  term.thaw();
}

}  // namespace

namespace {

// A kill at any moment of a long mode 2 run in the terminal leaves the old
// worksheet or the complete new one, never a mixture, and working.bak the
// old worksheet or not made yet. Five kills in each quarter of the run.
class KillDuringConversion : public ::testing::TestWithParam<int> {};

TEST_P(KillDuringConversion, LeavesTheOldOrTheNewWorksheet) {
  const long_conversion conversion;
  long long whole = 0;
  {
    temp_dir dir;
    conversion.prepare(dir.path());
    tmux_terminal term;
    term.start(dir.path());
    ASSERT_NO_FATAL_FAILURE(bring_to(term, waiting_at::mode2_second_prompt));
    const int program = term.program_pid();
    ASSERT_GT(program, 0);
    // What the run reads and writes from its last key on.
    const long long before = io_bytes_of(program);
    term.last_key("Enter");
    whole = io_bytes_until_end(program) - before;
    ASSERT_EQ(term.wait_exit(std::chrono::seconds(60)), 0);
    ASSERT_EQ(read_bytes_of(dir.file("SHEET.DAT")), conversion.new_sheet());
    ASSERT_GT(whole, 0);
  }
  for (const long long point : kill_points(whole, GetParam(), 5)) {
    SCOPED_TRACE("killed after " + std::to_string(point) +
                 " bytes read and written since the last key, in a run of " +
                 std::to_string(whole));
    temp_dir dir;
    conversion.prepare(dir.path());
    tmux_terminal term;
    term.start(dir.path());
    ASSERT_NO_FATAL_FAILURE(bring_to(term, waiting_at::mode2_second_prompt));
    const int program = term.program_pid();
    ASSERT_GT(program, 0);
    const long long before = io_bytes_of(program);
    term.last_key("Enter");
    // A run that ends before the point leaves the new worksheet: the
    // checks hold for it too.
    wait_until_io_bytes(program, before + point);
    ::kill(program, SIGKILL);
    term.wait_exit();
    expect_whole_files_after_kill(conversion, dir.path());
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Mode2, KillDuringConversion, ::testing::Range(0, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(quarter_names[info.param]);
                         });

}  // namespace

namespace {

// Whether the program has a new file open in the folder (the CSV file being
// written: an unnamed file, or one of a hidden name).
bool writes_a_new_file(int program, const std::string& folder) {
  const std::string fds = "/proc/" + std::to_string(program) + "/fd";
  const std::string listed = run_command({"ls", fds});
  std::stringstream names(listed);
  std::string fd;
  while (names >> fd) {
    char target[4096];
    const ssize_t n = ::readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string path(target, static_cast<std::size_t>(n));
    if (path.rfind(folder + "/", 0) == 0 && path != folder + "/SHEET.DAT") return true;
  }
  return false;
}

// A mode 1 conversion ended in its middle by a termination request or a
// closed terminal, over an existing CSV file: exit code 1, the unfinished
// CSV file dropped and the old one left byte for byte, nothing left behind.
// The run is held in its middle by a terminal that stops reading right after
// the last key: the echo of the worksheet's cells (megabytes of commas) can
// then not go out, and the program waits with its CSV file half written.
class StopDuringModeOne : public ::testing::TestWithParam<int> {};

TEST_P(StopDuringModeOne, DropsTheUnfinishedCsvFileAndKeepsTheOldOne) {
  const int signal_number = GetParam();
  temp_dir dir;
  worksheet_builder::worksheet w;
  for (int row = 1; row <= 999; ++row) {
    w.records += worksheet_builder::string_record("A" + std::to_string(row), "v");
    w.records += worksheet_builder::string_record("ZZ" + std::to_string(row), "w");
  }
  write_bytes_to(dir.file("SHEET.DAT"), worksheet_builder::bytes(w));
  const std::string old_csv = "the old,CSV file\r\n";
  write_bytes_to(dir.file("OUT.CSV"), old_csv);
  const std::string written = mtime_of(dir.file("OUT.CSV"));

  tmux_terminal term;
  const std::string rc = term.control_dir() + "/closed_rc";
  if (signal_number == close_the_terminal)
    term.start(dir.path(), hangup_shell(rc));
  else
    term.start(dir.path());
  ASSERT_TRUE(term.wait_for_text("ＣＳＶ形式"));
  term.keys({"Enter"});
  ASSERT_TRUE(term.wait_for_text(worksheet_prompt));
  term.type("SHEET.DAT");
  term.keys({"Enter"});
  ASSERT_TRUE(term.wait_for_text("出力ファイル名は"));
  term.type("OUT.CSV");
  ASSERT_TRUE(term.wait_for_text("OUT.CSV"));
  const int program = program_under(term.program_pid());
  ASSERT_GT(program, 0);
  term.keys_then_freeze(program, {"Enter"});

  // The condition: the CSV file is being written, and the program sleeps,
  // waiting for the terminal.
  const bool waiting = term.wait_until(
      [&] { return wait_until_asleep(program) && writes_a_new_file(program, dir.path()); });
  ASSERT_TRUE(waiting) << "the conversion never got to its echo";

  if (signal_number == close_the_terminal) {
    term.close_frozen_terminal();
    wait_until_written(rc);
    EXPECT_EQ(read_proc(rc), "1\n");
  } else {
    ::kill(program, signal_number);
    EXPECT_EQ(term.wait_exit(std::chrono::seconds(60)), 1);
    EXPECT_EQ(term.modes_before(), term.modes_after());
    term.thaw();
  }
  EXPECT_EQ(read_bytes_of(dir.file("OUT.CSV")), old_csv) << "no part of a CSV file in its place";
  EXPECT_EQ(mtime_of(dir.file("OUT.CSV")), written);
  EXPECT_EQ(listing(dir.path()), "OUT.CSV\nSHEET.DAT\n") << "nothing left behind";
}

INSTANTIATE_TEST_SUITE_P(Mode1, StopDuringModeOne,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, close_the_terminal),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == close_the_terminal
                                      ? std::string("TerminalClosed")
                                      : std::string(sigabbrev_np(info.param));
                         });

}  // namespace
