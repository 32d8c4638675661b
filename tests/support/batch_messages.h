// calcconv-batch's messages inside a test process (a test that runs the
// batch program's parts in process, not the program): in the Japanese of
// the tests' UTF-8 locale, or in English, from the catalogue the build
// made. Call before the first message.
#pragma once

#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "batch/texts.h"
#include "support/locales.h"

inline void use_batch_messages_in(const char* locale) {
  ::setenv("LOCPATH", test_locale_path().c_str(), 1);
  ::setenv("LC_ALL", locale, 1);
  ::unsetenv("LANGUAGE");
  start_batch_texts();
  // The program finds the catalogue beside itself; a test program is
  // elsewhere.
  ::bindtextdomain("calcconv", (std::string(CALCCONV_BUILD_DIR) + "/locale").c_str());
}
