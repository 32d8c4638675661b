/*
 * Copies, compares and writes out counted byte strings; no terminator is written, so the returned
 * count marks the end.
 */
#include "services/text.h"

#include <cstring>

void assign_text(text_variable& v, text t) {
  if (t.length < 0 || t.length > text_capacity) return;
  // memmove allows t to be a view of v itself; an empty text may have null bytes, so it skips the
  // call.
  if (t.length > 0) std::memmove(v.bytes, t.bytes, static_cast<std::size_t>(t.length));
  v.length = t.length;
}

void assign_text(file_name_variable& v, text t) {
  if (t.length < 0 || t.length > file_name_capacity) return;
  if (t.length > 0) std::memmove(v.bytes, t.bytes, static_cast<std::size_t>(t.length));
  v.length = t.length;
}

bool same_text(text a, text b) {
  return a.length == b.length &&
         (a.length == 0 || std::memcmp(a.bytes, b.bytes, static_cast<std::size_t>(a.length)) == 0);
}

int put_text(unsigned char* out, text t) {
  for (int i = 0; i < t.length; ++i) out[i] = t.bytes[i];
  return t.length;
}

int put_decimal(unsigned char* out, long n) {
  if (n < 0) n = 0;
  char digits[20];
  int count = 0;
  // Runs at least once, so 0 gives "0"; 305 is stored as 5, 0, 3 and reversed below.
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  for (int i = 0; i < count; ++i) out[i] = static_cast<unsigned char>(digits[count - 1 - i]);
  return count;
}
