/*
 * Turns bytes of Shift-JIS or UTF-8 text into a quoted JSON string. append_json_string copies runs
 * of printable ASCII whole and hands whatever lies between them, one decoded character at a time,
 * to put_json_character, which chooses an escape or the UTF-8 bytes. Both add to the caller's
 * string, so a text can go into JSON already begun.
 */
#include "batch/json.h"

#include <cstdint>
#include <cstdio>

#include "platform/cp932.h"
#include "platform/host_text.h"

namespace {

// A character that is itself in JSON and on a terminal, in both character
// sets: printable ASCII but the quote and the backslash.
bool plain_ascii(unsigned char b) { return b >= 0x20 && b < 0x7F && b != '"' && b != '\\'; }

void put_json_character(std::string& out, const unsigned char* bytes, const host_character& shown,
                        bool shift_jis) {
  const std::uint32_t c = shown.code_point;
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  if (shown.kind != host_character_kind::plain || c == 0xFFFD) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
    out += escape;
    return;
  }
  // A plain character of UTF-8 text is its own bytes.
  if (!shift_jis) {
    out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(shown.length));
    return;
  }
  unsigned char utf8[4];
  out.append(reinterpret_cast<const char*>(utf8),
             static_cast<std::size_t>(cp932::utf8_put(c, utf8)));
}

}  // namespace

void append_json_string(std::string& out, const unsigned char* bytes, int count, bool shift_jis) {
  out += '"';
  for (int i = 0; i < count;) {
    int run = i;
    while (run < count && plain_ascii(bytes[run])) ++run;
    if (run > i) {
      out.append(reinterpret_cast<const char*>(bytes + i), static_cast<std::size_t>(run - i));
      i = run;
      // Back to the loop's test first: the run may have reached count, and then no character is
      // left to decode.
      continue;
    }
    const host_character c = next_host_character(bytes + i, count - i, shift_jis);
    put_json_character(out, bytes + i, c, shift_jis);
    i += c.length;
  }
  out += '"';
}

std::string json_string(const unsigned char* bytes, int count, bool shift_jis) {
  std::string out;
  append_json_string(out, bytes, count, shift_jis);
  return out;
}
