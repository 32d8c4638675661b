#include "services/console.h"

#include <cstring>

#include "platform/console_device.h"
#include "platform/dos.h"
#include "platform/stop_signals.h"
#include "services/process.h"
#include "services/services_state.h"

namespace {

constexpr unsigned char esc = 0x1B;

const console_device& device() { return current_console_device(); }
const console_device& echo_device() { return current_echo_device(); }
// Compared by address: one object serving both roles is started and ended only once.
bool separate_echo() { return &echo_device() != &device(); }

// The part of the services' state this file keeps.
constexpr services_run_state& run = services.run;

// What the screen shows: the output since the screen was last cleared, each
// write as its kind (text or control), its length and its bytes, so that it
// can be drawn anew when the terminal comes back after a job-control stop.
// The cursor queries and the beeps are left out. A screen whose output
// outgrows the log (a long conversion's echo) is not drawn anew.
constexpr int screen_log_capacity = 65536;
// The log's room: services.screen tells how much of it holds the log.
unsigned char screen_log[screen_log_capacity];
constexpr console_screen_state& screen = services.screen;

void log_write(const unsigned char* bytes, int count, int trusted) {
  if (!screen.log_whole) return;
  if (count > screen_log_capacity - 3 - screen.log_length) {
    screen.log_whole = false;
    return;
  }
  unsigned char* entry = screen_log + screen.log_length;
  entry[0] = static_cast<unsigned char>(trusted);
  entry[1] = static_cast<unsigned char>(count >> 8);
  entry[2] = static_cast<unsigned char>(count & 0xFF);
  std::memcpy(entry + 3, bytes, static_cast<std::size_t>(count));
  screen.log_length += 3 + count;
}

void screen_write(const unsigned char* bytes, int count, int trusted) {
  log_write(bytes, count, trusted);
  device().write(bytes, count, trusted);
}

void control(const unsigned char* bytes, int count) { screen_write(bytes, count, 1); }

void control_byte(unsigned char b) { control(&b, 1); }

// The screen as the log has it, from the clear on, with the cursor hidden
// or shown as it was at the clear.
void draw_screen_anew() {
  if (!screen.log_whole) return;
  static const unsigned char plain[] = {esc, '[', '0', 'm'};
  static const unsigned char hide[] = {esc, '[', '>', '5', 'h'};
  static const unsigned char show[] = {esc, '[', '>', '5', 'l'};
  device().write(plain, sizeof plain, 1);
  if (screen.cursor_hidden_at_clear)
    device().write(hide, sizeof hide, 1);
  else
    device().write(show, sizeof show, 1);
  for (int at = 0; at < screen.log_length;) {
    const unsigned char* entry = screen_log + at;
    const int count = entry[1] << 8 | entry[2];
    device().write(entry + 3, count, entry[0]);
    at += 3 + count;
  }
  device().flush();
}

// A termination request from outside: the program ends as after a failure.
void stop_from_outside() {
  set_exit_code(1);
  end_process();
}

// A key from the device; the screen is drawn anew as often as the device
// says it was lost.
int read_key(int wait) {
  for (;;) {
    const int key = device().read_key(wait);
    if (key == key_input_ended) {
      set_exit_code(1);
      end_process();
    }
    if (key != key_screen_lost) return key;
    draw_screen_anew();
  }
}

}  // namespace

void console_start() {
  screen = {};
  if (device().start() != 0) dos_exit(1);
  if (separate_echo() && echo_device().start() != 0) {
    device().end();
    dos_exit(1);
  }
  stop_signals_start(stop_from_outside);
}

void console_end() {
  // The terminal first: a request that arrives meanwhile is only noted.
  device().end();
  if (separate_echo()) echo_device().end();
  stop_signals_end();
}

void print_text(text t) {
  if (t.length > 0) screen_write(t.bytes, t.length, 0);
}

void new_line() {
  static const unsigned char crlf[] = {0x0D, 0x0A};
  control(crlf, sizeof crlf);
}

