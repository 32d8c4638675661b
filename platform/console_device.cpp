/*
 * Keeps the chosen devices and the current subject name in static storage, with null standing for
 * the default, which is resolved anew at each look-up.
 */
#include "platform/console_device.h"

#include <cstring>

namespace {
const console_device* selected = nullptr;
const console_device* echo_selected = nullptr;
unsigned char subject[console_subject_capacity];
int subject_length = 0;
bool subject_host_form = false;
}  // namespace

const console_device& current_console_device() {
  return selected ? *selected : host_console_device();
}

void use_console_device(const console_device* device) { selected = device; }

const console_device& current_echo_device() {
  // Falls back at call time, so an echo without its own device follows later changes of the
  // console device.
  return echo_selected ? *echo_selected : current_console_device();
}

void use_echo_device(const console_device* device) { echo_selected = device; }

void set_console_subject(const unsigned char* name, int length, bool host_form) {
  if (!name || length < 0) length = 0;
  if (length > console_subject_capacity) length = console_subject_capacity;
  // memmove allows a name that points into this same buffer, as console_subject returns.
  if (length > 0) std::memmove(subject, name, static_cast<std::size_t>(length));
  subject_length = length;
  subject_host_form = host_form;
}

const unsigned char* console_subject(int* length, bool* host_form) {
  *length = subject_length;
  *host_form = subject_host_form;
  // Not zero-terminated, and overwritten by the next set_console_subject.
  return subject;
}
