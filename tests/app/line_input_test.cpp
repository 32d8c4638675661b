// The line editor, driven key by key on a PC-9801 screen.
#include "app/line_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/console.h"
#include "support/pc98_screen.h"
#include "support/recording_console.h"
#include "support/worksheet_builder.h"

namespace {

using worksheet_builder::sjis;

// A key as the keyboard delivers it.
struct key {
  // A single-byte character holds its byte; a double-byte one holds lead * 256 + trail. Code 0 is
  // kept for k_pause.
  int code;
  // Tells Backspace from the left arrow, since both carry code 0x08.
  bool bs = false;
  // Set on Home and End. End shares code 0x0C with the right arrow, so without this flag the two
  // would be the same key.
  bool ctrl = false;
};

const key k_return{0x0D};
const key k_escape{0x1B};
const key k_left{0x08};
const key k_right{0x0C};
const key k_backspace{0x08, true};
const key k_home{0x1D, false, true};
const key k_end{0x0C, false, true};
const key k_tab{0x09};
const key k_erase{0x18};
// Not a key: the test body turns code 0 into a pause. After Escape it makes the difference between
// a cancel and the start of a two-key command such as Escape D.
const key k_pause{0};

// Gives one key per character, not per byte. "表" is 0x95 0x5C in Shift-JIS and becomes the single
// code 0x955C, while a half-width katakana is one byte and one key.
std::vector<key> typed(const std::string& utf8) {
  std::vector<key> keys;
  std::string bytes = sjis(utf8);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Where char is signed, a byte from 0x80 up would be negative and spoil both the lead byte
    // check and the code.
    auto b = static_cast<unsigned char>(bytes[i]);
    // The bounds check keeps a lead byte at the very end from reading past the string; it then
    // goes in as a key of its own.
    if (is_lead_byte(b) && i + 1 < bytes.size())
      keys.push_back({b * 256 + static_cast<unsigned char>(bytes[++i])});
    else
      keys.push_back({b});
  }
  return keys;
}

