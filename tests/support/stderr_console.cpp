/*
 * Turns the program's Shift-JIS output into UTF-8 on stderr, character by character. Untrusted
 * bytes are text and pass through the conversion; trusted bytes are control output and are reduced
 * to their line feeds. A character may be split over two writes, so its first byte is kept between
 * calls.
 */
#include "stderr_console.h"

#include <unistd.h>

#include "platform/console_device.h"
#include "platform/cp932.h"

namespace {

int held_lead = -1;  // a lead byte whose trail byte comes with the next write

void put(const char* bytes, int count) {
  while (count > 0) {
    ssize_t done = ::write(2, bytes, static_cast<size_t>(count));
    if (done <= 0) return;
    bytes += done;
    count -= static_cast<int>(done);
  }
}

void put_character(const unsigned char* sjis, int length) {
  char utf8[8];
  // A character without a conversion still leaves a mark in the output, one question mark.
  if (cp932::to_utf8(sjis, length, utf8, sizeof utf8)) {
    int n = 0;
    while (utf8[n]) ++n;
    put(utf8, n);
  } else {
    put("?", 1);
  }
}

bool lead(unsigned char b) { return cp932::is_coded_lead_byte(b); }

int start_device() { return 0; }
void end_device() {}
void write_device(const unsigned char* bytes, int count, int trusted) {
  for (int i = 0; i < count; ++i) {
    unsigned char b = bytes[i];
    if (trusted) {
      if (b == 0x0A) put("\n", 1);
      continue;
    }
    if (held_lead >= 0) {
      // If one write ends in 0x82 and the next starts with 0xA0, the pair is converted here as one
      // character.
      unsigned char pair[2] = {static_cast<unsigned char>(held_lead), b};
      held_lead = -1;
      put_character(pair, 2);
    } else if (lead(b)) {
      held_lead = b;
    } else {
      put_character(&b, 1);
    }
  }
}
void flush_device() {}
int read_key_device(int) { return key_input_ended; }
int not_held() { return 0; }
int cursor_report_device(int* row, int* col) {
  *row = 1;
  *col = 1;
  return 0;
}

const console_device stderr_device = {start_device, end_device,          write_device,
                                      flush_device, read_key_device,     not_held,
                                      not_held,     cursor_report_device};

}  // namespace

void use_stderr_console() {
  // A lead byte left over from earlier use would swallow the first new byte.
  held_lead = -1;
  use_console_device(&stderr_device);
}

void stop_stderr_console() { use_console_device(nullptr); }
