// The PC-9801 console stream as the host terminal gets it.
#include "platform/console_output.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/pc98_screen.h"

namespace {

// Drives the console translator with streams of pieces, each marked as text or as control output,
// and compares the bytes it emits and the cursor it tracks with what is expected. translate feeds
// single bytes and translate_runs hands text over in runs; both must give the result in the table
// of cases. The translator keeps one state between calls, so a stream starts with a reset and ends
// with a finish call where its last bytes matter. The closing tests use random streams to compare
// the translator with the screen emulator, and runs with single bytes.
struct piece {
  std::string bytes;
  // Nonzero for control output, whose escape sequences are acted on; 0 for text, where the same
  // bytes are shown as symbols such as ␛ or as a placeholder.
  int trusted;
};

// Leaves the translator's state as the stream left it, so a caller can still ask for the cursor
// afterwards.
std::string translate(bool pass_through, const std::vector<piece>& stream, int rows = 25) {
  console_output_reset(pass_through, rows);
  std::string out;
  unsigned char buffer[console_output_max];
  for (const auto& p : stream)
    for (char c : p.bytes) {
      // A call may give no bytes at all: a lead byte waits for its trail, and both come out as one
      // character on the second call.
      int n = console_output_byte(static_cast<unsigned char>(c), p.trusted, buffer);
      EXPECT_LE(n, console_output_max);
      out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    }
  // Flushes a lead byte still waiting for its trail: "x\x82" gives "x" in the loop and "?" here.
  int n = console_output_finish(buffer);
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  return out;
}

// The same, text pieces a run at a time, into `room` bytes at a time.
std::string translate_runs(bool pass_through, const std::vector<piece>& stream, int room,
                           int rows = 25) {
  console_output_reset(pass_through, rows);
  std::string out;
  std::vector<unsigned char> buffer(static_cast<std::size_t>(room));
  for (const auto& p : stream) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(p.bytes.data());
    const int count = static_cast<int>(p.bytes.size());
    for (int i = 0; i < count;) {
      int taken = 0;
      int n = 0;
      if (p.trusted) {
        // Control output has no run form here and goes byte by byte into the same buffer, so room
        // must be at least console_output_max.
        n = console_output_byte(bytes[i], 1, buffer.data());
        taken = 1;
      } else {
        n = console_output_text(bytes + i, count - i, buffer.data(), room, &taken);
        EXPECT_GE(taken, 1);
        // EXPECT_GE does not stop the test, and with nothing taken i would stay put and the loop
        // would not end.
        if (taken < 1) return out;
      }
      EXPECT_LE(n, room);
      out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
      i += taken;
    }
  }
  unsigned char last[console_output_max];
  int n = console_output_finish(last);
  out.append(reinterpret_cast<const char*>(last), static_cast<std::size_t>(n));
  return out;
}

piece text(const std::string& s) { return {s, 0}; }
piece ctl(const std::string& s) { return {s, 1}; }

// Fills a row exactly, leaving the cursor past column 80 with the wrap still to come; s79 leaves
// one free column, too few for a double-width character.
const std::string s80(80, 'a');
const std::string s79(79, 'a');

struct output_case {
  // Also becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  bool pass_through;
  std::vector<piece> stream;
  std::string expected;
};

// Shift-JIS bytes used below: "おわり" 82A8 82ED 82E8, "☆" 8199, "ア" 8341,
// half-width "ｱ" B1.
const std::string owari = "\x82\xa8\x82\xed\x82\xe8";
const std::string star = "\x81\x99";

