// Runs the real calcconv-batch (or any command) in a folder, the way a
// script would: no terminal (a session of its own, input from /dev/null),
// a chosen locale, its standard output and standard error kept.
#pragma once

#include <string>
#include <vector>

struct batch_result {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// The locale of the run: LANG and LC_ALL (LC_CTYPE and LANGUAGE unset). The
// Japanese locales are those the build made for the tests
// (support/locales.h): calcconv-batch's messages in Japanese, as the
// Japanese texts of the interactive program, in UTF-8 or in Shift-JIS. The
// English locale is the C locale's UTF-8 form: the messages in English.
inline constexpr const char* utf8_locale = "ja_JP.UTF-8";
inline constexpr const char* sjis_locale = "ja_JP.SJIS";
inline constexpr const char* english_locale = "C.UTF-8";

// calcconv-batch with these arguments, in `folder`.
batch_result run_batch(const std::string& folder, const std::vector<std::string>& arguments,
                       const char* locale = utf8_locale);
// A command line (the program first) in `folder`; BATCH in its environment
// names calcconv-batch.
batch_result run_in(const std::string& folder, const std::vector<std::string>& command,
                    const char* locale = utf8_locale);

// The lines of a text, each without its "\n".
std::vector<std::string> lines_of(const std::string& text);
