// Texts in tests: std::string views of the program's counted Shift-JIS
// texts, and back.
#pragma once

#include <string>

#include "platform/cp932.h"
#include "services/text.h"

// The bytes of s as a text (valid while s lives).
inline text as_text(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size())};
}

// The bytes of a text.
inline std::string str(text t) {
  if (t.length <= 0) return "";
  return std::string(reinterpret_cast<const char*>(t.bytes), static_cast<std::size_t>(t.length));
}

// A text written in UTF-8, in its Shift-JIS form ("" when it has none).
inline std::string sjis_of(const std::string& utf8) {
  unsigned char out[1024];
  int n = cp932::from_utf8(utf8.data(), static_cast<int>(utf8.size()), out, sizeof out);
  return n < 0 ? std::string()
               : std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
}
