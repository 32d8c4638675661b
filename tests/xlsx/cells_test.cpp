// The sheet names of a workbook, from the worksheets' file names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/texts.h"
#include "xlsx/cells.h"

namespace {

struct naming_case {
  const char* name;
  std::vector<std::string> paths;  // in the order given
  std::vector<std::string> sheets;
};
void PrintTo(const naming_case& c, std::ostream* os) { *os << c.name; }

class SheetNames : public ::testing::TestWithParam<naming_case> {};

TEST_P(SheetNames, FromTheStemsOfTheFiles) {
  sheet_names names;
  std::vector<std::string> got;
  for (const std::string& p : GetParam().paths) got.push_back(names.name_for(p));
  EXPECT_EQ(got, GetParam().sheets);
}

const std::string x31(31, 'x');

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
