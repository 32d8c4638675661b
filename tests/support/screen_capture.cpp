/*
 * Sends the program's screen output unchanged to a file through a console device whose other
 * functions give fixed answers. The descriptor is shared by all calls here: capture_screen_to
 * opens it before installing the device, and stop_screen_capture removes the device before closing
 * it.
 */
#include "screen_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/console_device.h"

namespace {

int capture_fd = -1;

int start_device() { return 0; }
void end_device() {}
void write_device(const unsigned char* bytes, int count, int) {
  // write may take only part of the bytes, so the rest is offered again; an error drops it.
  while (count > 0 && capture_fd >= 0) {
    ssize_t done = ::write(capture_fd, bytes, static_cast<size_t>(count));
    if (done <= 0) return;
    bytes += done;
    count -= static_cast<int>(done);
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

const console_device capture_device = {start_device, end_device,          write_device,
                                       flush_device, read_key_device,     not_held,
                                       not_held,     cursor_report_device};

}  // namespace

void capture_screen_to(const std::string& path) {
  // A second call without a stop between them switches files and must not leak the first
  // descriptor.
  if (capture_fd >= 0) ::close(capture_fd);
  capture_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  use_console_device(&capture_device);
}

void stop_screen_capture() {
  use_console_device(nullptr);
  if (capture_fd >= 0) ::close(capture_fd);
  capture_fd = -1;
}
