// What a worksheet cell becomes in a workbook: a number, a date or a time
// with the format that shows it as written, or a text; the text of a cell;
// the names of the files in the workbook's properties and page headers; and
// the sheet names, from the worksheets' file names.
#include "xlsx/cells.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/texts.h"

namespace {

// Each kind of byte a text may hold, at every place in a run of plain
// ASCII (which is taken several bytes at a time): what it becomes in the
// workbook's UTF-8, and whether it is a byte of no character.
TEST(SheetTexts, EachKindOfByteAtEveryPlace) {
  struct kind {
    const char* what;
    std::string bytes;  // Shift-JIS
    std::string utf8;
    bool replaced;
  };
  // A NUL is written as an escape, so a text that already has the form of one gets its underscore
  // escaped, to be read back as text: _x0041_ becomes _x005F_x0041_. The NUL is built with a count
  // because a plain literal would end at it and give an empty string.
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
    // Places 0 to 17 put the bytes at each position of a block of 8 or 16 and across the border to
    // the next, where a pair of bytes may be split.
    for (std::size_t at = 0; at <= 17; ++at) {
      SCOPED_TRACE(std::string(k.what) + " after " + std::to_string(at) + " bytes");
      // This kind must end the value: a "z" behind it is a valid second byte in Shift-JIS, and the
      // two would be read as one character.
      const bool last = std::string(k.what) == "a lead byte at the end";
      // The plain bytes come to 20 in all wherever the kind stands, so 3 still follow it at place
      // 17. They show that the reading goes on correctly after it.
      const std::size_t after = last ? 0 : 20 - at;
      const std::string value = std::string(at, 'a') + k.bytes + std::string(after, 'z');
      char out[sheet_text_capacity];
      bool replaced = false;
      // The length goes along with the pointer, so a NUL inside the value does not end it.
      const int length = sheet_text_of(
          {reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size())},
          out, &replaced);
      EXPECT_EQ(std::string(out, static_cast<std::size_t>(length)),
                std::string(at, 'a') + k.utf8 + std::string(after, 'z'));
      // The terminator stands right after the text and is not part of the returned length.
      EXPECT_EQ(out[length], '\0');
      EXPECT_EQ(replaced, k.replaced);
    }
  }
}

struct naming_case {
  const char* name;
  // Paths and sheets pair up by position: the second name is what the second path gets after the
  // first has taken its own.
  std::vector<std::string> paths;  // in the order given
  std::vector<std::string> sheets;
};
void PrintTo(const naming_case& c, std::ostream* os) { *os << c.name; }

class SheetNames : public ::testing::TestWithParam<naming_case> {};

TEST_P(SheetNames, FromTheStemsOfTheFiles) {
  // One object for the whole case, because it remembers the names it has given; a new one for each
  // path would never see a clash.
  sheet_names names;
  std::vector<std::string> got;
  for (const std::string& p : GetParam().paths) got.push_back(names.name_for(p));
  EXPECT_EQ(got, GetParam().sheets);
}

// As long as a sheet name may be, 31 characters.
const std::string x31(31, 'x');

// The limit of 31 counts UTF-16 units, so 30 letters and an emoji come to 32 and the emoji is
// dropped whole. A clash shortens the stem to make room for the suffix: 27 letters and the 4
// characters of " (2)" are 31 again. Names are compared without regard to case, full-width letters
// included. For "a.dat" both "A" and "A (2)" are taken, so it becomes "a (3)". "History" is
// reserved by Excel, so even the first file of that name gets a number.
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

// ---- numbers, dates and times ------------------------------------------------

struct number_case {
  const char* label;
  char type;
  std::string value;
  bool is_number;
  // For a value that stays text, this and the format are only fillers; the test returns before it
  // looks at them.
  double number;       // as the spreadsheets count it
  std::string format;  // number_format_of its format, for a number
};

void PrintTo(const number_case& c, std::ostream* os) { *os << c.label; }

// 2024/4/1 and 1900/3/1, counted in days from 1899/12/30.
constexpr double april_first = 45383;
// The spreadsheets count a 29 February 1900 that never was. From 1 March 1900 on, their day
// numbers agree with a count from 1899/12/30, which gives 61 here; earlier dates would differ, so
// they stay text.
constexpr double march_1900 = 61;

