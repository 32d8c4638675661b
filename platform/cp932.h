// Shift-JIS (CP932) characters and their Unicode and UTF-8 forms.
#pragma once

#include <cstdint>

#include "platform/cp932_table.h"

namespace cp932 {

// The program's one rule for the bytes of Shift-JIS text: a lead byte is
// 0x81-0x9F or 0xE0-0xFF, and it and the byte after it are one double-byte
// character (two bytes, two columns). Every part that pairs bytes (keys,
// the line editor, names, cut values) asks is_lead_byte. 0xFD-0xFF are lead
// bytes too, though no character is coded there: a key, a name or a value
// keeps such a pair whole.
constexpr bool is_lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || b >= 0xE0; }
// The second byte of a coded double-byte character: 0x40-0xFC without 0x7F.
constexpr bool is_trail_byte(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
// The last lead byte whose row of the code page holds characters.
inline constexpr unsigned char last_coded_lead_byte = 0xFC;
// A lead byte of a row of the code page (is_lead_byte without 0xFD-0xFF):
// what the console output can draw as one character. The console shows
// each of 0xFD-0xFF as a byte of no character, on its own.
constexpr bool is_coded_lead_byte(unsigned char b) {
  return is_lead_byte(b) && b <= last_coded_lead_byte;
}

// The Unicode character of a single byte: ASCII 0x00-0x7F, half-width
// katakana 0xA1-0xDF. 0 for a byte that is no character on its own
// (0x80, 0xA0, 0xFD-0xFF, and lead bytes).
std::uint32_t decode_single(unsigned char byte);
// The rows of double_byte are the coded lead bytes in order: a byte's row,
// or -1 for a byte that leads no row.
struct lead_rows {
  signed char of[256];
  int count;
};
constexpr lead_rows rows_of_leads() {
  lead_rows r{};
  for (int b = 0; b < 256; ++b)
    r.of[b] = is_coded_lead_byte(static_cast<unsigned char>(b))
                  ? static_cast<signed char>(r.count++)
                  : static_cast<signed char>(-1);
  return r;
}
inline constexpr lead_rows lead_row = rows_of_leads();
static_assert(lead_row.count == lead_count, "a row of the table for each coded lead byte");

// The Unicode character of a double-byte character; 0 when none is assigned.
constexpr std::uint32_t decode_double(unsigned char lead, unsigned char trail) {
  const int row = lead_row.of[lead];
  if (row < 0 || !is_trail_byte(trail)) return 0;
  return double_byte[row][trail - 0x40];
}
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
constexpr int utf8_put(std::uint32_t cp, unsigned char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<unsigned char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
  out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  return 4;
}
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
