/*
 * Sends the four-byte attribute reset to the current device as control output.
 */
#include "platform/console_device.h"
#include "services/console.h"

void reset_attributes() {
  static const unsigned char reset[] = {0x1B, '[', '0', 'm'};
  current_console_device().write(reset, sizeof reset, 1);
}
