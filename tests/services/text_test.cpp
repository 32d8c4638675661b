// The text services' short copy: every count a value can have.
#include "services/text.h"

#include <gtest/gtest.h>

#include <array>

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
      for (int i = 0; i < 8 + offset; ++i) ASSERT_EQ(out[i], 0xEE) << "before, at " << i;
      for (int i = 0; i < length; ++i) ASSERT_EQ(out[8 + offset + i], source[offset + i]) << i;
      for (std::size_t i = 8 + offset + length; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0xEE) << "after, at " << i;
    }
  }
}

}  // namespace
