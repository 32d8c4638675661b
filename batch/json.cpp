#include "batch/json.h"

#include <cstdint>
#include <cstdio>

#include "platform/cp932.h"
#include "platform/host_text.h"

namespace {

void put_json_character(std::string& out, const host_character& shown) {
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
  unsigned char utf8[4];
  out.append(reinterpret_cast<const char*>(utf8),
             static_cast<std::size_t>(cp932::utf8_put(c, utf8)));
}

}  // namespace

std::string json_string(const unsigned char* bytes, int count, bool shift_jis) {
  std::string out = "\"";
  for (int i = 0; i < count;) {
    const host_character c = next_host_character(bytes + i, count - i, shift_jis);
    put_json_character(out, c);
    i += c.length;
  }
  return out + "\"";
}
