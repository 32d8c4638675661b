// Screen texts are written in the source as UTF-8 and turned into their
// Shift-JIS bytes by the compiler:
//
//   inline constexpr auto k_done = sjis("おわり");   // 6 bytes: 82 A8 82 ED 82 E8
//
// A character with no Shift-JIS form does not compile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/cp932_table.h"
#include "services/text.h"

template <std::size_t N>
struct sjis_literal {
  unsigned char bytes[N] = {};
  int length = 0;
  constexpr operator text() const { return {bytes, length}; }  // NOLINT: a literal is a text
  constexpr text view() const { return {bytes, length}; }
};

namespace sjis_detail {

constexpr std::uint16_t encode_double(std::uint32_t code_point) {
  std::size_t lo = 0;
  std::size_t hi = sizeof(cp932::encode_pairs) / sizeof(cp932::encode_pairs[0]);
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    std::uint32_t u = cp932::encode_pairs[mid] >> 16;
    if (u == code_point) return static_cast<std::uint16_t>(cp932::encode_pairs[mid] & 0xFFFF);
    if (u < code_point)
      lo = mid + 1;
    else
      hi = mid;
  }
  throw "character without a Shift-JIS form";  // ends constant evaluation: a compile error
}

}  // namespace sjis_detail

template <std::size_t N>
consteval sjis_literal<N> sjis(const char (&utf8)[N]) {
  sjis_literal<N> out;
  std::size_t i = 0;
  const std::size_t end = N - 1;  // the terminator is not part of the text
  while (i < end) {
    auto b0 = static_cast<unsigned char>(utf8[i]);
    std::uint32_t cp = 0;
    std::size_t len = 1;
    if (b0 < 0x80) {
      cp = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
      cp = b0 & 0x1Fu;
      len = 2;
    } else if ((b0 & 0xF0) == 0xE0) {
      cp = b0 & 0x0Fu;
      len = 3;
    } else {
      throw "UTF-8 sequence outside the basic plane";
    }
    for (std::size_t k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    i += len;
    if (cp < 0x80) {
      out.bytes[out.length++] = static_cast<unsigned char>(cp);
    } else if (cp >= 0xFF61 && cp <= 0xFF9F) {
      out.bytes[out.length++] = static_cast<unsigned char>(cp - 0xFF61 + 0xA1);
    } else {
      std::uint16_t code = sjis_detail::encode_double(cp);
      out.bytes[out.length++] = static_cast<unsigned char>(code >> 8);
      out.bytes[out.length++] = static_cast<unsigned char>(code & 0xFF);
    }
  }
  return out;
}
