// The main menu on a PC-9801 screen, driven key by key: the line each key
// marks, the selection Return confirms, the menu drawn anew after Return on
// no line, and ESC ending the program.
#include "app/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/texts.h"
#include "platform/key_codes.h"
#include "services/console.h"
#include "support/pc98_screen.h"
#include "support/recording_console.h"
#include "support/texts.h"

namespace {

// Rows 7 and 9 hold the two lines from column 3; a line's marker is drawn
// over its first 5 columns, which are blank.
constexpr int line_1_row = 7;
constexpr int line_2_row = 9;
constexpr int line_column = 3;
constexpr int marker_length = 5;

struct menu_case {
  const char* label;
  std::vector<int> keys;
  int selection;  // what Return confirmed
  int drawn;      // how many times the menu was drawn
};

void PrintTo(const menu_case& c, std::ostream* os) { *os << c.label; }

class Menu : public ::testing::TestWithParam<menu_case> {
 protected:
  void SetUp() override {
    start_app_state();
    recording_console::install(&screen);
  }
  void TearDown() override { recording_console::uninstall(); }

  // Whether a line's marker is the star in yellow (or else blank).
  bool marked(int row) const {
    const std::string marker = screen.text_at(row, line_column, marker_length);
    EXPECT_TRUE(marker == str(msg::marker) || marker == str(msg::marker_blank)) << row;
    return marker == str(msg::marker) && screen.colour_at(row, line_column + 1) == colour_yellow;
  }
  // A line after its marker.
  std::string line_at(int row, text line) const {
    return screen.text_at(row, line_column + marker_length, line.length - marker_length);
  }

  pc98_screen screen;
};

TEST_P(Menu, ConfirmsTheMarkedLineWithReturn) {
  const menu_case& c = GetParam();
  for (int key : c.keys) recording_console::add_key(key);
  run_main_menu();
  EXPECT_EQ(app.menu_selection, c.selection);
  EXPECT_EQ(recording_console::keys_left(), 0);
  // The screen as the menu left it: its texts, the confirmed line marked
  // and the other not, the cursor visible again for the prompts.
  EXPECT_EQ(screen.text_at(3, 1, msg::title.length), str(msg::title));
  EXPECT_EQ(screen.colour_at(3, 1), colour_cyan);
  EXPECT_EQ(line_at(line_1_row, msg::menu_line_1), str(msg::menu_line_1).substr(marker_length));
  EXPECT_EQ(line_at(line_2_row, msg::menu_line_2), str(msg::menu_line_2).substr(marker_length));
  EXPECT_EQ(screen.text_at(17, line_column, msg::key_help.length), str(msg::key_help));
  EXPECT_EQ(screen.colour_at(17, line_column), colour_yellow);
  EXPECT_EQ(marked(line_1_row), c.selection == 1);
  EXPECT_EQ(marked(line_2_row), c.selection == 2);
  EXPECT_TRUE(screen.cursor_visible());
  EXPECT_EQ(screen.unknown_controls(), 0);
  std::size_t clears = 0;
  const std::string out = recording_console::output();
  for (std::size_t at = out.find("\x1b[2J"); at != std::string::npos;
       at = out.find("\x1b[2J", at + 1))
    ++clears;
  EXPECT_EQ(clears, static_cast<std::size_t>(c.drawn));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Menu,
    ::testing::Values(
        menu_case{"TheFirstLineAtTheStart", {key_return}, 1, 1},
        menu_case{"DownMarksTheSecond", {key_down, key_return}, 2, 1},
        menu_case{"DownTwiceStaysThere", {key_down, key_down, key_return}, 2, 1},
        menu_case{"UpMarksTheFirstAgain", {key_down, key_up, key_return}, 1, 1},
        menu_case{"AnotherKeyThenACursorKey", {'x', key_down, key_return}, 2, 1},
        // Return on no line draws the menu anew, the first line marked.
        menu_case{"ReturnOnNoLineStartsOver", {key_down, 'x', key_return, key_return}, 1, 2},
        menu_case{"AndAgain", {'x', key_return, key_left, key_return, key_down, key_return}, 2, 3}),
    [](const auto& info) { return std::string(info.param.label); });

// ESC ends the program with exit code 0, whichever line was marked, and the
// console is ended.
TEST(MenuDeathTest, EscapeEndsTheProgramWithCodeZero) {
  for (const std::vector<int>& keys :
       {std::vector<int>{key_escape}, std::vector<int>{key_down, 'x', key_escape}}) {
    EXPECT_EXIT(
        {
          start_app_state();
          recording_console::install();
          recording_console::report_end_on_stderr(true);
          for (int key : keys) recording_console::add_key(key);
          run_main_menu();
        },
        ::testing::ExitedWithCode(0), "recording console: end 1");
  }
}

}  // namespace
