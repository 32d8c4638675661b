#include "platform/stream_console.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console_output.h"
#include "platform/cp932.h"
#include "platform/host_locale.h"
#include "platform/host_text.h"
#include "platform/output_room.h"
#include "platform/stop_signals.h"

namespace {

constexpr int output_capacity = 4096;
constexpr unsigned char line_feed = 0x0A;

// One output stream: its descriptor and the bytes not yet written.
struct stream {
  int fd;
  unsigned char bytes[output_capacity];
  int length;
};

stream errors = {2, {}, 0};
stream echo = {1, {}, 0};
// Whether the locale's character set is Shift-JIS, so that the bytes pass
// as they are: looked up when first needed after it was last reset, so that
// a run that writes nothing never loads the locale.
enum class locale_charset { unknown, shift_jis, other };
locale_charset charset = locale_charset::unknown;
bool pass_through() {
  if (charset == locale_charset::unknown)
    charset = host_locale_is_shift_jis() ? locale_charset::shift_jis : locale_charset::other;
  return charset == locale_charset::shift_jis;
}
const char* program_name = "";
bool message_line_open = false;
bool echo_line_open = false;

// The watcher of the message lines, and the line so far: the bytes of the
// errors stream from line_start on, and those written out before.
void (*line_watcher)(const unsigned char* line, int length) = nullptr;
std::string watched_line;
int line_start = 0;

// The bytes of the open line still in the errors stream, to the watched line.
void keep_watched_bytes(const stream& s) {
  if (!line_watcher || !message_line_open || &s != &errors) return;
  watched_line.append(reinterpret_cast<const char*>(s.bytes + line_start),
                      static_cast<std::size_t>(s.length - line_start));
  line_start = 0;
}

// Set when an output stream took nothing for a while after a termination
// request: later output is then dropped unless it goes out at once.
bool stream_stuck = false;

// The streams are shared with whoever started the program and stay in
// blocking mode; each write waits for room first, and a write cut short by a
// termination request is not taken up again. A reader that stopped reading
// never keeps the program from ending.
void write_out(stream& s) {
  keep_watched_bytes(s);
  int done = 0;
  while (done < s.length) {
    if (!wait_for_output_room(s.fd, &stream_stuck)) break;
    ssize_t n = ::write(s.fd, s.bytes + done, static_cast<std::size_t>(s.length - done));
    if (n > 0) {
      done += static_cast<int>(n);
      if (done < s.length && stop_signals_requested()) break;
    } else if (n < 0 && errno == EINTR) {
      if (stop_signals_requested()) break;
    } else {
      break;  // a closed pipe or a full disk: the rest is lost
    }
  }
  s.length = 0;
}

void make_room(stream& s, int count) {
  if (s.length + count > output_capacity) write_out(s);
}

void append(stream& s, unsigned char b) {
  make_room(s, 1);
  s.bytes[s.length++] = b;
}

void append(stream& s, const char* text) {
  while (*text) append(s, static_cast<unsigned char>(*text++));
}

// Shift-JIS text, translated like the screen.
void append_text(stream& s, const unsigned char* bytes, int count) {
  console_output_reset_lines(pass_through());
  for (int i = 0; i < count;) {
    make_room(s, console_output_max);
    int taken = 0;
    s.length += console_output_text(bytes + i, count - i, s.bytes + s.length,
                                    output_capacity - s.length, &taken);
    i += taken;
  }
  make_room(s, console_output_max);
  s.length += console_output_finish(s.bytes + s.length);
}

// How one character of a name as the host gave it is shown, into `shown`
// (8 bytes); the count of the name's bytes it takes. Nothing in a name acts
// on the terminal: a control byte is shown as on the screen (its picture,
// U+2400 + the byte, U+2421 for DEL; "?" on a Shift-JIS locale), a C1
// control in UTF-8 (U+0080 to U+009F, which has no picture) as "?", and a
// byte that is no character of the locale (a lone lead byte of Shift-JIS
// too) as "?".
int host_character_form(const unsigned char* name, int count, unsigned char* shown,
                        int* shown_length) {
  const host_character c = next_host_character(name, count, pass_through());
  if (c.kind == host_character_kind::plain) {
    std::memcpy(shown, name, static_cast<std::size_t>(c.length));
    *shown_length = c.length;
  } else if (c.kind == host_character_kind::control && c.code_point < 0x80 && !pass_through()) {
    *shown_length = cp932::utf8_put(c.code_point == 0x7F ? 0x2421u : 0x2400u + c.code_point, shown);
  } else {
    shown[0] = '?';
    *shown_length = 1;
  }
  return c.length;
}

// A name as the host gave it, shown safely (host_character_form).
void append_host_name(stream& s, const unsigned char* name, int count) {
  for (int i = 0; i < count;) {
    unsigned char shown[8];
    int shown_length = 0;
    i += host_character_form(name + i, count - i, shown, &shown_length);
    for (int k = 0; k < shown_length; ++k) append(s, shown[k]);
  }
}

// ---- the progress line ----------------------------------------------------

constexpr long long show_after_ns = 500'000'000;
constexpr long long redraw_every_ns = 100'000'000;
constexpr int progress_name_capacity = 4096;

struct progress_state {
  bool active = false;  // between progress_start and progress_end, on a terminal
  bool shown = false;   // the line is on the screen
  long long started_ns = 0;
  long long drawn_ns = 0;
  int number = 0;
  int total = 0;
  char name[progress_name_capacity] = {};
};
progress_state progress;

long long now_ns() {
  struct timespec t = {};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int terminal_columns() {
  struct winsize size = {};
  if (::ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Columns a character takes on the terminal: two for the wide East Asian
// ones.
int columns_of(std::uint32_t c) {
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                    (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                    (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                    (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) ||
                    (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

// The line, from its first column, the rest of the row cleared.
void append_progress_line(stream& s) {
  char head[96];
  std::snprintf(head, sizeof head, "\r%s: %d of %d: ", program_name, progress.number,
                progress.total);
  append(s, head);
  int room = terminal_columns() - 1 - (static_cast<int>(std::strlen(head)) - 1);
  const auto* name = reinterpret_cast<const unsigned char*>(progress.name);
  const int length = static_cast<int>(std::strlen(progress.name));
  for (int i = 0; i < length && room > 0;) {
    const host_character c = next_host_character(name + i, length - i, pass_through());
    int width = 1;  // a control's picture, or "?"
    if (c.kind == host_character_kind::plain)
      width = pass_through() ? c.length : columns_of(c.code_point);
    if (width > room) break;
    append_host_name(s, name + i, c.length);
    room -= width;
    i += c.length;
  }
  append(s, "\x1b[K");
}

void draw_progress() {
  write_out(errors);
  append_progress_line(errors);
  write_out(errors);
  progress.shown = true;
  progress.drawn_ns = now_ns();
}

void start_message_line() {
  // The message takes the progress line's row; the line comes back below.
  if (progress.shown) append(errors, "\r\x1b[K");
  line_start = errors.length;
  watched_line.clear();
  message_line_open = true;
  append(errors, program_name);
  append(errors, ": ");
  int length = 0;
  bool host_form = false;
  const unsigned char* subject = console_subject(&length, &host_form);
  if (length > 0) {
    if (host_form)
      append_host_name(errors, subject, length);
    else
      append_text(errors, subject, length);
    append(errors, ": ");
  }
}

void end_message_line() {
  if (!message_line_open) return;
  if (line_watcher) {
    keep_watched_bytes(errors);
    line_watcher(reinterpret_cast<const unsigned char*>(watched_line.data()),
                 static_cast<int>(watched_line.size()));
    watched_line.clear();
  }
  append(errors, '\n');
  message_line_open = false;
  // The echo so far comes first, on a line of its own: standard output and
  // standard error are often the same terminal.
  if (echo_line_open) append(echo, '\n');
  echo_line_open = false;
  write_out(echo);
  if (progress.shown) append_progress_line(errors);
  write_out(errors);  // one line, one write
}

int start_streams() {
  stream_stuck = false;
  charset = locale_charset::unknown;
  return 0;
}

void message_end() {
  end_message_line();
  write_out(errors);
  // Also when the program ends before its loop did (a termination request).
  progress_end();
}

void message_write(const unsigned char* bytes, int count, int trusted) {
  if (trusted) {
    for (int i = 0; i < count; ++i)
      if (bytes[i] == line_feed) end_message_line();
    return;
  }
  if (count <= 0) return;
  if (!message_line_open) start_message_line();
  append_text(errors, bytes, count);
}

void message_flush() { write_out(errors); }

void echo_end() {
  if (echo_line_open) append(echo, '\n');
  echo_line_open = false;
  write_out(echo);
}

void echo_write(const unsigned char* bytes, int count, int trusted) {
  if (trusted) {
    for (int i = 0; i < count; ++i) {
      if (bytes[i] != line_feed) continue;
      append(echo, '\n');
      echo_line_open = false;
    }
    return;
  }
  if (count <= 0) return;
  append_text(echo, bytes, count);
  echo_line_open = true;
}

void echo_flush() { write_out(echo); }

int no_key(int) { return key_input_ended; }
int not_held() { return 0; }
int no_cursor_report(int* row, int* col) {
  *row = 1;
  *col = 1;
  return 1;
}

const console_device message_device = {start_streams, message_end, message_write, message_flush,
                                       no_key,        not_held,    not_held,      no_cursor_report};

const console_device echo_device = {start_streams, echo_end, echo_write, echo_flush,
                                    no_key,        not_held, not_held,   no_cursor_report};

}  // namespace

const console_device& message_console_device() { return message_device; }
const console_device& echo_console_device() { return echo_device; }

void set_message_program_name(const char* name) { program_name = name ? name : ""; }

void watch_message_lines(void (*watcher)(const unsigned char* line, int length)) {
  line_watcher = watcher;
}

void end_echo_line() {
  if (echo_line_open) append(echo, '\n');
  echo_line_open = false;
  write_out(echo);
}

void progress_start(int total) {
  progress = progress_state{};
  progress.active = ::isatty(2) == 1;
  progress.total = total;
  progress.started_ns = now_ns();
}

void progress_step(int number, const char* host_name) {
  if (!progress.active) return;
  progress.number = number;
  std::snprintf(progress.name, sizeof progress.name, "%s", host_name);
  const long long now = now_ns();
  if (now - progress.started_ns < show_after_ns) return;
  if (progress.shown && now - progress.drawn_ns < redraw_every_ns) return;
  draw_progress();
}

void progress_end() {
  if (progress.shown) {
    write_out(errors);
    append(errors, "\r\x1b[K");
    write_out(errors);
  }
  progress = progress_state{};
}

void show_host_text(const char* text, char* out, int capacity) {
  if (capacity <= 0) return;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const int count = static_cast<int>(std::strlen(text));
  int length = 0;
  for (int i = 0; i < count;) {
    unsigned char shown[8];
    int shown_length = 0;
    const int n = host_character_form(bytes + i, count - i, shown, &shown_length);
    if (length + shown_length >= capacity) break;
    std::memcpy(out + length, shown, static_cast<std::size_t>(shown_length));
    length += shown_length;
    i += n;
  }
  out[length] = '\0';
}

void write_host_text(const char* text) {
  append_host_name(errors, reinterpret_cast<const unsigned char*>(text),
                   static_cast<int>(std::strlen(text)));
  write_out(errors);
}
