// Host terminal input bytes as PC-9801 key codes.
#include "platform/key_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds one decoded key as the test compares it. Both flags default to false, so {0x0B} in the
// table also demands that neither flag is set.
struct key {
  int code;
  bool bs = false;
  bool ctrl = false;
  bool operator==(const key&) const = default;
};

std::ostream& operator<<(std::ostream& os, const key& k) {
  os << std::hex << "0x" << k.code << (k.bs ? " bs" : "") << (k.ctrl ? " ctrl" : "");
  return os;
}

constexpr int esc = 0x1B;
// Shares code 0x08 with cursor left, as in LeftIsBsWithoutTheBsKey; only the bs flag tells the two
// apart, so it has to take part in the comparison.
const key bs_key{0x08, true};
const key home{0x1D, false, true};
// Cursor right has the code 0x0C too; the ctrl flag is the only difference.
const key end_key{0x0C, false, true};

// One run of the decoder: the pieces are fed in order, and expected lists the keys of all of them
// together, not piece by piece.
struct key_case {
  const char* name;
  bool pass_through;
  std::vector<std::string> pieces;  // arrive one after the other
  // When true, input must also still be pending after the last piece; when false, everything must
  // have been decoded without a time-out.
  bool time_out;                    // no further byte comes in time
  std::vector<key> expected;
};

const key_case cases[] = {
    {"Up", false, {"\x1b[A", "\x1bOA"}, false, {{0x0B}, {0x0B}}},
    {"Down", false, {"\x1b[B", "\x1bOB"}, false, {{0x0A}, {0x0A}}},
    {"Right", false, {"\x1b[C", "\x1bOC"}, false, {{0x0C}, {0x0C}}},
    {"LeftIsBsWithoutTheBsKey", false, {"\x1b[D", "\x1bOD"}, false, {{0x08}, {0x08}}},
    {"ShiftLeftIsPlainLeft", false, {"\x1b[1;2D"}, false, {{0x08}}},
    {"Backspace", false, {"\x7f", "\x08"}, false, {bs_key, bs_key}},
    {"DeleteIsEscAndD", false, {"\x1b[3~"}, false, {{esc}, {'D'}}},
    {"Home", false, {"\x1b[H", "\x1b[1~", "\x1b[7~", "\x1bOH"}, false, {home, home, home, home}},
    {"End",
     false,
     {"\x1b[F", "\x1b[4~", "\x1b[8~", "\x1bOF"},
     false,
     {end_key, end_key, end_key, end_key}},
    {"CtrlLeftAndRight",
     false,
     {"\x1b[1;5D", "\x1b[1;5C", "\x1bOd", "\x1bOc"},
     false,
     {home, end_key, home, end_key}},
    {"Enter", false, {"\r"}, false, {{0x0D}}},
    {"ControlKeysPass",
     false,
     {"\x03\x09\x18\x1a\x0a"},
     false,
     {{0x03}, {0x09}, {0x18}, {0x1A}, {0x0A}}},
    {"NulIsNoKey", false, {std::string("\0a", 2)}, false, {{'a'}}},
    {"LoneEscAfterTheTimeOut", false, {"\x1b"}, true, {{esc}}},
    {"EscAndAKeyAreTwoKeys", false, {"\x1bx"}, false, {{esc}, {'x'}}},
    {"EscEsc", false, {"\x1b\x1b"}, true, {{esc}, {esc}}},
    {"SequenceSplitAfterEsc", false, {"\x1b", "[A"}, false, {{0x0B}}},
    {"SequenceSplitInTheParameters", false, {"\x1b[1;", "5D"}, false, {home}},
    {"DeleteSplit", false, {"\x1b[3", "~"}, false, {{esc}, {'D'}}},
    {"UnfinishedSequenceIsDroppedAtTheTimeOut", false, {"\x1b[1;"}, true, {}},
    {"UnknownSequenceIsNoKey",
     false,
     {"\x1b[99~a", "\x1b[Z", "\x1b[<0;3;4Mb", "\x1b[15~"},
     false,
     {{'a'}, {'b'}}},
    {"AsciiText", false, {"aZ~ "}, false, {{'a'}, {'Z'}, {'~'}, {' '}}},
    {"Utf8Japanese", false, {"あ☆ｱ"}, false, {{0x82A0}, {0x8199}, {0xB1}}},
    {"Utf8SplitInTheMiddle", false, {"\xe3\x81", "\x82"}, false, {{0x82A0}}},
    {"NoShiftJisFormIsNoKey", false, {"😀é", "x"}, false, {{'x'}}},
    {"BrokenUtf8IsSkipped", false, {"\xff\xc3x"}, false, {{'x'}}},
    {"PassThroughDoubleByte", true, {"\x82\xa0\xb1"}, false, {{0x82A0}, {0xB1}}},
    {"PassThroughSplitPair", true, {"\x82", "\xa0"}, false, {{0x82A0}}},
    {"PassThroughLoneLeadIsNoKey", true, {"\x82"}, true, {}},
    {"PassThroughCursorKeys", true, {"\x1b[A\x7f"}, false, {{0x0B}, bs_key}},
};

