/*
 * Keeps the state of the scripted console in file-level variables. The program reaches the do_
 * functions through the device table, while the test fills the script and reads the counts through
 * the functions further down. Output goes into a list of records and, with a screen attached, into
 * that screen as well. install resets everything before it hands over the table, so keys, start
 * result and cursor position have to be set after it.
 */
#include "recording_console.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>

#include "platform/cp932.h"
#include "platform/stop_signals.h"

namespace recording_console {

namespace {

struct scripted_key {
  int code = 0;  // 0: a pause
  bool bs = false;
  bool ctrl = false;
};

pc98_screen* attached_screen = nullptr;
std::vector<write_record> recorded;
std::deque<scripted_key> script;
// The held-key answers belong to the key taken last and stay until another key is read; a pause
// leaves them alone.
scripted_key last_key;
int start_result = 0;
int report_row = 1;
int report_column = 1;
bool end_on_stderr = false;
int start_count = 0;
int end_count = 0;
int flush_count = 0;
int report_count = 0;

int do_start() {
  ++start_count;
  return start_result;
}

void do_end() {
  ++end_count;
  if (end_on_stderr) {
    // Goes out with ::write, not stdio, so no buffer has to be flushed if the process ends right
    // after.
    char line[64];
    int n = std::snprintf(line, sizeof line, "recording console: end %d\n", end_count);
    ssize_t ignored = ::write(2, line, static_cast<std::size_t>(n));
    (void)ignored;
  }
}

void do_write(const unsigned char* bytes, int count, int trusted) {
  recorded.push_back(
      {std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count)),
       trusted ? 1 : 0});
  if (attached_screen) attached_screen->feed(bytes, count, trusted);
}

void do_flush() {
  // Counted before the check, so the flush shows up even if the check does not return.
  ++flush_count;
  stop_signals_check();
}

// With the script pause, A: a poll removes the pause and gets key_none, the next poll gets A. A
// waiting read drops the pauses in front and gets A at once.
int do_read_key(int wait) {
  if (wait) {
    stop_signals_check();
    while (!script.empty() && script.front().code == 0) script.pop_front();
  } else if (!script.empty() && script.front().code == 0) {
    script.pop_front();
    return key_none;
  }
  // Tested after the pauses are dropped, as a script of pauses alone is empty by now.
  if (script.empty()) return key_input_ended;
  last_key = script.front();
  script.pop_front();
  return last_key.code;
}

int do_bs_held() { return last_key.bs ? 1 : 0; }
int do_ctrl_held() { return last_key.ctrl ? 1 : 0; }

int do_cursor_report(int* row, int* col) {
  ++report_count;
  if (attached_screen) {
    *row = attached_screen->cursor_row();
    *col = attached_screen->cursor_column();
  } else {
    *row = report_row;
    *col = report_column;
  }
  return 0;
}

const console_device recording_device = {do_start,    do_end,     do_write,     do_flush,
                                         do_read_key, do_bs_held, do_ctrl_held, do_cursor_report};

bool is_lead(unsigned char b) { return cp932::is_lead_byte(b); }

}  // namespace

void install(pc98_screen* screen) {
  attached_screen = screen;
  recorded.clear();
  script.clear();
  last_key = {};
  start_result = 0;
  report_row = report_column = 1;
  end_on_stderr = false;
  start_count = end_count = flush_count = report_count = 0;
  use_console_device(&recording_device);
}

void uninstall() {
  use_console_device(nullptr);
  attached_screen = nullptr;
}

const std::vector<write_record>& writes() { return recorded; }

std::string output() {
  std::string all;
  for (const auto& w : recorded) all += w.bytes;
  return all;
}

void clear_output() { recorded.clear(); }

void add_key(int code, bool bs_held, bool ctrl_held) {
  script.push_back({code, bs_held, ctrl_held});
}

void add_keys(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    // Bytes 0x82 0xA0 become the single code 0x82A0. A lead byte at the very end has no partner
    // and goes in alone.
    if (is_lead(b) && i + 1 < bytes.size()) {
      add_key(b * 256 + static_cast<unsigned char>(bytes[++i]));
    } else {
      add_key(b);
    }
  }
}

void add_pause() { script.push_back({}); }

int keys_left() {
  int n = 0;
  for (const auto& k : script) n += k.code != 0;
  return n;
}

void set_start_result(int result) { start_result = result; }

void set_cursor_position(int row, int column) {
  report_row = row;
  report_column = column;
}

void report_end_on_stderr(bool on) { end_on_stderr = on; }

int starts() { return start_count; }
int ends() { return end_count; }
int flushes() { return flush_count; }
int cursor_reports() { return report_count; }

const console_device& device() { return recording_device; }

}  // namespace recording_console
