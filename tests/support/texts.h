// Texts in tests: std::string views of the program's counted Shift-JIS
// texts, and back.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/cp932.h"
#include "services/messages.h"
#include "services/text.h"

// The bytes of s as a text (valid while s lives).
inline text as_text(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size())};
}

// A name's bytes and length as the DOS functions take them (valid while s
// lives).
inline const unsigned char* bytes_of(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
inline const unsigned char* bytes_of(const char* s) {
  return reinterpret_cast<const unsigned char*>(s);
}
inline int length_of(const std::string& s) { return static_cast<int>(s.size()); }
inline int length_of(const char* s) { return static_cast<int>(std::char_traits<char>::length(s)); }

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

inline bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}
inline bool starts_with(const std::string& s, const std::string& start) {
  return s.compare(0, start.size(), start) == 0;
}
inline bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The pieces one after the other. Use it where a piece in front of a
// temporary string would be written "a" + s: g++ 12 optimising reports a
// false overlap (-Wrestrict) inside std::string for that form.
inline std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view p : pieces) out.append(p);
  return out;
}
// stem followed by the number, "A" and 12 giving "A12".
inline std::string numbered(std::string_view stem, int n) {
  return joined({stem, std::to_string(n)});
}

inline std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
inline std::string line_ends(int n) { return repeat("\r\n", n); }
inline std::string commas(int n) { return repeat(",", n); }

// What a fatal stop shows: the message, CR LF and the bell.
inline std::string fatal(text message) { return str(message) + "\r\n\a"; }
// The notice of the files still open at the end, and its line end.
// (Appended in place: str(...) + "\r\n" draws a false -Wstringop-overflow
// from GCC's link-time optimiser.)
inline std::string closing_notice() {
  std::string notice = str(msg::closing_open_files);
  notice.append("\r\n");
  return notice;
}
