// The file-name prompts of each mode on a PC-9801 screen: the header and
// the two prompts, in the mode's order, each name into its variable, and
// each field as wide as the screen leaves it.
#include "app/prompts.h"

#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "app/texts.h"
#include "services/console.h"
#include "services/program_files.h"
#include "support/pc98_screen.h"
#include "support/recording_console.h"
#include "support/texts.h"

namespace {

// A row as pc98_screen::row_text gives it: without its trailing blanks.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class Prompts : public ::testing::Test {
 protected:
  void SetUp() override {
    start_app_state();
    start_program_files();
    recording_console::install(&screen);
  }
  void TearDown() override { recording_console::uninstall(); }

  // Each name typed and confirmed.
  static void type(const std::string& first, const std::string& second) {
    recording_console::add_keys(first + "\r" + second + "\r");
  }

  pc98_screen screen;
};

TEST_F(Prompts, ModeOneAsksForTheWorksheetThenTheOutput) {
  app.menu_selection = 1;
  type("SHEET.DAT", "OUT.CSV");
  ask_file_names();
  EXPECT_EQ(str(view_of(worksheet_file_name)), "SHEET.DAT");
  EXPECT_EQ(str(view_of(output_file_name)), "OUT.CSV");
  EXPECT_EQ(str(view_of(data_file_name)), "");
  EXPECT_EQ(screen.row_text(17), trimmed(str(msg::mode1_header)));
  EXPECT_EQ(screen.colour_at(17, 1), colour_yellow);
  EXPECT_EQ(screen.row_text(18), str(msg::worksheet_prompt) + "SHEET.DAT");
  EXPECT_EQ(screen.row_text(19), str(msg::output_prompt) + "OUT.CSV");
  EXPECT_EQ(recording_console::keys_left(), 0);
}

TEST_F(Prompts, ModeTwoAsksForTheDataFileThenTheWorksheet) {
  app.menu_selection = 2;
  type("DATA.CSV", "SHEET.DAT");
  ask_file_names();
  EXPECT_EQ(str(view_of(data_file_name)), "DATA.CSV");
  EXPECT_EQ(str(view_of(worksheet_file_name)), "SHEET.DAT");
  EXPECT_EQ(str(view_of(output_file_name)), "");
  EXPECT_EQ(screen.row_text(17), trimmed(str(msg::mode2_header)));
  EXPECT_EQ(screen.row_text(18), str(msg::data_prompt) + "DATA.CSV");
  EXPECT_EQ(screen.row_text(19), str(msg::worksheet_prompt) + "SHEET.DAT");
}

// After a prompt of 30 columns the field holds the 49 columns the screen
// has left; a Shift-JIS name keeps its bytes.
TEST_F(Prompts, EachFieldTakesTheRestOfTheRow) {
  app.menu_selection = 1;
  const std::string long_name(60, 'n');
  const std::string japanese = sjis_of("売上.DAT");
  type(long_name, japanese);
  ask_file_names();
  EXPECT_EQ(str(view_of(worksheet_file_name)), std::string(49, 'n'));
  EXPECT_EQ(str(view_of(output_file_name)), japanese);
}

// ESC in a field empties it: an empty name goes on to the file opening,
// whose name check refuses it.
TEST_F(Prompts, EscapeLeavesTheNameEmpty) {
  app.menu_selection = 2;
  recording_console::add_keys("DATA.CSV\x1b");
  recording_console::add_pause();
  recording_console::add_keys("SHEET.DAT\r");
  ask_file_names();
  EXPECT_EQ(str(view_of(data_file_name)), "");
  EXPECT_EQ(str(view_of(worksheet_file_name)), "SHEET.DAT");
}

}  // namespace
