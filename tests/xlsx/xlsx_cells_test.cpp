// The texts of cells as a workbook holds them, and the sheet names of a
// workbook, from the worksheets' file names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/texts.h"
#include "xlsx/cells.h"

namespace {

// Each kind of byte a text may hold, at every place in a run of plain
// ASCII (which is taken several bytes at a time): what it becomes in the
// workbook's UTF-8, and whether it is a byte of no character.
TEST(SheetTexts, EachKindOfByteAtEveryPlace) {
  struct kind {
    const char* what;
    // Built with an explicit length where the text is a NUL, since a plain literal would end there
    // and leave the string empty.
    std::string bytes;  // Shift-JIS
    std::string utf8;
    // True for the rows whose result is U+FFFD (EF BF BD). An escaped NUL or underscore is still
    // the same character and does not count.
    bool replaced;
  };
  // A lone underscore stays, but one that begins the form _xHHHH_ is itself written as _x005F_.
  // Otherwise a reader of the workbook would turn the literal text "_x0041_" into "A".
  const kind kinds[] = {
      {"NUL", std::string(1, '\0'), "_x0000_", false},
      {"a control character", "\x01", "\x01", false},
      {"the last control character", "\x1F", "\x1F", false},
      {"a space", " ", " ", false},
      {"a tilde", "~", "~", false},
      {"DEL", "\x7F", "\x7F", false},
      {"an underscore", "_", "_", false},
      {"an escape's form", "_x0041_", "_x005F_x0041_", false},
      {"a kanji", "\x8A\xBF", "漢", false},
      {"a space of double width", "\x81\x40", "\xE3\x80\x80", false},
      {"a full-width colon", "\x81\x46", "：", false},
      {"a Greek letter", "\x83\x9F", "Α", false},
      {"a half-width katakana", "\xB1", "ｱ", false},
      {"a byte of no character", "\xFD", "\xEF\xBF\xBD", true},
      {"a lead byte at the end", "\x8A", "\xEF\xBF\xBD", true},
  };
  for (const kind& k : kinds) {
    // Starting at 0 to 17 puts the bytes at every offset of a group of up to 18, and across the
    // border between two groups.
    for (std::size_t at = 0; at <= 17; ++at) {
      SCOPED_TRACE(std::string(k.what) + " after " + std::to_string(at) + " bytes");
      // A lead byte is only alone when nothing follows: 'z' (0x7A) is a valid second byte in
      // Shift-JIS, so 8A 7A would be read as one character.
      const bool last = std::string(k.what) == "a lead byte at the end";
      // The plain bytes add up to 20 in the other rows, so at least 3 still follow when `at` is
      // 17.
      const std::size_t after = last ? 0 : 20 - at;
      const std::string value = std::string(at, 'a') + k.bytes + std::string(after, 'z');
      char out[sheet_text_capacity];
      // Reset for each call, so a true from an earlier text cannot pass for this one's.
      bool replaced = false;
      const int length = sheet_text_of(
          {reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size())},
          out, &replaced);
      // Compared by the returned length, not up to the first NUL, so a NUL left in the output
      // would show as a difference.
      EXPECT_EQ(std::string(out, static_cast<std::size_t>(length)),
                std::string(at, 'a') + k.utf8 + std::string(after, 'z'));
      // The length leaves out the terminator, which must still fit in the buffer.
      EXPECT_EQ(out[length], '\0');
      EXPECT_EQ(replaced, k.replaced);
    }
  }
}

struct naming_case {
  // Also the suffix of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  std::vector<std::string> paths;  // in the order given
  std::vector<std::string> sheets;
};
void PrintTo(const naming_case& c, std::ostream* os) { *os << c.name; }

class SheetNames : public ::testing::TestWithParam<naming_case> {};

TEST_P(SheetNames, FromTheStemsOfTheFiles) {
  // One object for all paths of a case: it remembers the names it has given, so a later path's
  // result depends on the earlier ones.
  sheet_names names;
  std::vector<std::string> got;
  for (const std::string& p : GetParam().paths) got.push_back(names.name_for(p));
  EXPECT_EQ(got, GetParam().sheets);
}

const std::string x31(31, 'x');

// A name has room for 31 UTF-16 units. Thirty x and an emoji make 32, so the emoji goes whole and
// 30 remain; in a clash the stem is cut to 27 to fit the 4 of " (2)". Names are compared without
// case: "a" meets "A", then " (2)" meets "A (2)", so it becomes "a (3)". The literal "c\x01" is
// split from "d.DAT" because the hex escape would take in the d.
INSTANTIATE_TEST_SUITE_P(
    Names, SheetNames,
    ::testing::Values(
        naming_case{"LastExtensionDropped", {"SALES.DAT", "dir/sub/a.b.c"}, {"SALES", "a.b"}},
        naming_case{"Utf8Name", {"売上2024年度.DAT"}, {"売上2024年度"}},
        naming_case{"ShiftJisName", {"\x94\x84\x8F\xE3.DAT"}, {"売上"}},
        naming_case{"ForbiddenCharacters",
                    {"a\\b[1]:*?.DAT",
                     "c\x01"
                     "d.DAT"},
                    {"a_b_1____", "c_d"}},
        naming_case{"ApostropheAtEitherEnd", {"'old'.DAT", "it's.DAT"}, {"_old_", "it's"}},
        naming_case{"CutTo31", {x31 + "yz.DAT"}, {x31}},
        naming_case{"OutsideTheBasicPlaneCountsTwice",
                    {std::string(30, 'x') + "\xF0\x9F\x98\x80.DAT"},
                    {std::string(30, 'x')}},
        naming_case{"SameStemInTwoFolders",
                    {"old/SALES.DAT", "new/SALES.DAT", "SALES.BAK"},
                    {"SALES", "SALES (2)", "SALES (3)"}},
        naming_case{"CaseDoesNotMakeANameUnique",
                    {"Apr.DAT", "APR.OLD", "ａ.DAT", "Ａ.DAT"},
                    {"Apr", "APR (2)", "ａ", "Ａ (2)"}},
        naming_case{"AClashOfLongNamesKeepsTheSuffix",
                    {x31 + ".DAT", x31 + "1.DAT"},
                    {x31, joined({std::string(27, 'x'), " (2)"})}},
        naming_case{
            "ANumberedNameThatIsTaken", {"A (2).DAT", "A.DAT", "a.dat"}, {"A (2)", "A", "a (3)"}},
        naming_case{"HistoryIsReserved", {"History.DAT"}, {"History (2)"}},
        naming_case{"NoStem", {"dir/"}, {"Sheet"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
