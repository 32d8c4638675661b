#include "platform/console_device.h"

namespace {
const console_device* selected = nullptr;
}

const console_device& current_console_device() {
  return selected ? *selected : host_console_device();
}

void use_console_device(const console_device* device) { selected = device; }
