#include "platform/host_locale.h"

#include <langinfo.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

bool host_locale_is_shift_jis() {
  char previous[128] = "C";
  if (const char* p = std::setlocale(LC_CTYPE, nullptr))
    std::snprintf(previous, sizeof previous, "%s", p);
  char codeset[64] = "";
  if (std::setlocale(LC_CTYPE, "")) {
    std::snprintf(codeset, sizeof codeset, "%s", nl_langinfo(CODESET));
  } else {
    const char* name = nullptr;
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* v = std::getenv(var);
      if (v && *v) {
        name = v;
        break;
      }
    }
    const char* dot = name ? std::strchr(name, '.') : nullptr;
    if (dot) std::snprintf(codeset, sizeof codeset, "%s", dot + 1);
    if (char* at = std::strchr(codeset, '@')) *at = '\0';
  }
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