// The format repeats the written digits: 98.50 is 98.5 shown with 0.00, and 007.5 is 7.5 shown
// with 000.0. A zero with a minus needs three sections, as the third is the one that shows a zero.
// Zeros at either end do not count towards the 15 significant digits. In 2024/4/10 the one digit
// of the month settles m/d, since two digits of the day fit both forms, while 2024/12/25 has two
// on both sides and takes mm/dd. A time is a part of a day: 9:05 is 545 of 1440 minutes.
const number_case number_cases[] = {
    {"AnInteger", 'N', "12", true, 12, "0"},
    {"DecimalsAsWritten", 'N', "98.50", true, 98.5, "0.00"},
    {"LeadingZerosKept", 'N', "00123", true, 123, "00000"},
    {"LeadingZerosBeforeThePoint", 'N', "007.5", true, 7.5, "000.0"},
    {"NoDigitBeforeThePoint", 'N', ".5", true, 0.5, "#.0"},
    {"NoDigitAfterThePoint", 'N', "5.", true, 5, "0\".\""},
    {"ANegativeNumber", 'N', "-12.5", true, -12.5, "0.0"},
    {"TheMinusOfAZero", 'N', "-0", true, 0, "0;-0;\\-0"},
    {"TheMinusOfAZeroWithDecimals", 'N', "-0.00", true, 0, "0.00;-0.00;\\-0.00"},
    {"FifteenSignificantDigits", 'N', "123456789012345", true, 123456789012345.0, "0"},
    {"ZerosAroundFifteenDigits", 'N', "000.123456789012345000", true, 0.123456789012345,
     "000.000000000000000000"},
    {"SixteenSignificantDigitsStayText", 'N', "1234567890123456", false, 0, ""},
    {"AVerySmallNumber", 'N', "0.000000000000000000000000001", true, 1e-27,
     "0.000000000000000000000000000"},
    {"AnExponentIsText", 'N', "1e5", false, 0, ""},
    {"TwoPointsAreText", 'N', "1.2.3", false, 0, ""},
    {"APointAloneIsText", 'N', ".", false, 0, ""},
    {"AMinusAloneIsText", 'N', "-", false, 0, ""},
    {"AnEmptyValueIsText", 'N', "", false, 0, ""},
    {"AStringRecordIsText", 'S', "12", false, 0, ""},
    {"ADate", 'N', "2024/4/1", true, april_first, "yyyy/m/d"},
    {"ADateWithDashesAndZeros", 'N', "2024-04-01", true, april_first, "yyyy-mm-dd"},
    {"TwoDigitsOnBothSides", 'N', "2024/12/25", true, 45651, "yyyy/mm/dd"},
    {"TwoDigitsOfTheDayAlone", 'N', "2024/4/10", true, april_first + 9, "yyyy/m/d"},
    {"TheFirstDateCountedAlike", 'N', "1900/3/1", true, march_1900, "yyyy/m/d"},
    {"ADateBeforeIsText", 'N', "1900/2/28", false, 0, ""},
    {"ADateThatDoesNotExistIsText", 'N', "2023/2/29", false, 0, ""},
    {"ALeapDay", 'N', "2024/2/29", true, april_first - 32, "yyyy/m/d"},
    {"ATime", 'N', "9:05", true, (9 * 60 + 5) / 1440.0, "h:mm"},
    {"ATimeWithSecondsAndAZero", 'N', "09:05:30", true, (9 * 3600 + 5 * 60 + 30) / 86400.0,
     "hh:mm:ss"},
    {"ADateAndATime", 'N', "2024/4/1 9:05", true, april_first + (9 * 60 + 5) / 1440.0,
     "yyyy/m/d h:mm"},
    {"ADateAndATimeWithSecondsIsText", 'N', "2024/4/1 9:05:30", false, 0, ""},
    {"Hour24IsText", 'N', "24:00", false, 0, ""},
    {"OneDigitOfMinutesIsText", 'N', "9:5", false, 0, ""},
    {"ANegativeDateIsText", 'N', "-2024/4/1", false, 0, ""},
    {"ADateOfAStringRecordIsText", 'S', "2024/4/1", false, 0, ""},
};

class CellNumbers : public ::testing::TestWithParam<number_case> {};

