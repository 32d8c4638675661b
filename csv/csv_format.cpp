#include "csv/csv_format.h"

#include <cstdint>

#include "csv/csv.h"
#include "platform/cp932.h"

bool csv_utf8 = false;
bool csv_rfc4180 = false;
bool csv_byte_order_mark = false;
bool csv_lf = false;

// The switches, as at the start: off.
void start_csv_format_state() {
  csv_utf8 = false;
  csv_rfc4180 = false;
  csv_byte_order_mark = false;
  csv_lf = false;
}

namespace {
constexpr std::uint32_t replacement_character = 0xFFFD;
}

int value_to_utf8(text value, unsigned char* out) {
  int length = 0;
  for (int i = 0; i < value.length;) {
    const unsigned char b = value.bytes[i];
    std::uint32_t code_point = 0;
    int size = 1;
    if (b < 0x80) {
      code_point = b;  // also NUL, which the table has no entry for
    } else if (is_lead_byte(b) && i + 1 < value.length &&
               (code_point = cp932::decode_double(b, value.bytes[i + 1])) != 0) {
      size = 2;
    } else {
      code_point = cp932::decode_single(b);
    }
    // One byte that fits nowhere is one replacement; the next byte is looked
    // at on its own (it may be a character).
    if (code_point == 0 && b != 0) code_point = replacement_character;
    length += cp932::utf8_put(code_point, out + length);
    i += size;
  }
  return length;
}

int value_from_utf8(const unsigned char* utf8, int length, unsigned char* out) {
  return cp932::from_utf8(reinterpret_cast<const char*>(utf8), length, out, length);
}
