// The program's rules for Shift-JIS bytes, and the one UTF-8 encoder: which
// bytes pair, which pairs the console draws, and what 0xFD-0xFF (lead bytes
// of no character) do where keys come in and where text goes out.
#include "platform/cp932.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console_output.h"
#include "platform/key_input.h"

namespace {

struct byte_range {
  int first;
  int last;
  bool lead;        // is_lead_byte
  bool coded_lead;  // is_coded_lead_byte
  bool trail;       // is_trail_byte
};

// Every byte value, in ranges written out by hand.
const byte_range byte_ranges[] = {
    {0x00, 0x3F, false, false, false}, {0x40, 0x7E, false, false, true},
    {0x7F, 0x7F, false, false, false}, {0x80, 0x80, false, false, true},
    {0x81, 0x9F, true, true, true},    {0xA0, 0xDF, false, false, true},
    {0xE0, 0xFC, true, true, true},    {0xFD, 0xFF, true, false, false},
};

TEST(Cp932Bytes, EveryByteHasItsKind) {
  int covered = 0;
  for (const auto& r : byte_ranges) {
    for (int b = r.first; b <= r.last; ++b, ++covered) {
      const auto byte = static_cast<unsigned char>(b);
      EXPECT_EQ(cp932::is_lead_byte(byte), r.lead) << std::hex << b;
      EXPECT_EQ(cp932::is_coded_lead_byte(byte), r.coded_lead) << std::hex << b;
      EXPECT_EQ(cp932::is_trail_byte(byte), r.trail) << std::hex << b;
    }
  }
  EXPECT_EQ(covered, 256);
}

// Characters are decoded only from pairs of a coded lead byte and a trail
// byte; the first and the last coded lead bytes have some.
TEST(Cp932Bytes, CharactersLieOnlyInCodedRows) {
  for (int b = 0; b < 256; ++b) {
    const auto lead = static_cast<unsigned char>(b);
    bool some = false;
    for (int t = 0; t < 256; ++t) {
      const auto trail = static_cast<unsigned char>(t);
      if (cp932::decode_double(lead, trail) == 0) continue;
      some = true;
      EXPECT_TRUE(cp932::is_coded_lead_byte(lead) && cp932::is_trail_byte(trail))
          << std::hex << b << " " << t;
    }
    if (b == 0x81 || b == cp932::last_coded_lead_byte) {
      EXPECT_TRUE(some) << std::hex << b;
    }
  }
}

struct utf8_case {
  std::uint32_t code_point;
  std::string bytes;
};

const utf8_case utf8_cases[] = {
    {0x00, std::string(1, '\0')},
    {0x7F, "\x7f"},
    {0x80, "\xc2\x80"},
    {0x7FF, "\xdf\xbf"},
    {0x800, "\xe0\xa0\x80"},
    {0x3042, "\xe3\x81\x82"},
    {0xFFFF, "\xef\xbf\xbf"},
    {0x10000, "\xf0\x90\x80\x80"},
    {0x10FFFF, "\xf4\x8f\xbf\xbf"},
};

TEST(Cp932Utf8, EncodesEachLengthAndReadsItBack) {
  for (const auto& c : utf8_cases) {
    unsigned char out[4] = {};
    const int n = cp932::utf8_put(c.code_point, out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n)), c.bytes)
        << std::hex << c.code_point;
    std::uint32_t back = 0;
    EXPECT_EQ(cp932::utf8_get(out, n, &back), n);
    EXPECT_EQ(back, c.code_point);
  }
}

TEST(Cp932Utf8, EncodesAtCompileTime) {
  constexpr auto three = [] {
    unsigned char out[4] = {};
    return cp932::utf8_put(0x3042, out) * 1000 + out[0];
  }();
  static_assert(three == 3 * 1000 + 0xE3);
  SUCCEED();
}

// 0xFD-0xFF lead a pair wherever bytes are paired: a Shift-JIS terminal's
// key of such a pair is one key, never a lone lead byte.
TEST(Cp932UncodedLeads, PairAsOneKeyFromAShiftJisTerminal) {
  for (int lead = 0xFD; lead <= 0xFF; ++lead) {
    key_input_reset(true);
    const unsigned char bytes[] = {static_cast<unsigned char>(lead), 'A', 'b'};
    key_input_feed(bytes, 3);
    key_event k;
    ASSERT_TRUE(key_input_take(&k));
    EXPECT_EQ(k.code, lead * 256 + 'A');
    ASSERT_TRUE(key_input_take(&k));
    EXPECT_EQ(k.code, 'b');
    EXPECT_FALSE(key_input_take(&k));
  }
}

// The console has nothing to draw for them: each is one column of no
// character, and the byte after it is drawn as itself.
TEST(Cp932UncodedLeads, ShowAsOneColumnOfNoCharacterOnTheConsole) {
  for (bool pass : {false, true}) {
    for (int lead = 0xFD; lead <= 0xFF; ++lead) {
      console_output_reset(pass, 25);
      std::string out;
      unsigned char buffer[console_output_max];
      for (unsigned char b : {static_cast<unsigned char>(lead), static_cast<unsigned char>('A')}) {
        const int n = console_output_byte(b, 0, buffer);
        out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
      }
      const int n = console_output_finish(buffer);
      out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
      EXPECT_EQ(out, "?A") << std::hex << lead << (pass ? " pass-through" : " UTF-8");
      EXPECT_EQ(console_output_column(), 3);
    }
  }
}

TEST(Cp932UncodedLeads, HaveNoUtf8Form) {
  for (int lead = 0xFD; lead <= 0xFF; ++lead) {
    const unsigned char pair[] = {static_cast<unsigned char>(lead), 0x40};
    char out[16];
    EXPECT_FALSE(cp932::to_utf8(pair, 2, out, sizeof out)) << std::hex << lead;
  }
}

}  // namespace
