// Which characters of a host text a terminal of the locale is given as
// they are.
#include "platform/host_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds next_host_character the byte strings of a table and compares the kind, length and code
// point it gives with those of the row. The shift_jis flag of a row chooses how its bytes are
// read, as Shift-JIS or as UTF-8. Only the first character is asked for, so bytes after it matter
// just as far as they change how the first is told. Each row runs as a test of its own, named by
// its label.
struct character_case {
  const char* label;
  std::string bytes;
  bool shift_jis;
  host_character_kind kind;
  int length;
  std::uint32_t code_point;
};

constexpr auto plain = host_character_kind::plain;
constexpr auto control = host_character_kind::control;
constexpr auto none = host_character_kind::no_character;

// Rows of kind none expect length 1 and U+FFFD, even where more bytes follow, so a caller steps
// over one byte and reads the next afresh. With 81 1B only the 81 is given up, and the 1B can
// still be told as a control character.
const character_case character_cases[] = {
    {"AsciiLetter", "A", true, plain, 1, 'A'},
    {"Escape", "\x1b[", true, control, 1, 0x1B},
    {"Delete", "\x7f", false, control, 1, 0x7F},
    {"DoubleByte", "\x95\x5c", true, plain, 2, 0x8868},
    {"HalfWidthKatakana", "\xb1", true, plain, 1, 0xFF71},
    {"LoneLeadAtTheEnd", "\x9b", true, none, 1, 0xFFFD},
    {"LeadBeforeAnEscape", "\x81\x1b", true, none, 1, 0xFFFD},
    {"LeadBeforeAColon", "\xe0:", true, none, 1, 0xFFFD},
    {"PairThatCodesNothing", "\x85\x40", true, none, 1, 0xFFFD},
    {"LeadOfNoRow", "\xfd\x40", true, none, 1, 0xFFFD},
    {"ByteA0", "\xa0", true, none, 1, 0xFFFD},
    {"Byte80", "\x80", true, none, 1, 0xFFFD},
    {"Utf8ThreeBytes", "\xe8\xa1\xa8", false, plain, 3, 0x8868},
    {"Utf8C1Control", "\xc2\x9b", false, control, 2, 0x9B},
    {"Utf8NoBreakSpace", "\xc2\xa0", false, plain, 2, 0xA0},
    {"Utf8CutShort", "\xe8\xa1", false, none, 1, 0xFFFD},
    {"Utf8StrayByte", "\x9b", false, none, 1, 0xFFFD},
    {"Utf8Overlong", "\xc0\xaf", false, none, 1, 0xFFFD},
};

class HostText : public testing::TestWithParam<character_case> {};

TEST_P(HostText, TellsEachCharacterByItsLocale) {
  const character_case& c = GetParam();
  const host_character got =
      next_host_character(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                          static_cast<int>(c.bytes.size()), c.shift_jis);
  EXPECT_EQ(got.kind, c.kind);
  EXPECT_EQ(got.length, c.length);
  EXPECT_EQ(got.code_point, c.code_point);
}

INSTANTIATE_TEST_SUITE_P(Table, HostText, testing::ValuesIn(character_cases),
                         [](const testing::TestParamInfo<character_case>& info) {
                           // Test names must be unique and made of letters, digits or underscores,
                           // so labels must be too.
                           return std::string(info.param.label);
                         });

}  // namespace
