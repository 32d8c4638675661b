// The screen texts reach the program as Shift-JIS bytes of the lengths the
// screen layout is built on: each byte is one column.
#include "app/texts.h"

#include <gtest/gtest.h>

namespace {

struct sized_text {
  const char* name;
  text value;
  int length;
};

TEST(ScreenTexts, HaveTheByteLengthsTheLayoutNeeds) {
  const sized_text texts[] = {
      {"title", msg::title, 48},
      {"version", msg::version, 26},
      {"menu line 1", msg::menu_line_1, 46},
      {"menu line 2", msg::menu_line_2, 53},
      {"key help", msg::key_help, 40},
      {"key help end", msg::key_help_end, 15},
      {"marker", msg::marker, 5},
      {"mode 1 header", msg::mode1_header, 61},
      {"mode 2 header", msg::mode2_header, 61},
      {"worksheet prompt", msg::worksheet_prompt, 30},
      {"output prompt", msg::output_prompt, 30},
      {"data prompt", msg::data_prompt, 30},
  };
  for (const auto& t : texts) EXPECT_EQ(t.value.length, t.length) << t.name;
}

TEST(ScreenTexts, AreShiftJisBytes) {
  // The star of the marker is 81 99, the full-width letters of "CSV" 82 62 82 72 82 75.
  const unsigned char marker[] = {' ', 0x81, 0x99, ' ', ' '};
  ASSERT_EQ(msg::marker.length, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(msg::marker.bytes[i], marker[i]) << i;
  const unsigned char csv[] = {0x82, 0x62, 0x82, 0x72, 0x82, 0x75};
  text line = msg::menu_line_1;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(line.bytes[36 + i], csv[i]) << i;
}

}  // namespace