// The strings above must stay defined before this table, which copies them during start-up. In
// "ab☆c" the star belongs at column 3: two blanks clear columns 3 and 4, the cursor goes back to
// 3, the star is drawn, and the cursor is set to 5 whatever width the host gave it. The
// control-byte case passes its length, 9, because it contains a NUL. Literals such as "\x1b" "c"
// are split because a hex escape would swallow the following hex digit.
const output_case cases[] = {
    {"AsciiText", false, {text("abc 123")}, "abc 123"},
    {"ShiftJisTextBecomesUtf8", false, {text(owari)}, "おわり"},
    {"HalfWidthKatakana", false, {text("\xb1")}, "ｱ"},
    {"CharacterSplitOverTwoWrites", false, {text("\x82"), text("\xa8")}, "お"},
    // Ambiguous width: blank two columns, draw, set the column after them.
    {"AmbiguousWidthCoversTwoColumns", false, {text("ab" + star + "c")}, "ab  \x1b[3G☆\x1b[5Gc"},
    {"ControlBytesInTextAreShownNotObeyed",
     false,
     {text(std::string("a\r\n\x07\x08\x0c\x00\x7f"
                       "b",
                       9))},
     std::string("a␍␊␇␈␌␀␡b")},
    {"WindowTitleSequenceInText", false, {text("\x1b]0;owned\x07")}, "␛]0;owned␇"},
    {"ClipboardSequenceInText", false, {text("\x1b]52;c;SGVsbG8=\x07")}, "␛]52;c;SGVsbG8=␇"},
    {"CursorRequestAndClearInText", false, {text("\x1b[6n\x1b[2J")}, "␛[6n␛[2J"},
    {"InvalidBytesArePlaceholders", false, {text("\x80\xa0\xfd\xfe\xff")}, "?????"},
    {"LoneLeadBeforeNonTrail", false, {text("\x82,")}, "?,"},
    {"LoneLeadBeforeControlOutput", false, {text("\x82"), ctl("\r\n")}, "?\r\n"},
    {"LoneLeadAtTheEnd", false, {text("x\x82")}, "x?"},
    {"UnassignedPairIsTwoPlaceholders", false, {text("\x85\x40")}, "??"},
    {"UnassignedPairAtColumn80Wraps", false, {text(s79 + "\x85\x40")}, s79 + "\r\n??"},
    {"CursorPosition", false, {ctl("\x1b[17;3H")}, "\x1b[17;3H"},
    {"CursorPositionColumnZeroIsOne", false, {ctl("\x1b[17;0H")}, "\x1b[17;1H"},
    {"ClearScreenAlsoHomes", false, {ctl("\x1b[2J")}, "\x1b[2J\x1b[H"},
    {"ColoursAndReset", false, {ctl("\x1b[33m"), text("x"), ctl("\x1b[0m")}, "\x1b[33mx\x1b[0m"},
    {"CursorHiddenAndVisible", false, {ctl("\x1b[>5h\x1b[>5l")}, "\x1b[?25l\x1b[?25h"},
    {"CursorReportRequest", false, {ctl("\x1b[6n")}, "\x1b[6n"},
    {"CursorSteps", false, {text("abc"), ctl("\x08\x08\x0c")}, "abc\b\b\x1b[C"},
    {"CrLfBel", false, {ctl("\r\n\x07")}, "\r\n\x07"},
    {"OtherControlOutputIsDropped",
     false,
     {ctl("\x1b]0;t\x07"), ctl("\x1b[?1049h"),
      ctl("\x1b"
          "c"),
      ctl("\x1b[5n"), ctl("\x0e\x09"), ctl("\x1b[38;5;1m"), ctl("plain")},
     "\x07"},
    {"UnfinishedControlSequenceIsDropped", false, {ctl("\x1b[1"), text("x")}, "x"},
    {"WrapsBeforeACharacterPastColumn80", false, {text(s80 + "b")}, s80 + "\r\nb"},
    {"DoubleByteCharacterAtColumn80Wraps", false, {text(s79 + "\x82\xa8")}, s79 + "\r\nお"},
    {"AmbiguousCharacterAtColumns79And80",
     false,
     {text(std::string(78, 'a') + star)},
     std::string(78, 'a') + "  \x1b[79G☆\x1b[81G"},
    {"StepLeftAfterColumn80", false, {text(s80), ctl("\x08")}, s80 + "\x1b[80G"},
    {"PassThroughKeepsShiftJis", true, {text(owari + star + "\xb1")}, owari + star + "\xb1"},
    {"PassThroughControlAndInvalidBytes", true, {text("\x1b[2J\x07\x80\xfd")}, "?[2J???"},
    {"PassThroughTranslatesControlOutput", true, {ctl("\x1b[>5h\x1b[9;3H")}, "\x1b[?25l\x1b[9;3H"},
};

// A failing case is reported by its name.
void PrintTo(const output_case& c, std::ostream* os) { *os << c.name; }

class ConsoleOutput : public ::testing::TestWithParam<output_case> {};

TEST_P(ConsoleOutput, Translates) {
  const auto& c = GetParam();
  EXPECT_EQ(translate(c.pass_through, c.stream), c.expected);
}

