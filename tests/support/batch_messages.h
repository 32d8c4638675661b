// calcconv-batch's messages inside a test process (a test that runs the
// batch program's parts in process, not the program): in the Japanese of
// the tests' UTF-8 locale, or in English, from the catalogue the build
// made. Call before the first message.
#pragma once

#include <fcntl.h>
#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "batch/conversions.h"
#include "batch/options.h"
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

// The start of calcconv-batch for `call` in a test's process, as its main
// makes it: its message lines, in `locale`, into the file "messages" of
// the current folder.
inline void start_batch_in_process(const batch_call& call, const char* locale = "C.UTF-8") {
  const int messages = ::open("messages", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (messages < 0 || ::dup2(messages, 2) < 0) std::abort();
  ::close(messages);
  batch.texts_started = false;
  use_batch_messages_in(locale);
  start_batch_program(call);
}
