// The value conversions of the CSV side's UTF-8 switch: a Shift-JIS value
// into UTF-8 (each byte of no character one U+FFFD, the byte after it read
// on its own), and a UTF-8 value back into Shift-JIS, or none.
#include "csv/csv_format.h"

#include <gtest/gtest.h>

#include <string>

#include "support/texts.h"

namespace {

const std::string replacement = "\xef\xbf\xbd";  // U+FFFD in UTF-8

std::string utf8_of(const std::string& shift_jis) {
  unsigned char out[utf8_value_capacity + 1];
  out[utf8_value_capacity] = 0x5A;  // a byte past the room must stay
  const int length = value_to_utf8(as_text(shift_jis), out);
  EXPECT_EQ(out[utf8_value_capacity], 0x5A) << "written past the room";
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
}

struct to_utf8_case {
  const char* label;
  std::string shift_jis;
  std::string utf8;
  bool bytes_of_no_character;
};

void PrintTo(const to_utf8_case& c, std::ostream* os) { *os << c.label; }

const to_utf8_case to_utf8_cases[] = {
    {"Ascii", "a,\"b\"\t1", "a,\"b\"\t1", false},
    {"Nothing", "", "", false},
    {"ANulByte", std::string("a\0b", 3), std::string("a\0b", 3), false},
    {"DoubleByteCharacters", "\x83\x74\x83\x40\x83\x43\x83\x8b", "ファイル", false},
    {"HalfWidthKatakana", "\xb6\xd9\xb8", "ｶﾙｸ", false},
    {"ALeadByteAtTheEnd", "a\x83", "a" + replacement, true},
    // The byte after a lead byte that makes no character is read on its own.
    {"ALeadByteBeforeAnAsciiByte", "\x83 b", replacement + " b", true},
    // A pair that codes nothing: the second byte may begin a character.
    {"APairThatCodesNothing", "\x85\x83\x74", replacement + "フ", true},
    {"BytesOfNoCharacter", "\x80\xa0\xfd\xfe\xff",
     replacement + replacement + replacement + replacement + replacement, true},
    {"ACutCharacterAfterWholeOnes", "\x95\x5c\x83", "表" + replacement, true},
};

class CsvFormatToUtf8 : public ::testing::TestWithParam<to_utf8_case> {};

TEST_P(CsvFormatToUtf8, GivesEachCharacterOrAReplacement) {
  const to_utf8_case& c = GetParam();
  EXPECT_EQ(utf8_of(c.shift_jis), c.utf8);
  EXPECT_EQ(value_has_bytes_of_no_character(as_text(c.shift_jis)), c.bytes_of_no_character);
}

INSTANTIATE_TEST_SUITE_P(Values, CsvFormatToUtf8, ::testing::ValuesIn(to_utf8_cases),
                         [](const auto& info) { return std::string(info.param.label); });

// Every Shift-JIS byte takes at most 3 bytes of UTF-8: the longest value
// fits the room.
TEST(CsvFormat, TheLongestValueFitsTheRoom) {
  EXPECT_EQ(utf8_of(std::string(text_capacity, '\xb1')), repeat("ｱ", text_capacity));
  EXPECT_EQ(utf8_of(std::string(text_capacity, '\xff')), repeat(replacement, text_capacity));
}

TEST(CsvFormat, Utf8BackIntoShiftJisOrNone) {
  struct from_utf8_case {
    const char* label;
    std::string utf8;
    int length;  // -1: no Shift-JIS form
    std::string shift_jis;
  };
  const from_utf8_case cases[] = {
      {"ascii", "a,b", 3, "a,b"},
      {"double-byte characters", "ファイル", 8, "\x83\x74\x83\x40\x83\x43\x83\x8b"},
      {"half-width katakana", "ｶﾙｸ", 3, "\xb6\xd9\xb8"},
      {"nothing", "", 0, ""},
      {"a character with no Shift-JIS form", "caf\xc3\xa9", -1, ""},
      {"bytes that are no UTF-8", "a\xff", -1, ""},
      {"a character cut short", "a\xe3\x83", -1, ""},
  };
  for (const from_utf8_case& c : cases) {
    unsigned char out[32] = {};
    const int length = value_from_utf8(reinterpret_cast<const unsigned char*>(c.utf8.data()),
                                       static_cast<int>(c.utf8.size()), out);
    EXPECT_EQ(length, c.length) << c.label;
    if (length >= 0) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length)),
                c.shift_jis)
          << c.label;
    }
  }
}

// What value_to_utf8 gives without a replacement comes back byte for byte.
TEST(CsvFormat, ARoundTripKeepsEveryValueOfCharacters) {
  for (const std::string& value :
       {std::string("plain"), std::string("\x94\x84\x8f\xe3 \xb6\xd9\xb8"), std::string(80, 'x'),
        std::string("\x81\x40\x9f\xfc\xe0\x40")}) {
    ASSERT_FALSE(value_has_bytes_of_no_character(as_text(value)));
    const std::string utf8 = utf8_of(value);
    unsigned char back[utf8_value_capacity] = {};
    const int length = value_from_utf8(reinterpret_cast<const unsigned char*>(utf8.data()),
                                       static_cast<int>(utf8.size()), back);
    ASSERT_GE(length, 0) << utf8;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back), static_cast<std::size_t>(length)),
              value);
  }
}

}  // namespace
