/*
 * Classifies the character at the front of the text and reports the bytes it takes, so a caller
 * can step through by that length.
 */
#include "platform/host_text.h"

#include "platform/cp932.h"

namespace {

constexpr std::uint32_t replacement_character = 0xFFFD;

constexpr host_character no_character() {
  return {host_character_kind::no_character, 1, replacement_character};
}

}  // namespace

host_character next_host_character(const unsigned char* text, int count, bool shift_jis) {
  const unsigned char b = text[0];
  if (b < 0x20 || b == 0x7F) return {host_character_kind::control, 1, b};
  if (b < 0x80) return {host_character_kind::plain, 1, b};
  if (shift_jis) {
    if (cp932::is_lead_byte(b)) {
      const std::uint32_t c = count >= 2 ? cp932::decode_double(b, text[1]) : 0;
      // Only the lead byte is used up, so the byte after it is judged afresh on the next call.
      if (c == 0) return no_character();
      return {host_character_kind::plain, 2, c};
    }
    const std::uint32_t c = cp932::decode_single(b);
    if (c == 0) return no_character();
    return {host_character_kind::plain, 1, c};
  }
  std::uint32_t c = 0;
  const int n = cp932::utf8_get(text, count, &c);
  // Zero (cut short) and negative (malformed) both cost one byte, so the walk still advances.
  if (n <= 0) return no_character();
  // ASCII bytes returned earlier, so this catches C1 controls: C2 9B decodes to U+009B, length 2.
  if (c <= 0x9F) return {host_character_kind::control, n, c};
  return {host_character_kind::plain, n, c};
}