// Text a run at a time gives the same bytes, in the least room and in much.
TEST_P(ConsoleOutput, TranslatesTextRunsAlike) {
  const auto& c = GetParam();
  EXPECT_EQ(translate_runs(c.pass_through, c.stream, console_output_max), c.expected);
  EXPECT_EQ(translate_runs(c.pass_through, c.stream, 4096), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Streams, ConsoleOutput, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConsoleOutputCursor, FollowsTextAndControlOutput) {
  struct step {
    piece p;
    int row;
    int column;
  };
  // The steps run on from one another, so their order counts. From column 3 a blank, a two-column
  // star and two blanks lead to 3+1+2+2 = 8. The lead byte moves nothing, its trail completes a
  // two-column character and gives 10, two steps left give 8 and one right gives 9. Column 81
  // after "x" means that the row is full and the wrap is pending.
  const step steps[] = {
      {ctl("\x1b[9;3H"), 9, 3},     {text(" " + star + "  "), 9, 8},  // one byte, one column
      {text("\x82"), 9, 8},  // a lead byte waits for its trail
      {text("\xa8"), 9, 10},        {ctl("\x08\x08"), 9, 8},
      {ctl("\x0c"), 9, 9},          {ctl("\r"), 9, 1},
      {ctl("\n"), 10, 1},           {ctl("\x1b[25;1H\n"), 25, 1},  // the bottom row scrolls
      {ctl("\x1b[30;99H"), 25, 80},                                // clamped to the screen
      {text("x"), 25, 81},          {ctl("\x1b[2J"), 1, 1},
  };
  console_output_reset(false, 25);
  unsigned char buffer[console_output_max];
  for (const auto& s : steps) {
    for (char c : s.p.bytes)
      console_output_byte(static_cast<unsigned char>(c), s.p.trusted, buffer);
    EXPECT_EQ(console_output_row(), s.row) << "after " << s.p.bytes;
    EXPECT_EQ(console_output_column(), s.column) << "after " << s.p.bytes;
  }
}

TEST(ConsoleOutputCursor, LineFeedScrollsAtTheHostsBottomRow) {
  // With 24 rows the request for row 30 is clamped to 24, in the emitted sequence too, and the
  // line feed then leaves the row at 24.
  EXPECT_EQ(translate(false, {ctl("\x1b[30;1H\n")}, 24), "\x1b[24;1H\n");
  EXPECT_EQ(console_output_row(), 24);
}

TEST(ConsoleOutputCursor, KnowsWhetherTheCursorIsHidden) {
  console_output_reset(false, 25);
  unsigned char buffer[console_output_max];
  for (char c : std::string("\x1b[>5h"))
    console_output_byte(static_cast<unsigned char>(c), 1, buffer);
  EXPECT_TRUE(console_output_cursor_hidden());
  // The same sequence sent as text, which must leave the state alone.
  for (char c : std::string("\x1b[>5h"))
    console_output_byte(static_cast<unsigned char>(c), 0, buffer);
  EXPECT_TRUE(console_output_cursor_hidden()) << "text never changes the cursor";
  for (char c : std::string("\x1b[>5l"))
    console_output_byte(static_cast<unsigned char>(c), 1, buffer);
  EXPECT_FALSE(console_output_cursor_hidden());
}

// The screen emulator that the tests of the line editor use must put the
// cursor where the host terminal has it, for any stream.
TEST(ConsoleOutputCursor, TheTestScreenAgreesWithTheDeviceOnAnyStream) {
  // The fixed seed repeats the same stream in each run, so a reported piece number can be found
  // again.
  std::mt19937 random(12345);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // "\x1b[1" is left unfinished on purpose: the next piece then meets both parsers in the middle
  // of a sequence.
  const std::string controls[] = {"\x1b[2J",  "\x1b[33m", "\x1b[0m", "\r",
                                  "\n",       "\x08",     "\x0c",    "\x07",
                                  "\x1b[>5h", "\x1b[>5l", "\x1b[1",  "\x1b[6n"};
  // Both sides need the same number of rows, or they would clamp and scroll at different places.
  console_output_reset(false, pc98_screen::rows);
  pc98_screen screen;
  unsigned char buffer[console_output_max];
  for (int i = 0; i < 5000; ++i) {
    piece p;
    switch (pick(4)) {
      case 0:
        // Rows 0 to 29 and columns 0 to 99 include zero and columns beyond 80, so clamping is
        // compared as well.
        p = ctl("\x1b[" + std::to_string(pick(30)) + ";" + std::to_string(pick(100)) + "H");
        break;
      case 1:
        p = ctl(controls[pick(std::size(controls))]);
        break;
      default: {
        std::string t;
        // One to six bytes of any value, so lone lead bytes, controls and invalid bytes turn up in
        // text.
        for (int n = pick(6) + 1; n > 0; --n) t += static_cast<char>(pick(256));
        p = text(t);
        break;
      }
    }
    for (char c : p.bytes) console_output_byte(static_cast<unsigned char>(c), p.trusted, buffer);
    screen.feed(p.bytes, p.trusted);
    // Stops at the first difference, since later pieces would start from cursors that already
    // disagree.
    ASSERT_EQ(screen.cursor_row(), console_output_row()) << "piece " << i;
    ASSERT_EQ(screen.cursor_column(), console_output_column()) << "piece " << i;
    ASSERT_EQ(!screen.cursor_visible(), console_output_cursor_hidden()) << "piece " << i;
  }
}

// Any stream: text a run at a time gives the bytes and the cursor of text
// byte by byte, on the screen and on a line device, either character set.
TEST(ConsoleOutputRuns, AgreeWithByteByByteOnAnyStream) {
  std::mt19937 random(4711);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Bytes that matter: kanji, a narrow-drawn character, a character with no
  // form, lone and trailing lead bytes, controls, katakana, plain ASCII.
  const std::string pieces[] = {"\x8a\xbf", "\x81\x99", "\x85\x40", "\x82", "\xa8", "\x1b[2J",
                                "\r\n",     "\xb1",     "\x7f\x80", "\xfd", "abc",  s79};
  // Two bits give the four combinations: 0 is UTF-8 on a screen, 1 pass-through on a screen, 2
  // UTF-8 on a line device, 3 pass-through on a line device.
  for (int mode = 0; mode < 4; ++mode) {
    const bool pass_through = mode & 1;
    const bool lines = mode & 2;
    std::vector<piece> stream;
    for (int i = 0; i < 3000; ++i) {
      std::string t;
      // Joined fragments form new pairs: "\x82" followed by "\xa8" is one character, and a lead
      // byte at the end of a piece waits for the next piece.
      for (int n = pick(8) + 1; n > 0; --n) t += pieces[pick(std::size(pieces))];
      // About one piece in five is control output. Column 70 puts the cursor close to the right
      // edge, so that text after it soon wraps.
      stream.push_back(pick(5) == 0 ? ctl(pick(2) ? "\r\n" : "\x1b[5;70H") : text(t));
    }
    SCOPED_TRACE(mode);
    auto reset = [&] {
      if (lines)
        console_output_reset_lines(pass_through);
      else
        console_output_reset(pass_through, 25);
    };
    // Byte by byte: the bytes and the cursor after each piece.
    struct after_piece {
      std::string bytes;
      int row;
      int column;
    };
    std::vector<after_piece> expected;
    // Must hold the largest room offered below, console_output_max + 199.
    unsigned char buffer[4096];
    reset();
    for (const auto& p : stream) {
      std::string out;
      for (char c : p.bytes) {
        int n = console_output_byte(static_cast<unsigned char>(c), p.trusted, buffer);
        out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
      }
      expected.push_back({out, console_output_row(), console_output_column()});
    }
    // Runs, into rooms of any size from the least on.
    reset();
    for (std::size_t k = 0; k < stream.size(); ++k) {
      const piece& p = stream[k];
      const auto* bytes = reinterpret_cast<const unsigned char*>(p.bytes.data());
      const int count = static_cast<int>(p.bytes.size());
      std::string out;
      for (int i = 0; i < count;) {
        int taken = 1;
        // The room changes from call to call, so runs are cut at varying places; the cuts must not
        // show in the output.
        int n = p.trusted ? console_output_byte(bytes[i], 1, buffer)
                          : console_output_text(bytes + i, count - i, buffer,
                                                console_output_max + pick(200), &taken);
        out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
        i += taken;
      }
      // Compared piece by piece, so a failure names the first piece that differs. A lead byte
      // still waiting shows in neither pass until a later piece settles it.
      ASSERT_EQ(out, expected[k].bytes) << "piece " << k;
      ASSERT_EQ(console_output_row(), expected[k].row) << "piece " << k;
      ASSERT_EQ(console_output_column(), expected[k].column) << "piece " << k;
    }
  }
}

}  // namespace
