#include "platform/host_locale.h"

#include <langinfo.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <initializer_list>

bool host_locale_is_shift_jis() {
  char previous[128] = "C";
  if (const char* p = std::setlocale(LC_CTYPE, nullptr))
    std::snprintf(previous, sizeof previous, "%s", p);
  // The character set of the locale that the environment asks for, as the
  // host has it; a locale the host does not have leaves none (and the
  // text is UTF-8).
  char codeset[64] = "";
  if (std::setlocale(LC_CTYPE, ""))
    std::snprintf(codeset, sizeof codeset, "%s", nl_langinfo(CODESET));
  std::setlocale(LC_CTYPE, previous);
  char plain[64];
  int n = 0;
  for (const char* p = codeset; *p && n < 63; ++p)
    if (*p != '-' && *p != '_')
      plain[n++] = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  plain[n] = '\0';
  for (const char* s : {"SHIFTJIS", "SJIS", "CP932", "WINDOWS31J", "MSKANJI"})
    if (std::strcmp(plain, s) == 0) return true;
  return false;
}
