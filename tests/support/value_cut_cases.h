// Values longer than 80 bytes and what they are cut to, for both readers:
// the cut keeps whole characters, counted from the value's first byte.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "support/worksheet_builder.h"

namespace value_cut {

struct cut_case {
  const char* name;
  std::string stored;  // the value as the file holds it
  std::string taken;   // the value the reader takes
  bool cut;            // whether the reader says it cut the value
};

// A failing case is reported by its name.
inline void PrintTo(const cut_case& c, std::ostream* os) { *os << c.name; }

inline std::vector<cut_case> cases() {
  const std::string kanji = worksheet_builder::sjis("漢");  // 8A BF
  // 亜 is 88 9F: its second byte lies in the lead-byte range.
  const std::string lead_range_trail = worksheet_builder::sjis("亜");
  auto a = [](int n) { return std::string(static_cast<std::size_t>(n), 'a'); };
  std::string sixty_kanji;
  for (int i = 0; i < 60; ++i) sixty_kanji += kanji;
  std::string forty_trails;
  for (int i = 0; i < 40; ++i) forty_trails += lead_range_trail;
  return {
      {"Bytes79", a(79), a(79), false},
      {"Bytes80", a(80), a(80), false},
      {"Bytes81", a(81), a(80), true},
      {"CharacterAtByte79Fits", a(78) + kanji + "b", a(78) + kanji, true},
      {"CharacterAtByte80LeftOut", a(79) + kanji, a(79), true},
      {"CharacterAtByte80LeftOutBeforeMore", a(79) + kanji + "bbb", a(79), true},
      {"CharacterAtByte81", a(80) + kanji, a(80), true},
      {"TrailByteInLeadRangeBeforeTheCut", a(78) + lead_range_trail + "b", a(78) + lead_range_trail,
       true},
      {"FortyCharactersWithLeadRangeTrails", forty_trails + "b", forty_trails, true},
      {"OddStartBeforeLeadRangeTrails", "a" + forty_trails, "a" + forty_trails.substr(0, 78), true},
      {"OneLetterAndSixtyKanji", "a" + sixty_kanji, "a" + sixty_kanji.substr(0, 78), true},
      {"Exactly80EndingInALeadByte", a(79) + kanji.substr(0, 1), a(79) + kanji.substr(0, 1), false},
      {"Exactly79EndingInALeadByte", a(78) + kanji.substr(0, 1), a(78) + kanji.substr(0, 1), false},
  };
}

}  // namespace value_cut
