// The host's character set is told by the locale that is actually set, not
// by the name the environment gives.
#include "platform/host_locale.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/locales.h"
#include "support/missing_tool.h"
#include "support/temp_dir.h"

namespace {

struct locale_case {
  const char* name;
  const char* locale;  // LC_ALL
  // Where the locales are: the tests' own folder, an empty one, or the
  // tests' Shift-JIS locale under a name that does not say Shift-JIS.
  enum { own, none, renamed } path;
  bool shift_jis;
};

void PrintTo(const locale_case& c, std::ostream* os) { *os << c.name; }

class HostLocale : public ::testing::TestWithParam<locale_case> {
 protected:
  void SetUp() override {
    for (const char* name : {"LC_ALL", "LOCPATH"})
      if (const char* v = std::getenv(name)) saved_.push_back({name, v});
  }
  void TearDown() override {
    ::unsetenv("LC_ALL");
    ::unsetenv("LOCPATH");
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::string>> saved_;
  temp_dir dir_;
};

TEST_P(HostLocale, ShiftJisOnlyWhenTheLocaleSetIsShiftJis) {
  const locale_case& c = GetParam();
  if (!shift_jis_locale_made()) SKIP_WITHOUT_TOOL() << "no Shift-JIS locale";
  std::string path = test_locale_path();
  if (c.path == locale_case::none) path = dir_.path();
  if (c.path == locale_case::renamed) {
    path = dir_.path();
    ASSERT_EQ(::symlink((test_locale_path() + "/ja_JP.SJIS").c_str(), dir_.file("kanji").c_str()),
              0);
  }
  ::setenv("LOCPATH", path.c_str(), 1);
  ::setenv("LC_ALL", c.locale, 1);
  EXPECT_EQ(host_locale_is_shift_jis(), c.shift_jis);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, HostLocale,
    ::testing::Values(
        locale_case{"ShiftJisLocale", "ja_JP.SJIS", locale_case::own, true},
        locale_case{"ShiftJisNameWithoutTheLocale", "ja_JP.SJIS", locale_case::none, false},
        locale_case{"OtherShiftJisNameWithoutTheLocale", "ja_JP.CP932", locale_case::none, false},
        locale_case{"ShiftJisLocaleUnderAnotherName", "kanji", locale_case::renamed, true},
        locale_case{"Utf8", "C.UTF-8", locale_case::own, false},
        locale_case{"PlainC", "C", locale_case::own, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