// A failing case is reported by its name.
void PrintTo(const key_case& c, std::ostream* os) { *os << c.name; }

class KeyInput : public ::testing::TestWithParam<key_case> {};

TEST_P(KeyInput, Decodes) {
  const auto& c = GetParam();
  // The decoder is reached through free functions, so bytes left by an earlier case could leak
  // into this one without the reset, which also selects the mode.
  key_input_reset(c.pass_through);
  std::vector<key> got;
  auto take_all = [&] {
    key_event k;
    while (key_input_take(&k)) got.push_back({k.code, k.bs_held, k.ctrl_held});
  };
  // Keys are taken after every piece, so a decision made too early shows. For "\x1b" then "[A" the
  // first round must give nothing and the second 0x0B; an early Esc would land in the list as an
  // extra key.
  for (const auto& p : c.pieces) {
    // The length comes from size(), not from a terminating zero, so the NUL in NulIsNoKey really
    // reaches the decoder.
    key_input_feed(reinterpret_cast<const unsigned char*>(p.data()), static_cast<int>(p.size()));
    take_all();
  }
  if (c.time_out) {
    EXPECT_TRUE(key_input_incomplete());
    key_input_time_out();
    take_all();
  }
  EXPECT_EQ(got, c.expected);
  // Holds after a time-out as well: the lone lead byte 0x82 gives no key and must not stay behind
  // to pair with a later byte.
  EXPECT_FALSE(key_input_incomplete());
}

// The case name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Bytes, KeyInput, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyInputWaiting, TheDSecondOfDeleteIsThereWhenEscIsTaken) {
  key_input_reset(false);
  key_input_feed(reinterpret_cast<const unsigned char*>("\x1b[3~"), 4);
  key_event k;
  ASSERT_TRUE(key_input_take(&k));
  EXPECT_EQ(k.code, esc);
  // The D is already decoded here, so a caller need not wait for more bytes to get it.
  EXPECT_FALSE(key_input_incomplete());
  ASSERT_TRUE(key_input_take(&k));
  EXPECT_EQ(k.code, 'D');
}

TEST(KeyInputWaiting, AStartedSequenceWaitsForItsRest) {
  key_input_reset(false);
  key_input_feed(reinterpret_cast<const unsigned char*>("a\x1b["), 3);
  key_event k;
  ASSERT_TRUE(key_input_take(&k));
  EXPECT_EQ(k.code, 'a');
  // No key and incomplete input go together here: "\x1b[" is held back, neither given out as Esc
  // and '[' nor dropped.
  EXPECT_FALSE(key_input_take(&k));
  EXPECT_TRUE(key_input_incomplete());
}

TEST(KeyInputWaiting, FullBufferTakesNoMore) {
  key_input_reset(false);
  // Ten bytes more than fit. The surplus is discarded, so exactly key_input_capacity keys come
  // out, and taking them frees the whole room again.
  std::string many(key_input_capacity + 10, 'x');
  key_input_feed(reinterpret_cast<const unsigned char*>(many.data()),
                 static_cast<int>(many.size()));
  EXPECT_EQ(key_input_room(), 0);
  int count = 0;
  key_event k;
  while (key_input_take(&k)) ++count;
  EXPECT_EQ(count, key_input_capacity);
  EXPECT_EQ(key_input_room(), key_input_capacity);
}

}  // namespace
