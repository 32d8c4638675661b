#include "batch/texts.h"

#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "batch/conversions.h"
#include "platform/cp932.h"
#include "platform/host_locale.h"
#include "platform/host_text.h"

namespace {

constexpr const char* text_domain = "calcconv";

bool is_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder of the catalogues, found from where the program itself is
// (never from the environment): beside it in the build tree ("locale"),
// then where the installation puts them relative to the program (an
// installed tree may have been moved, or unpacked elsewhere), then where
// the installation was meant to go.
std::string catalogue_folder() {
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = '\0';
    std::string folder(exe);
    folder.erase(folder.rfind('/') + 1);
    const std::string built = folder + "locale";
    if (is_file(built + "/ja/LC_MESSAGES/calcconv.mo")) return built;
#ifdef CALCCONV_LOCALEDIR_FROM_BINDIR
    const std::string installed = folder + CALCCONV_LOCALEDIR_FROM_BINDIR;
    if (is_folder(installed)) return installed;
#endif
  }
#ifdef CALCCONV_LOCALEDIR
  return CALCCONV_LOCALEDIR;
#else
  return "/usr/share/locale";
#endif
}

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_character(char c) {
  return is_lower(c) || is_upper(c) || is_digit(c) || c == '-' || c == '_';
}

}  // namespace

bool is_language_name(std::string_view name) {
  if (name == "C" || name == "POSIX") return true;
  // ll or lll
  std::size_t i = 0;
  while (i < name.size() && is_lower(name[i])) ++i;
  if (i < 2 || i > 3) return false;
  // _CC or _NNN (a region)
  if (i < name.size() && name[i] == '_') {
    const std::size_t start = ++i;
    while (i < name.size() && (is_upper(name[i]) || is_digit(name[i]))) ++i;
    if (i - start < 2 || i - start > 3) return false;
  }
  // .charset, then @modifier: letters, digits, '-' and '_' only
  for (const char mark : {'.', '@'}) {
    if (i < name.size() && name[i] == mark) {
      const std::size_t start = ++i;
      while (i < name.size() && is_name_character(name[i])) ++i;
      if (i == start) return false;
    }
  }
  return i == name.size();
}

std::string language_names_of(const char* list) {
  std::string kept;
  for (std::string_view rest = list ? list : ""; !rest.empty();) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (!is_language_name(entry)) continue;
    if (!kept.empty()) kept += ':';
    kept += entry;
  }
  return kept;
}

void start_batch_texts() {
  if (batch.texts_started) return;
  batch.texts_started = true;
  // LANGUAGE names the languages to look for; an entry that is no language
  // name (a path, "..") would have gettext look for a catalogue outside the
  // program's folder, and is dropped.
  if (const char* languages = std::getenv("LANGUAGE")) {
    const std::string kept = language_names_of(languages);
    if (kept.empty())
      ::unsetenv("LANGUAGE");
    else if (kept != languages)
      ::setenv("LANGUAGE", kept.c_str(), 1);
  }
  // Only the messages' category: numbers and character classes stay those
  // of the C locale, which the conversions rely on.
  std::setlocale(LC_MESSAGES, "");
  ::bindtextdomain(text_domain, catalogue_folder().c_str());
  // The texts come as UTF-8 whatever the locale; the console puts them into
  // the locale's character set as it does every text.
  ::bind_textdomain_codeset(text_domain, "UTF-8");
}

const char* tr(const char* english) {
  start_batch_texts();
  return ::dgettext(text_domain, english);
}

const char* tr_count(const char* one, const char* many, unsigned long count) {
  // Never the catalogue's plural rule: that is an expression gettext
  // evaluates, and one that divides by zero would end the program. Each
  // form is a text of its own, chosen by the English rule; a language that
  // needs no forms gives both the same translation.
  return tr(count == 1 ? one : many);
}

std::string shift_jis_of(const char* utf8) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  const int length = static_cast<int>(std::strlen(utf8));
  for (int i = 0; i < length;) {
    std::uint32_t code_point = 0;
    int n = cp932::utf8_get(p + i, length - i, &code_point);
    const int code = n > 0 ? cp932::encode(code_point) : -1;
    if (n <= 0) n = 1;
    i += n;
    if (code < 0) {
      out += '?';
    } else if (code < 256) {
      out += static_cast<char>(code);
    } else {
      out += static_cast<char>(code >> 8);
      out += static_cast<char>(code & 0xFF);
    }
  }
  return out;
}

text tr_text(const char* english) {
  // One entry for each English text, made when it is first shown.
  static std::unordered_map<const char*, std::string> shown;
  auto found = shown.find(english);
  if (found == shown.end()) found = shown.emplace(english, shift_jis_of(tr(english))).first;
  return {reinterpret_cast<const unsigned char*>(found->second.data()),
          static_cast<int>(found->second.size())};
}

std::string fill(const char* format, std::initializer_list<long> numbers,
                 std::initializer_list<const char*> strings) {
  std::string out;
  auto number = numbers.begin();
  auto string = strings.begin();
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    if (p[1] == 'd') {
      if (number != numbers.end()) out += std::to_string(*number++);
      ++p;
    } else if (p[1] == 's') {
      if (string != strings.end()) out += *string++;
      ++p;
    } else if (p[1] == '%') {
      out += '%';
      ++p;
    } else {
      out += '%';
    }
  }
  return out;
}

std::string for_locale(const char* utf8) {
  // A catalogue is outside input: nothing in it acts on the terminal. Its
  // control characters (C0, DEL, and C1) and its bytes that are no UTF-8
  // become "?"; line ends and tabs stay.
  std::string shown;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  const int length = static_cast<int>(std::strlen(utf8));
  for (int i = 0; i < length;) {
    const host_character c = next_host_character(p + i, length - i, false);
    if (c.kind == host_character_kind::plain || p[i] == '\n' || p[i] == '\t')
      shown.append(utf8 + i, static_cast<std::size_t>(c.length));
    else
      shown += '?';
    i += c.length;
  }
  return host_locale_is_shift_jis() ? shift_jis_of(shown.c_str()) : shown;
}
