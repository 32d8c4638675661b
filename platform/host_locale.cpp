#include "platform/host_locale.h"

#include <langinfo.h>

#include <cctype>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/cp932.h"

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

int dos_name_from_host(const char* host_name, unsigned char* out, int capacity) {
  const std::size_t length = std::strlen(host_name);
  if (length > static_cast<std::size_t>(INT_MAX)) return -1;
  const int count = static_cast<int>(length);
  if (host_locale_is_shift_jis()) {
    if (count > capacity) return -1;
    std::memcpy(out, host_name, length);
    return count;
  }
  return cp932::from_utf8(host_name, count, out, capacity);
}
