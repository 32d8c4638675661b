// The console device in use, the device of the progress echo, and the file
// the messages concern.
#include "platform/console_device.h"

#include <gtest/gtest.h>

#include <string>

#include "support/recording_console.h"

namespace {

// A second device, told apart from the recording one by its address.
const console_device* other_device() {
  static const console_device other = recording_console::device();
  return &other;
}

class ConsoleDevices : public ::testing::Test {
 protected:
  void TearDown() override {
    use_console_device(nullptr);
    use_echo_device(nullptr);
  }
};

TEST_F(ConsoleDevices, TheHostTerminalUnlessAnotherIsInPlace) {
  EXPECT_EQ(&current_console_device(), &host_console_device());
  use_console_device(&recording_console::device());
  EXPECT_EQ(&current_console_device(), &recording_console::device());
  use_console_device(nullptr);
  EXPECT_EQ(&current_console_device(), &host_console_device());
}

TEST_F(ConsoleDevices, TheEchoGoesWhereTheConsoleGoesUnlessPutElsewhere) {
  EXPECT_EQ(&current_echo_device(), &host_console_device());
  use_console_device(&recording_console::device());
  EXPECT_EQ(&current_echo_device(), &recording_console::device()) << "follows the console";
  use_echo_device(other_device());
  EXPECT_EQ(&current_echo_device(), other_device());
  use_console_device(nullptr);
  EXPECT_EQ(&current_echo_device(), other_device()) << "stays where it was put";
  use_echo_device(nullptr);
  EXPECT_EQ(&current_echo_device(), &host_console_device());
}

std::string subject(bool* host_form = nullptr) {
  int length = -1;
  bool form = false;
  const unsigned char* name = console_subject(&length, &form);
  if (host_form) *host_form = form;
  return std::string(reinterpret_cast<const char*>(name), static_cast<std::size_t>(length));
}

void set(const std::string& name, bool host_form) {
  set_console_subject(reinterpret_cast<const unsigned char*>(name.data()),
                      static_cast<int>(name.size()), host_form);
}

TEST(ConsoleSubject, IsTheNameSetLastInItsForm) {
  bool host_form = true;
  set("SHEET.DAT", false);
  EXPECT_EQ(subject(&host_form), "SHEET.DAT");
  EXPECT_FALSE(host_form);
  set("dir/売上.dat", true);
  EXPECT_EQ(subject(&host_form), "dir/売上.dat");
  EXPECT_TRUE(host_form);
  // No name, or a length below zero: none.
  set_console_subject(nullptr, 5, false);
  EXPECT_EQ(subject(), "");
  set_console_subject(reinterpret_cast<const unsigned char*>("abc"), -1, false);
  EXPECT_EQ(subject(), "");
}

TEST(ConsoleSubject, IsCutToItsCapacity) {
  const std::string long_name(console_subject_capacity + 10, 'n');
  set(long_name, true);
  EXPECT_EQ(subject(), long_name.substr(0, console_subject_capacity));
  set(std::string(console_subject_capacity, 'm'), true);
  EXPECT_EQ(subject(), std::string(console_subject_capacity, 'm'));
}

// The name may be a part of the subject itself (a caller that keeps what
// console_subject gave and sets it again, shorter).
TEST(ConsoleSubject, TakesAPartOfItself) {
  set("folder/SHEET.DAT", true);
  int length = 0;
  bool host_form = false;
  const unsigned char* now = console_subject(&length, &host_form);
  set_console_subject(now + 7, length - 7, true);
  EXPECT_EQ(subject(), "SHEET.DAT");
  now = console_subject(&length, &host_form);
  set_console_subject(now, length, false);
  EXPECT_EQ(subject(), "SHEET.DAT");
  set_console_subject(nullptr, 0, false);
}

}  // namespace
