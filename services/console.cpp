#include "services/console.h"

#include "platform/console_device.h"
#include "platform/dos.h"
#include "platform/stop_signals.h"
#include "services/process.h"

namespace {

constexpr unsigned char esc = 0x1B;

const console_device& device() { return current_console_device(); }
const console_device& echo_device() { return current_echo_device(); }
bool separate_echo() { return &echo_device() != &device(); }

bool echo_on = true;

void control(const unsigned char* bytes, int count) { device().write(bytes, count, 1); }

void control_byte(unsigned char b) { control(&b, 1); }

// A termination request from outside: the program ends as after a failure.
void stop_from_outside() {
  set_exit_code(1);
  end_process();
}

int checked_key(int key) {
  if (key == key_input_ended) {
    set_exit_code(1);
    end_process();
  }
  return key;
}

}  // namespace

void console_start() {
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
  if (t.length > 0) device().write(t.bytes, t.length, 0);
}

void new_line() {
  static const unsigned char crlf[] = {0x0D, 0x0A};
  control(crlf, sizeof crlf);
}

void set_progress_echo(bool on) { echo_on = on; }

bool progress_echo_on() { return echo_on; }

void echo_text(text t) {
  if (echo_on && t.length > 0) echo_device().write(t.bytes, t.length, 0);
}

void echo_new_line() {
  static const unsigned char crlf[] = {0x0D, 0x0A};
  if (echo_on) echo_device().write(crlf, sizeof crlf, 1);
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

void beep() { control_byte(0x07); }

void move_cursor(int row, int column) {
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
  print_text(t);
  reset_attributes();
}

void reset_attributes() {
  static const unsigned char seq[] = {esc, '[', '0', 'm'};
  control(seq, sizeof seq);
}

void clear_screen() {
  static const unsigned char seq[] = {esc, '[', '2', 'J'};
  control(seq, sizeof seq);
}

void hide_cursor() {
  static const unsigned char seq[] = {esc, '[', '>', '5', 'h'};
  control(seq, sizeof seq);
}

void show_cursor() {
  static const unsigned char seq[] = {esc, '[', '>', '5', 'l'};
  control(seq, sizeof seq);
}

void cursor_left_step() { control_byte(0x08); }
void cursor_right_step() { control_byte(0x0C); }

int poll_key() { return checked_key(device().read_key(0)); }

int wait_key() { return checked_key(device().read_key(1)); }

void query_cursor(int* row, int* column) {
  static const unsigned char seq[] = {esc, '[', '6', 'n'};
  control(seq, sizeof seq);
  device().cursor_report(row, column);
}

bool bs_key_held() { return device().bs_held() != 0; }
bool ctrl_key_held() { return device().ctrl_held() != 0; }
