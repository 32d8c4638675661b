// The text services: the short copy at every count a value can have, and
// the cut of a value to whole characters.
#include "services/text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// Each count from 0 to a value's 80 bytes, at every alignment of a word:
// the bytes copied are the source's, in order, and nothing around them is
// touched.
TEST(CopyShort, CopiesExactlyTheCountAtEveryLength) {
  std::array<unsigned char, text_capacity + 16> source{};
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(i + 1);
  for (int offset = 0; offset < 8; ++offset) {
    for (int length = 0; length <= text_capacity; ++length) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << ", length " << length);
      std::array<unsigned char, text_capacity + 32> out;
      out.fill(0xEE);
      copy_short(out.data() + 8 + offset, source.data() + offset, length);
      const auto at = static_cast<std::size_t>(offset);
      const auto count = static_cast<std::size_t>(length);
      for (std::size_t i = 0; i < 8 + at; ++i) ASSERT_EQ(out[i], 0xEE) << "before, at " << i;
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(out[8 + at + i], source[at + i]) << i;
      for (std::size_t i = 8 + at + count; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0xEE) << "after, at " << i;
    }
  }
}

struct cut_case {
  const char* name;
  std::string bytes;
  int whole;  // the length cut to whole characters
};

// A value cut to its 80 bytes keeps whole characters by the lead-byte rule,
// 0xFD-0xFF too: their pairs are one character like any other.
const cut_case cut_cases[] = {
    {"single bytes", std::string(80, 'a'), 80},
    {"a pair at the end", std::string(78, 'a') + "\x82\xa0", 80},
    {"a lead byte cut off", std::string(79, 'a') + "\x82", 79},
    {"the last coded lead cut off", std::string(79, 'a') + "\xfc", 79},
    {"an uncoded lead cut off", std::string(79, 'a') + "\xfd", 79},
    {"an uncoded pair at the end", std::string(78, 'a') + "\xff\x40", 80},
    {"half-width katakana", std::string(79, 'a') + "\xa0", 80},
    {"a pair takes the byte after it", "\xfe" + std::string(79, 'a'), 80},
    {"characters counted from the first byte", "a" + std::string(79, '\x81'), 79},
};

TEST(WholeCharacters, CutsOnlyALeadByteWithoutItsTrail) {
  for (const auto& c : cut_cases) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
    EXPECT_EQ(whole_characters_length(bytes, static_cast<int>(c.bytes.size())), c.whole) << c.name;
  }
}

}  // namespace
