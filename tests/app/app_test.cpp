// The interactive program's start: its state and the conversion library's
// as at the start of the process.
#include "app/app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "conversion/conversion.h"
#include "support/texts.h"

namespace {

// The working copy takes a view of its name: the names live as long as the
// tests.
const std::string other_copy = "OTHER.BAK";

[[noreturn]] void no_guard(const data_file_check&) { std::abort(); }

TEST(AppState, StartsWithNoSelectionAnEmptyEditorAndWorkingBak) {
  app.menu_selection = 2;
  app.line_input.buffer_length = 12;
  app.line_input.field_width = 49;
  app.line_input.edit_buffer[0] = 'x';
  conversion.working_copy_file_name = as_text(other_copy);
  conversion.data_file_guard = no_guard;
  start_app_state();
  EXPECT_EQ(app.menu_selection, 0);
  EXPECT_EQ(app.line_input.buffer_length, 0);
  EXPECT_EQ(app.line_input.field_width, 0);
  EXPECT_EQ(app.line_input.edit_buffer[0], 0);
  EXPECT_EQ(str(conversion.working_copy_file_name), "working.bak");
  EXPECT_EQ(conversion.data_file_guard, nullptr);
}

}  // namespace
