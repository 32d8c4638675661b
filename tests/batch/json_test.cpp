// JSON strings of any bytes: the escapes JSON has, \uXXXX for every control
// and every byte of no character, the rest as UTF-8, from UTF-8 text or from
// Shift-JIS.
#include "batch/json.h"

#include <gtest/gtest.h>

#include <string>

#include "support/worksheet_builder.h"

namespace {

struct json_case {
  const char* label;
  std::string bytes;
  bool shift_jis;
  std::string json;
};

std::string json_of(const json_case& c) {
  return json_string(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                     static_cast<int>(c.bytes.size()), c.shift_jis);
}

TEST(JsonString, EscapesWhatJsonAndATerminalNeed) {
  const json_case cases[] = {
      {"empty", "", false, R"("")"},
      {"quote and backslash", "a\"b\\c", false, R"("a\"b\\c")"},
      {"line ends and tab", "\n\r\t", false, R"("\n\r\t")"},
      {"other controls", std::string("\x00\x01\x1b\x7f", 4), false,
       R"("\u0000\u0001\u001B\u007F")"},
      {"C1 in UTF-8", "\xC2\x80\xC2\x9F\xC2\xA0", false, "\"\\u0080\\u009F\xC2\xA0\""},
      {"no characters", "\xFF\xE8\xA1", false, R"("\uFFFD\uFFFD\uFFFD")"},
      {"overlong and surrogate", "\xC0\xAF\xED\xA0\x80", false,
       R"("\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD")"},
      {"U+FFFD itself", "\xEF\xBF\xBD", false, R"("\uFFFD")"},
      {"UTF-8 as it is", "表 ｶﾅ 😀", false, "\"表 ｶﾅ 😀\""},
      {"Shift-JIS", worksheet_builder::sjis("表 ｶﾅ"), true, "\"表 ｶﾅ\""},
      {"a lone lead byte", "\x81", true, R"("\uFFFD")"},
      {"a backslash in Shift-JIS", "\\", true, R"("\\")"},
  };
  for (const json_case& c : cases) EXPECT_EQ(json_of(c), c.json) << c.label;
}

}  // namespace