TEST_P(CellNumbers, AreNumbersShownAsWrittenOrText) {
  const number_case& c = GetParam();
  // The last argument allows dates and times; with false they stay text.
  const sheet_number n = number_of_cell(c.type, as_text(c.value), true);
  EXPECT_EQ(n.is_number, c.is_number);
  // A number as wide as written, a text by its bytes: a value that only
  // looks like a date or a time included.
  EXPECT_EQ(n.width, static_cast<int>(c.value.size())) << "as wide as written";
  if (!c.is_number) return;
  // Allows for the last bits of the fractions that times give. It also takes 0 and -0 as equal, so
  // the minus of a zero is checked by its format alone.
  EXPECT_DOUBLE_EQ(n.value, c.number);
  EXPECT_EQ(number_format_of(n.format), c.format);
}

INSTANTIATE_TEST_SUITE_P(Values, CellNumbers, ::testing::ValuesIn(number_cases),
                         [](const auto& info) { return std::string(info.param.label); });

// Without dates, dates and times stay text; numbers stay numbers.
TEST(CellNumbers, DatesAsTextLeaveDatesAndTimesText) {
  for (const char* value : {"2024/4/1", "2024-04-01", "9:05", "2024/4/1 9:05"})
    EXPECT_FALSE(number_of_cell('N', as_text(value), false).is_number) << value;
  EXPECT_TRUE(number_of_cell('N', as_text("98.50"), false).is_number);
}

// A text takes as many columns as it has bytes.
TEST(CellNumbers, ATextIsAsWideAsItsBytes) {
  // Two kanji in Shift-JIS are 4 bytes and so 4 wide, the room they take at double width. The
  // empty value has width 0.
  for (const char* value : {"abc", "1e5", "1.2.3", "-", "\x94\x84\x8f\xe3", ""}) {
    const sheet_number n = number_of_cell('N', as_text(value), true);
    EXPECT_FALSE(n.is_number) << value;
    EXPECT_EQ(n.width, static_cast<int>(std::string(value).size())) << value;
  }
  EXPECT_EQ(number_of_cell('S', as_text("2024/4/1"), true).width, 8);
}

// A number exact in a double is the double that strtod gives for it.
TEST(CellNumbers, AreTheDoubleOfTheirDigits) {
  // None of these has more than 15 significant digits, so each is taken as a number; one that
  // stayed text would end the test at the ASSERT.
  for (const char* value : {"0.1", "0.3", "2.675", "123456.789012345", "-99999999999.9999",
                            "0.000012345678901234", "1.0000000000000"}) {
    const sheet_number n = number_of_cell('N', as_text(value), true);
    ASSERT_TRUE(n.is_number) << value;
    // Compared exactly, unlike the cases above: a value off by its last bit fails here, where
    // EXPECT_DOUBLE_EQ would let it pass.
    EXPECT_EQ(n.value, std::strtod(value, nullptr)) << value;
  }
}

// ---- texts --------------------------------------------------------------------

struct text_case {
  const char* label;
  std::string value;  // Shift-JIS
  std::string utf8;
  bool replaced;
};

void PrintTo(const text_case& c, std::ostream* os) { *os << c.label; }

// A literal such as "\xff" is split before a "b" because a hexadecimal escape takes in every
// hexadecimal digit that follows. _x00G1_ and _x004 are no escapes, having a letter that is no
// digit or a digit too few, so their underscores stay as they are. In the pair that codes nothing
// only the first byte is replaced: the second starts a new character with the byte after it.
const text_case text_cases[] = {
    {"Ascii", "a,b \"c\"", "a,b \"c\"", false},
    {"Japanese", "\x94\x84\x8f\xe3 \xb6\xd9\xb8", "売上 ｶﾙｸ", false},
    {"ANulByteIsItsEscape", std::string("a\0b", 3), "a_x0000_b", false},
    {"WhatLooksLikeAnEscapeIsKeptAsText", "_x0041_ _X00ff_", "_x005F_x0041_ _x005F_X00ff_", false},
    {"AnUnderscoreOfNoEscape", "_x00G1_ _x004 a_b", "_x00G1_ _x004 a_b", false},
    {"ControlsAreLeftToTheWriter", "a\x01\x7f\tb", "a\x01\x7f\tb", false},
    {"AByteOfNoCharacter",
     "a\xff"
     "b",
     "a\xef\xbf\xbd"
     "b",
     true},
    {"ALeadByteAtTheEnd", "ab\x83", "ab\xef\xbf\xbd", true},
    {"APairThatCodesNothing", "\x85\x83\x74", "\xef\xbf\xbdフ", true},
};

