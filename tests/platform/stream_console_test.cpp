// The console devices of the batch program: the messages as lines on
// standard error, named after the program and the file they concern.
#include "platform/stream_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/stop_signals.h"
#include "support/locales.h"
#include "support/missing_tool.h"
#include "support/process_state.h"
#include "support/temp_dir.h"
#include "support/worksheet_builder.h"

namespace {

using worksheet_builder::sjis;

void text_out(const console_device& d, const std::string& bytes) {
  d.write(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), 0);
}
void control_out(const console_device& d, const std::string& bytes) {
  d.write(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), 1);
}

// What a device writes to the descriptor `fd` between start and end.
class StreamConsole : public ::testing::Test {
 protected:
  void capture(int fd) {
    fd_ = fd;
    saved_ = ::dup(fd);
    int file = ::open(dir_.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    ::dup2(file, fd);
    ::close(file);
  }
  std::string captured() {
    ::dup2(saved_, fd_);
    ::close(saved_);
    return read_bytes_of(dir_.file("out"));
  }
  void SetUp() override {
    const char* locale = std::getenv("LC_ALL");
    had_locale_ = locale != nullptr;
    if (locale) locale_ = locale;
  }
  void TearDown() override {
    set_console_subject(nullptr, 0, false);
    if (had_locale_)
      ::setenv("LC_ALL", locale_.c_str(), 1);
    else
      ::unsetenv("LC_ALL");
    ::unsetenv("LOCPATH");
  }

  temp_dir dir_;
  int fd_ = -1;
  int saved_ = -1;
  bool had_locale_ = false;
  std::string locale_;
};

TEST_F(StreamConsole, MessagesAreLinesNamingTheProgramAndTheFile) {
  const console_device& d = message_console_device();
  set_message_program_name("prog");
  ::setenv("LC_ALL", "C.UTF-8", 1);
  capture(2);
  ASSERT_EQ(d.start(), 0);
  const std::string file = sjis("表.CSV");
  set_console_subject(reinterpret_cast<const unsigned char*>(file.data()),
                      static_cast<int>(file.size()), false);
  // A line of several texts, longer than the screen, with the console's
  // control output on the way: nothing but the text reaches the line.
  std::string long_text;
  for (int i = 0; i < 50; ++i) long_text += sjis("あ");
  text_out(d, "one ");
  control_out(d, "\x1b[17;1H\x1b[33m");
  text_out(d, long_text + sjis("①"));
  control_out(d, "\x1b[0m\r\n\a");
  control_out(d, "\r\n");  // an empty line is none
  set_console_subject(nullptr, 0, false);
  text_out(d, "two\x1b[2J");  // a text acts on nothing
  control_out(d, "\r\n");
  text_out(d, "unfinished");
  d.end();
  std::string expected_long;
  for (int i = 0; i < 50; ++i) expected_long += "あ";
  EXPECT_EQ(captured(), "prog: 表.CSV: one " + expected_long +
                            "①\n"
                            "prog: two␛[2J\n"
                            "prog: unfinished\n");
}

// A watcher of the message lines gets each line as standard error gets it,
// without its line end: a line longer than the stream's buffer whole, and
// the lines of a device started again.
std::vector<std::string> watched_lines;
void keep_line(const unsigned char* line, int length) {
  watched_lines.emplace_back(reinterpret_cast<const char*>(line), static_cast<std::size_t>(length));
}

TEST_F(StreamConsole, AWatcherGetsEachMessageLineAsWritten) {
  const console_device& d = message_console_device();
  set_message_program_name("prog");
  ::setenv("LC_ALL", "C.UTF-8", 1);
  watched_lines.clear();
  watch_message_lines(keep_line);
  capture(2);
  ASSERT_EQ(d.start(), 0);
  const std::string file = sjis("表.DAT");
  set_console_subject(reinterpret_cast<const unsigned char*>(file.data()),
                      static_cast<int>(file.size()), false);
  text_out(d, "short");
  control_out(d, "\r\n");
  std::string long_text;
  for (int i = 0; i < 3000; ++i) long_text += sjis("あ");  // 9000 bytes in UTF-8
  text_out(d, long_text);
  text_out(d, "end");
  control_out(d, "\r\n");
  text_out(d, "unfinished");
  d.end();
  ASSERT_EQ(d.start(), 0);
  text_out(d, "again");
  control_out(d, "\r\n");
  d.end();
  watch_message_lines(nullptr);
  text_out(d, "unwatched");
  control_out(d, "\r\n");
  d.end();
  const std::string written = captured();
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = written.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(written.substr(at, end - at));
  ASSERT_EQ(lines.size(), 5u) << written;
  EXPECT_EQ(lines[1].size(), std::string("prog: 表.DAT: end").size() + 9000);
  EXPECT_EQ(lines[4], "prog: 表.DAT: unwatched");
  lines.pop_back();
  EXPECT_EQ(watched_lines, lines);
}

TEST_F(StreamConsole, MessagesKeepShiftJisOnAShiftJisLocale) {
  const console_device& d = message_console_device();
  set_message_program_name("prog");
  if (!shift_jis_locale_made()) SKIP_WITHOUT_TOOL() << "no Shift-JIS locale";
  ::setenv("LOCPATH", test_locale_path().c_str(), 1);
  ::setenv("LC_ALL", shift_jis_locale_name, 1);
  capture(2);
  ASSERT_EQ(d.start(), 0);
  text_out(d, sjis("あ"));
  control_out(d, "\r\n");
  d.end();
  EXPECT_EQ(captured(), "prog: " + sjis("あ") + "\n");
}

TEST_F(StreamConsole, TheEchoGoesToStandardOutputWithHostLineEnds) {
  const console_device& d = echo_console_device();
  ::setenv("LC_ALL", "C.UTF-8", 1);
  capture(1);
  ASSERT_EQ(d.start(), 0);
  text_out(d, "a : " + sjis("あ") + " : ");
  control_out(d, "\r\n");
  control_out(d, "\r\n");
  text_out(d, "b ");
  d.end();
  EXPECT_EQ(captured(), "a : あ : \n\nb \n");
}

// A reader that stops reading (a pipe nobody empties, a frozen terminal)
// holds the output, but not a termination request: the program ends within
// moments, whichever stream waits.
class StoppedReader : public ::testing::TestWithParam<int> {};

TEST_P(StoppedReader, DoesNotHoldATerminationRequest) {
  const int fd = GetParam();
  int stream[2];
  int ready[2];
  ASSERT_EQ(::pipe(stream), 0);
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(stream[0]);
    ::close(ready[0]);
    ::dup2(stream[1], fd);
    const console_device& d = fd == 1 ? echo_console_device() : message_console_device();
    stop_signals_start([] { _exit(5); });
    if (d.start() != 0) _exit(2);
    char c = 'r';
    if (::write(ready[1], &c, 1) != 1) _exit(3);
    const std::string line(1000, 'x');
    for (;;) {
      text_out(d, line);
      control_out(d, "\n");
      d.flush();
      stop_signals_check();
    }
  }
  ::close(stream[1]);
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  // The pipe fills (it is never read) and the writer waits, asleep.
  const bool waits = wait_until_asleep(pid);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the writer waits for the reader";
  EXPECT_TRUE(waits) << "asleep, not spinning: " << describe(sample_process(pid));
  ::kill(pid, SIGTERM);
  status = wait_for_child(pid, std::chrono::seconds(30));
  if (status < 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "the writer did not end";
  } else {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5);
  }
  ::close(stream[0]);
}

INSTANTIATE_TEST_SUITE_P(Streams, StoppedReader, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 1 ? "TheEcho" : "TheMessages");
                         });

}  // namespace
