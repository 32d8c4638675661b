#include "services/console.h"

#include "platform/console_device.h"
#include "platform/dos.h"
#include "platform/stop_signals.h"
#include "services/process.h"
#include "services/services_state.h"

namespace {

constexpr unsigned char esc = 0x1B;

const console_device& device() { return current_console_device(); }
const console_device& echo_device() { return current_echo_device(); }
bool separate_echo() { return &echo_device() != &device(); }

// The part of the services' state this file keeps.
constexpr services_run_state& run = services.run;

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

void set_progress_echo(bool on) { run.echo_on = on; }

bool progress_echo_on() { return run.echo_on; }

void echo_text(text t) {
  if (run.echo_on && t.length > 0) echo_device().write(t.bytes, t.length, 0);
}

void echo_new_line() {
  static const unsigned char crlf[] = {0x0D, 0x0A};
  if (run.echo_on) echo_device().write(crlf, sizeof crlf, 1);
}

void set_message_subject(text name) {
  set_console_subject(name.bytes, name.length, dos_host_paths());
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
