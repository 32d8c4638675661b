/*
 * Moves into a fresh folder, starts the screen capture and then the file services before a test,
 * and undoes this in the reverse order afterwards. In between, the screen record can be read or
 * emptied.
 */
#include "conversion_test.h"

#include <unistd.h>

#include "screen_capture.h"
#include "services/files.h"

void conversion_test::SetUp() {
  ASSERT_NE(getcwd(previous_dir_, sizeof previous_dir_), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  capture_screen_to(dir_.file("screen"));
  start_file_services();
}

void conversion_test::TearDown() {
  close_all_files();
  stop_screen_capture();
  ASSERT_EQ(chdir(previous_dir_), 0);
}

std::string conversion_test::screen() const { return read_bytes_of(dir_.file("screen")); }

void conversion_test::forget_screen() const {
  ASSERT_EQ(truncate(dir_.file("screen").c_str(), 0), 0);
}