class CellTexts : public ::testing::TestWithParam<text_case> {};

TEST_P(CellTexts, AreUtf8ForTheWorkbook) {
  const text_case& c = GetParam();
  char out[sheet_text_capacity];
  // Starts as the opposite of what is expected, so the function has to set it in both cases and
  // cannot merely leave it alone.
  bool replaced = !c.replaced;
  const int length = sheet_text_of(as_text(c.value), out, &replaced);
  EXPECT_EQ(std::string(out, static_cast<std::size_t>(length)), c.utf8);
  EXPECT_EQ(out[length], '\0') << "terminated";
  EXPECT_EQ(replaced, c.replaced);
}

INSTANTIATE_TEST_SUITE_P(Values, CellTexts, ::testing::ValuesIn(text_cases),
                         [](const auto& info) { return std::string(info.param.label); });

// The longest text of a cell fits the room: 80 NUL bytes, each an escape.
TEST(CellTexts, TheLongestTextFitsTheRoom) {
  // One byte more than the room, filled with a mark; if the mark is still there at the end,
  // nothing was written just behind the room.
  std::vector<char> out(sheet_text_capacity + 1, 'Z');
  bool replaced = true;
  const int length =
      sheet_text_of(as_text(std::string(text_capacity, '\0')), out.data(), &replaced);
  // Each NUL becomes the 7 characters of _x0000_, the most that one byte of a cell can grow to in
  // these tests: 80 of them make 560, and the terminator comes on top.
  EXPECT_EQ(length, 7 * text_capacity);
  EXPECT_FALSE(replaced);
  EXPECT_EQ(out[static_cast<std::size_t>(sheet_text_capacity)], 'Z') << "written past the room";
}

// ---- the names of the files -----------------------------------------------------

TEST(FileNames, StemsNamesAndPathsAsTheWorkbookShowsThem) {
  // The stem ends at the last dot of the file name. A dot that begins the name does not end the
  // stem, and one in a folder's name is not looked at.
  EXPECT_EQ(path_stem("dir/SALES.DAT"), "SALES");
  EXPECT_EQ(path_stem("a.b.c"), "a.b");
  EXPECT_EQ(path_stem(".hidden"), ".hidden");
  EXPECT_EQ(path_stem("dir.d/plain"), "plain");
  // A name that is valid UTF-8 is kept as it is; the next one is not, and is read as Shift-JIS.
  EXPECT_EQ(file_name_text("dir/売上.dat"), "売上.dat");
  EXPECT_EQ(file_name_text("\x94\x84\x8f\xe3.DAT"), "売上.DAT") << "Shift-JIS";
  // The bytes C2 9B are one character in UTF-8, the control U+009B, so three bytes give two
  // replacements and not three.
  EXPECT_EQ(file_name_text("x/a\x01\xc2\x9b"
                           "b"),
            "a\xef\xbf\xbd\xef\xbf\xbd"
            "b")
      << "controls";
  // Unlike file_name_text, this keeps the folders, and controls in a folder's name are replaced as
  // well.
  EXPECT_EQ(path_text("old/2024/売上.dat"), "old/2024/売上.dat");
  EXPECT_EQ(path_text("dir\n/A.DAT"), "dir\xef\xbf\xbd/A.DAT");
}

// The page header shows the name in the middle: each "&" doubled, the whole
// within 255 characters, whole characters only.
TEST(PageHeaders, NameTheFileWithinTheirRoom) {
  EXPECT_EQ(page_header_of("SALES.DAT"), "&CSALES.DAT");
  EXPECT_EQ(page_header_of("R&D.DAT"), "&CR&&D.DAT");
  // The "&C" in front belongs to the 255, which leaves 253 for the name.
  EXPECT_EQ(page_header_of(std::string(300, 'x')), "&C" + std::string(253, 'x'));
  // After 252 letters there is room for one more character, but the "&" needs two. Half of it
  // would start a code of the header, so it is left out whole, and the "y" behind it is not moved
  // up.
  EXPECT_EQ(page_header_of(std::string(252, 'x') + "&y"), "&C" + std::string(252, 'x'));
  // The room counts characters and not bytes: each of these takes 3 bytes in UTF-8, and 253 of
  // them still fit.
  EXPECT_EQ(page_header_of(repeat("売", 300)), "&C" + repeat("売", 253));
}

}  // namespace
