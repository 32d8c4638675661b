// Shift-JIS (CP932) characters and their Unicode and UTF-8 forms.
#pragma once

#include <cstdint>

namespace cp932 {

// The Unicode character of a single byte: ASCII 0x00-0x7F, half-width
// katakana 0xA1-0xDF. 0 for a byte that is no character on its own
// (0x80, 0xA0, 0xFD-0xFF, and lead bytes).
std::uint32_t decode_single(unsigned char byte);
// The Unicode character of a double-byte character; 0 when none is assigned.
std::uint32_t decode_double(unsigned char lead, unsigned char trail);
// The Shift-JIS code of a Unicode character: a byte (< 256), lead * 256 +
// trail, or -1 when it has no Shift-JIS form.
int encode(std::uint32_t code_point);
// A double-byte character that terminals may draw in one column.
bool draws_narrow(std::uint32_t code_point);
// Kana, kanji and full-width forms up to the private use area: the bulk of
// Japanese text, drawn two columns wide by every terminal (never
// draws_narrow), three bytes of UTF-8.
constexpr bool plain_wide(std::uint32_t code_point) {
  return code_point >= 0x3000 && code_point < 0xE000;
}

// UTF-8: writes code_point (at most 4 bytes) and returns the count.
int utf8_put(std::uint32_t code_point, unsigned char* out);
// Reads one UTF-8 sequence from p[0..count): the bytes it takes, 0 when the
// sequence is incomplete, -1 when it is not UTF-8 (then *code_point is unset).
int utf8_get(const unsigned char* p, int count, std::uint32_t* code_point);

// A Shift-JIS string as UTF-8 into out (capacity bytes, terminated). False
// when a byte is not part of a valid character or out is too small.
bool to_utf8(const unsigned char* sjis, int length, char* out, int capacity);
// A UTF-8 string as Shift-JIS into out (capacity bytes); the length, or -1
// when a character has no Shift-JIS form, the input is not UTF-8 or out is
// too small.
int from_utf8(const char* utf8, int length, unsigned char* out, int capacity);

}  // namespace cp932
