// The locales of the tests. The Shift-JIS locale is made by the build in a
// folder of its own: a program finds it when LOCPATH names that folder.
#pragma once

#include <unistd.h>

#include <string>

inline constexpr const char* utf8_locale_name = "C.UTF-8";
inline constexpr const char* shift_jis_locale_name = "ja_JP.SJIS";

// The folder for LOCPATH that holds the Shift-JIS locale.
inline std::string test_locale_path() { return CALCCONV_TEST_LOCPATH; }

// Whether the build could make the Shift-JIS locale (a test that needs it
// skips without it).
inline bool shift_jis_locale_made() {
  return ::access((test_locale_path() + "/ja_JP.SJIS/LC_CTYPE").c_str(), R_OK) == 0;
}
