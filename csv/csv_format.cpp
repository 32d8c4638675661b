#include "csv/csv_format.h"

#include <cstdint>

#include "platform/cp932.h"

namespace {
constexpr std::uint32_t replacement_character = 0xFFFD;
}

namespace {

// The character at value.bytes[i]: *code_point (0 for NUL) and the bytes it
// takes; U+FFFD for one byte that fits nowhere (the next byte is looked at
// on its own: it may be a character).
int next_value_character(text value, int i, std::uint32_t* code_point) {
  const unsigned char b = value.bytes[i];
  if (b < 0x80) {
    *code_point = b;  // also NUL, which the table has no entry for
    return 1;
  }
  if (is_lead_byte(b) && i + 1 < value.length &&
      (*code_point = cp932::decode_double(b, value.bytes[i + 1])) != 0)
    return 2;
  *code_point = cp932::decode_single(b);
  if (*code_point == 0) *code_point = replacement_character;
  return 1;
}

}  // namespace

int value_to_utf8(text value, unsigned char* out) {
  int length = 0;
  for (int i = 0; i < value.length;) {
    std::uint32_t code_point = 0;
    i += next_value_character(value, i, &code_point);
    length += cp932::utf8_put(code_point, out + length);
  }
  return length;
}

bool value_has_bytes_of_no_character(text value) {
  for (int i = 0; i < value.length;) {
    std::uint32_t code_point = 0;
    i += next_value_character(value, i, &code_point);
    if (code_point == replacement_character) return true;
  }
  return false;
}

int value_from_utf8(const unsigned char* utf8, int length, unsigned char* out) {
  return cp932::from_utf8(reinterpret_cast<const char*>(utf8), length, out, length);
}
