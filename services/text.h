// Texts: counted strings of Shift-JIS bytes, and text variables of fixed capacity.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/cp932.h"

// A counted string of bytes, no terminator. It does not own its bytes.
struct text {
  const unsigned char* bytes = nullptr;
  int length = 0;
};

inline constexpr int text_capacity = 80;

// A stored text of at most text_capacity bytes.
struct text_variable {
  unsigned char bytes[text_capacity] = {};
  int length = 0;
};

// A file name: a text variable with room for a host path (the interactive
// program's prompts never fill more than a line of it).
inline constexpr int file_name_capacity = 4095;
struct file_name_variable {
  unsigned char bytes[file_name_capacity] = {};
  int length = 0;
};

// Copies t into v when it fits; a longer text leaves v unchanged.
void assign_text(text_variable& v, text t);
void assign_text(file_name_variable& v, text t);
inline text view_of(const text_variable& v) { return {v.bytes, v.length}; }
inline text view_of(const file_name_variable& v) { return {v.bytes, v.length}; }
inline void clear_text(text_variable& v) { v.length = 0; }
inline void clear_text(file_name_variable& v) { v.length = 0; }
inline bool is_empty(text t) { return t.length == 0; }
bool same_text(text a, text b);

// Writes n in decimal digits without leading zeros (a negative n as 0);
// returns the count (at most 10).
int put_decimal(unsigned char* out, long n);
// Copies t's bytes to out; returns their count.
int put_text(unsigned char* out, text t);

// Copies `length` bytes, where short counts (most values) are common: a
// few word moves instead of a call. The ranges must not overlap.
[[gnu::always_inline]] inline void copy_short(unsigned char* out, const unsigned char* from,
                                              int length) {
  if (length >= 8 && length <= 16) {
    std::memcpy(out, from, 8);
    std::memcpy(out + length - 8, from + length - 8, 8);
  } else if (length >= 4 && length < 8) {
    std::memcpy(out, from, 4);
    std::memcpy(out + length - 4, from + length - 4, 4);
  } else if (length > 16) {
    std::memcpy(out, from, static_cast<std::size_t>(length));
  } else {
    for (int i = 0; i < length; ++i) out[i] = from[i];
  }
}

// The lead byte of a double-byte character, by the program's one rule.
using cp932::is_lead_byte;
// The length of Shift-JIS bytes cut to whole characters: without a lead
// byte whose trail byte was cut off (characters counted from the first
// byte).
constexpr int whole_characters_length(const unsigned char* bytes, int length) {
  int at = 0;
  while (at < length) at += is_lead_byte(bytes[at]) ? 2 : 1;
  return at > length ? length - 1 : length;
}