std::vector<key> operator+(std::vector<key> a, const std::vector<key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The left side must be a vector, so a sequence that starts with a single key is written as
// std::vector<key>{k_tab} + ...
std::vector<key> operator+(std::vector<key> a, const key& b) {
  a.push_back(b);
  return a;
}

struct editing_case {
  const char* name;
  std::vector<key> keys;
  std::string text;   // what read_line returns, UTF-8 (Shift-JIS compared)
  std::string field;  // the row from the field start on, trailing blanks cut
};

// A failing case is reported by its name.
void PrintTo(const editing_case& c, std::ostream* os) { *os << c.name; }

class LineEditor : public ::testing::TestWithParam<editing_case> {
 protected:
  // The console is handed the address of the member, so TearDown uninstalls it while the screen
  // still exists.
  void SetUp() override { recording_console::install(&screen); }
  void TearDown() override { recording_console::uninstall(); }
  pc98_screen screen;
};

constexpr int field_row = 18;
// Counted from 1. Columns 31 to 79 leave room for 49 characters, which is where a49 and a48 come
// from.
constexpr int field_column = 31;

// The whole key sequence is queued before read_line is called, because the call returns only when
// the line is ended or cancelled.
TEST_P(LineEditor, GivesTheTextAndTheScreenItShows) {
  const auto& c = GetParam();
  for (const auto& k : c.keys) {
    if (k.code == 0)
      recording_console::add_pause();
    else
      recording_console::add_key(k.code, k.bs, k.ctrl);
  }
  // The field starts wherever the cursor stands at the call, so this must come before read_line.
  move_cursor(field_row, field_column);
  text got = read_line(79);
  std::string result(reinterpret_cast<const char*>(got.bytes),
                     static_cast<std::size_t>(got.length));
  EXPECT_EQ(result, sjis(c.text));
  std::string field = screen.row_text(field_row);
  // The row text can end before the field when nothing is left in it, and substr throws if its
  // start lies beyond the end.
  field = field.size() > field_column - 1 ? field.substr(field_column - 1) : "";
  EXPECT_EQ(field, sjis(c.field));
  // Holds for a cancelled line as well as an entered one: the cursor ends at the start of the next
  // row.
  EXPECT_EQ(screen.cursor_row(), field_row + 1);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(recording_console::keys_left(), 0);
  EXPECT_EQ(screen.unknown_controls(), 0);
}

const std::string a49(49, 'a');
// Leaves one column free: "表" needs two and is refused, yet the "b" after it still fits.
const std::string a48(48, 'a');

// Tab stops count from the field start, not the screen edge: a tab at the start gives 8 blanks,
// one after "abc" gives 5. After 48 characters a tab would need 8 columns with one left, so
// nothing is inserted. Left and right move by whole characters, so two lefts cross "表a".
INSTANTIATE_TEST_SUITE_P(
    Keys, LineEditor,
    ::testing::Values(
        editing_case{"Plain", typed("abc") + k_return, "abc", "abc"},
        editing_case{"ReturnAtOnce", {k_return}, "", ""},
        editing_case{"EscapeCancels", typed("abc") + k_escape + k_pause, "", ""},
        editing_case{"EscapeDDeletesUnderCursor",
                     typed("abc") + k_left + k_left + k_escape + typed("D") + k_return, "ac", "ac"},
        editing_case{"EscapeAndAnotherKeyAreIgnored",
                     typed("abc") + k_escape + typed("x") + k_return, "abc", "abc"},
        editing_case{"InsertBeforeDoubleByte",
                     typed("表a") + k_left + k_left + typed("x") + k_return, "x表a", "x表a"},
        editing_case{"BackspaceOverDoubleByte", typed("a表") + k_backspace + k_return, "a", "a"},
        editing_case{"BackspaceInTheMiddle", typed("abc") + k_left + k_backspace + k_return, "ac",
                     "ac"},
        editing_case{"BackspaceAtStartDoesNothing", typed("ab") + k_home + k_backspace + k_return,
                     "ab", "ab"},
        editing_case{"DeleteDoubleByteClosesTheGap",
                     typed("表ab") + k_home + k_escape + typed("D") + k_return, "ab", "ab"},
        editing_case{"DeleteAtEndDoesNothing", typed("ab") + k_escape + typed("D") + k_return, "ab",
                     "ab"},
        editing_case{"FullFieldRefusesMore", typed(a49 + "b") + k_return, a49, a49},
        editing_case{"DoubleByteNeedsTwoColumns", typed(a48 + "表b") + k_return, a48 + "b",
                     a48 + "b"},
        editing_case{"TabAtStart", std::vector<key>{k_tab} + typed("x") + k_return, "        x",
                     "        x"},
        editing_case{"TabAfterThree", typed("abc") + k_tab + typed("x") + k_return, "abc     x",
                     "abc     x"},
        editing_case{"TabThatDoesNotFit", typed(a48) + k_tab + k_return, a48, a48},
        editing_case{"TabInTheMiddle", typed("ab") + k_home + k_tab + k_return, "        ab",
                     "        ab"},
        editing_case{"CtrlXErases", typed("abc") + k_erase + typed("d") + k_return, "d", "d"},
        editing_case{"HomeThenType", typed("abc") + k_home + typed("x") + k_return, "xabc", "xabc"},
        editing_case{"EndThenType", typed("abc") + k_home + k_end + typed("x") + k_return, "abcx",
                     "abcx"},
        editing_case{"RightStepsOverDoubleByte",
                     typed("表a") + k_home + k_right + typed("x") + k_return, "表xa", "表xa"},
        editing_case{"UpDownAndCtrlCDoNothing",
                     typed("ab") + key{0x0B} + key{0x0A} + key{0x03} + k_return, "ab", "ab"},
        editing_case{"InsertInTheMiddleShiftsTheRest", typed("ac") + k_left + typed("b") + k_return,
                     "abc", "abc"},
        editing_case{"LeftAtStartDoesNothing", typed("a") + k_left + k_left + typed("x") + k_return,
                     "xa", "xa"},
        editing_case{"HalfWidthKatakana", typed("ｶﾙｸ") + k_left + k_backspace + k_return, "ｶｸ",
                     "ｶｸ"}),
    [](const ::testing::TestParamInfo<editing_case>& info) { return info.param.name; });

TEST(LineEditorWidth, StopsAtTheScreenEdge) {
  pc98_screen screen;
  recording_console::install(&screen);
  // More keys than the 19 columns can take, so the limit of 79 passed below is not what stops the
  // input.
  for (int i = 0; i < 30; ++i) recording_console::add_key('z');
  recording_console::add_key(0x0D);
  move_cursor(5, 61);
  text got = read_line(79);
  EXPECT_EQ(got.length, 19);  // columns 61 to 79
  // The screen is a local variable, so the console must let go of it before the test returns.
  recording_console::uninstall();
}

// EXPECT_EXIT runs the block in a child process, so the console installed there needs no uninstall
// here. The expected text is matched against stderr, which is why the end is reported there.
TEST(LineEditorDeathTest, ZeroLengthStopsTheProgram) {
  EXPECT_EXIT(
      {
        recording_console::install();
        recording_console::report_end_on_stderr(true);
        read_line(0);
      },
      ::testing::ExitedWithCode(1), "recording console: end");
}

}  // namespace
