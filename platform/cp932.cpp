/*
 * Converts text between Shift-JIS and UTF-8, with Unicode code points as the step between. to_utf8
 * decodes one or two bytes to a code point and writes that as UTF-8; from_utf8 goes the other way
 * through utf8_get and encode. Both stop at the first character they cannot convert, and out may
 * then hold a partial result. No state is kept, but encode and draws_narrow search tables that
 * must stay sorted.
 */
#include "platform/cp932.h"

#include <algorithm>
#include <iterator>

namespace cp932 {

std::uint32_t decode_single(unsigned char byte) {
  if (byte < 0x80) return byte;
  if (byte >= 0xA1 && byte <= 0xDF) return 0xFF61u + (byte - 0xA1u);
  return 0;
}

int encode(std::uint32_t code_point) {
  if (code_point < 0x80) return static_cast<int>(code_point);
  if (code_point >= 0xFF61 && code_point <= 0xFF9F)
    return static_cast<int>(code_point - 0xFF61 + 0xA1);
  // Must come before the shift, which would drop the high bits: 0x13042 would give the key of
  // 0x3042.
  if (code_point > 0xFFFF) return -1;
  const std::uint32_t key = code_point << 16;
  const auto* end = std::end(encode_pairs);
  const auto* it = std::lower_bound(std::begin(encode_pairs), end, key);
  // Each pair holds the code point in its high half and the code in its low half, so the search
  // stops at the first pair not below the key: 0x30420000 finds 0x304282A0, giving 0x82A0.
  if (it == end || (*it >> 16) != code_point) return -1;
  return static_cast<int>(*it & 0xFFFF);
}

namespace {
// None of the plain wide characters is in the table.
constexpr bool table_skips_plain_wide() {
  for (std::uint16_t c : not_wide)
    if (plain_wide(c)) return false;
  return true;
}
static_assert(table_skips_plain_wide(), "the quick answer of draws_narrow would be wrong");
}  // namespace

bool draws_narrow(std::uint32_t code_point) {
  if (code_point > 0xFFFF) return false;
  if (plain_wide(code_point)) return false;
  return std::binary_search(std::begin(not_wide), std::end(not_wide),
                            static_cast<std::uint16_t>(code_point));
}

int utf8_get(const unsigned char* p, int count, std::uint32_t* code_point) {
  if (count <= 0) return 0;
  unsigned char b0 = p[0];
  int len;
  std::uint32_t cp;
  std::uint32_t min;
  if (b0 < 0x80) {
    *code_point = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1Fu, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0Fu, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07u, min = 0x10000;
  } else {
    return -1;
  }
  for (int i = 1; i < len; ++i) {
    if (i >= count) return 0;
    if ((p[i] & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (p[i] & 0x3Fu);
  }
  // Rejects overlong forms (E0 80 80 gives 0, below 0x800), surrogates and values past Unicode's
  // end.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  *code_point = cp;
  return len;
}

bool to_utf8(const unsigned char* sjis, int length, char* out, int capacity) {
  int o = 0;
  for (int i = 0; i < length;) {
    std::uint32_t cp;
    unsigned char b = sjis[i];
    if (is_coded_lead_byte(b) && i + 1 < length) {
      cp = decode_double(b, sjis[i + 1]);
      i += 2;
    } else {
      cp = decode_single(b);
      i += 1;
    }
    // A zero byte also decodes to 0, so text containing one fails.
    if (cp == 0) return false;
    unsigned char tmp[4];
    int n = utf8_put(cp, tmp);
    // Using >= keeps a byte free for the terminator.
    if (o + n >= capacity) return false;
    std::copy(tmp, tmp + n, out + o);
    o += n;
  }
  if (o >= capacity) return false;
  out[o] = '\0';
  return true;
}

int from_utf8(const char* utf8, int length, unsigned char* out, int capacity) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  int o = 0;
  for (int i = 0; i < length;) {
    std::uint32_t cp;
    int n = utf8_get(p + i, length - i, &cp);
    // A sequence cut off at the end (0) is an error here too.
    if (n <= 0) return -1;
    i += n;
    int code = encode(cp);
    if (code < 0) return -1;
    if (code < 256) {
      if (o + 1 > capacity) return -1;
      out[o++] = static_cast<unsigned char>(code);
    } else {
      if (o + 2 > capacity) return -1;
      out[o++] = static_cast<unsigned char>(code >> 8);
      out[o++] = static_cast<unsigned char>(code & 0xFF);
    }
  }
  return o;
}

}  // namespace cp932