void set_progress_echo(bool on) { run.echo_on = on; }

bool progress_echo_on() { return run.echo_on; }

void echo_text(text t) {
  if (!run.echo_on || t.length <= 0) return;
  if (separate_echo())
    echo_device().write(t.bytes, t.length, 0);
  else
    screen_write(t.bytes, t.length, 0);
}

void echo_new_line() {
  static const unsigned char crlf[] = {0x0D, 0x0A};
  if (!run.echo_on) return;
  if (separate_echo())
    echo_device().write(crlf, sizeof crlf, 1);
  else
    screen_write(crlf, sizeof crlf, 1);
}

void set_message_subject(text name) {
  set_console_subject(name.bytes, name.length, dos_host_paths());
}

text message_subject() {
  int length = 0;
  bool host_form = false;
  const unsigned char* name = console_subject(&length, &host_form);
  return {name, length};
}

message_value message_about_subject(text what) {
  return {.what = what, .subject = message_subject()};
}

void print_message(const message_value& m) {
  if (device().message) {
    device().message(m);
    return;
  }
  if (m.place == message_place::none) {
    if (m.names_subject) print_text(m.subject);
    print_text(m.step);
    print_text(m.what);
    return;
  }
  unsigned char line[512];
  int length = 0;
  if (m.place == message_place::data_file_value)
    length += put_text(line + length, msg::place_in_data_file);
  length += put_decimal(line + length, m.row);
  length += put_text(line + length, msg::place_row);
  length += put_decimal(line + length, m.column);
  length += put_text(line + length, msg::place_column);
  // (A longer text than the line has room for is cut.)
  const int room = static_cast<int>(sizeof line) - length;
  length += put_text(line + length, {m.what.bytes, m.what.length < room ? m.what.length : room});
  print_text({line, length});
}

void beep() {
  static const unsigned char bel = 0x07;
  device().write(&bel, 1, 1);
}

void move_cursor(int row, int column) {
  // Row 12, column 40 gives ESC "[12;40H": n goes 2, 4, 5, 7, 8. Two numbers of 11 characters and
  // the four fixed bytes make 26, which fits.
  unsigned char seq[32] = {esc, '['};
  int n = 2;
  n += put_decimal(seq + n, row);
  seq[n++] = ';';
  n += put_decimal(seq + n, column);
  seq[n++] = 'H';
  control(seq, n);
}

void print_colored(int colour, text t) {
  unsigned char seq[16] = {esc, '['};
  int n = 2;
  n += put_decimal(seq + n, colour);
  seq[n++] = 'm';
  control(seq, n);
  // Sent as text between two control writes; an empty text still sends both sequences.
  print_text(t);
  reset_attributes();
}

void reset_attributes() {
  static const unsigned char seq[] = {esc, '[', '0', 'm'};
  control(seq, sizeof seq);
}

void clear_screen() {
  static const unsigned char seq[] = {esc, '[', '2', 'J'};
  // A new screen: the log starts again.
  screen.log_length = 0;
  screen.log_whole = true;
  screen.cursor_hidden_at_clear = screen.cursor_hidden;
  control(seq, sizeof seq);
}

void hide_cursor() {
  static const unsigned char seq[] = {esc, '[', '>', '5', 'h'};
  screen.cursor_hidden = true;
  control(seq, sizeof seq);
}

void show_cursor() {
  static const unsigned char seq[] = {esc, '[', '>', '5', 'l'};
  screen.cursor_hidden = false;
  control(seq, sizeof seq);
}

void cursor_left_step() { control_byte(0x08); }
void cursor_right_step() { control_byte(0x0C); }

int poll_key() { return read_key(0); }

int wait_key() { return read_key(1); }

void query_cursor(int* row, int* column) {
  static const unsigned char seq[] = {esc, '[', '6', 'n'};
  device().write(seq, sizeof seq, 1);
  device().cursor_report(row, column);
}

bool bs_key_held() { return device().bs_held() != 0; }
bool ctrl_key_held() { return device().ctrl_held() != 0; }
