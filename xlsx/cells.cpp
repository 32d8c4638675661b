#include "xlsx/cells.h"

#include <cstdlib>
#include <cstring>

#include "csv/csv_format.h"
#include "platform/cp932.h"

namespace {

constexpr std::int32_t numeric_type = 'N';
constexpr int sheet_name_limit = 31;  // UTF-16 units, as spreadsheets count them
constexpr const char* reserved_sheet_name = "history";
constexpr const char* empty_sheet_name = "Sheet";

bool is_digit(unsigned char b) { return b >= '0' && b <= '9'; }
bool is_hex(unsigned char b) {
  return is_digit(b) || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f');
}

// "_x" four hex digits "_": what a workbook reader takes for an escaped
// character.
bool looks_like_escape(const unsigned char* p, int left) {
  if (left < 7 || p[0] != '_' || (p[1] != 'x' && p[1] != 'X') || p[6] != '_') return false;
  for (int i = 2; i < 6; ++i)
    if (!is_hex(p[i])) return false;
  return true;
}

bool valid_utf8(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  int left = static_cast<int>(s.size());
  while (left > 0) {
    std::uint32_t code_point = 0;
    int taken = cp932::utf8_get(p, left, &code_point);
    if (taken <= 0) return false;
    p += taken;
    left -= taken;
  }
  return true;
}

std::vector<std::uint32_t> code_points_of(const std::string& s) {
  std::vector<std::uint32_t> out;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  int left = static_cast<int>(s.size());
  while (left > 0) {
    std::uint32_t code_point = 0;
    int taken = cp932::utf8_get(p, left, &code_point);
    if (taken <= 0) {
      code_point = 0xFFFD;
      taken = 1;
    }
    out.push_back(code_point);
    p += taken;
    left -= taken;
  }
  return out;
}

std::string utf8_of(const std::vector<std::uint32_t>& code_points) {
  std::string out;
  unsigned char bytes[4];
  for (std::uint32_t c : code_points)
    out.append(reinterpret_cast<const char*>(bytes), cp932::utf8_put(c, bytes));
  return out;
}

int utf16_units(const std::vector<std::uint32_t>& code_points) {
  int units = 0;
  for (std::uint32_t c : code_points) units += c > 0xFFFF ? 2 : 1;
  return units;
}

void cut_to_units(std::vector<std::uint32_t>& code_points, int units) {
  while (utf16_units(code_points) > units) code_points.pop_back();
}

bool forbidden_in_sheet_name(std::uint32_t c) {
  return c < 0x20 || c == 0x7F || c == '[' || c == ']' || c == ':' || c == '*' || c == '?' ||
         c == '/' || c == '\\';
}

// Sheet names are compared regardless of case.
std::string folded(const std::vector<std::uint32_t>& code_points) {
  std::vector<std::uint32_t> f = code_points;
  for (std::uint32_t& c : f) {
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    if (c >= 0xFF21 && c <= 0xFF3A) c += 0x20;  // full-width Latin letters
  }
  return utf8_of(f);
}

std::vector<std::uint32_t> sjis_code_points(const std::string& s) {
  std::vector<std::uint32_t> out;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    std::uint32_t c = 0;
    std::size_t size = 1;
    if (is_lead_byte(p[i]) && i + 1 < n && (c = cp932::decode_double(p[i], p[i + 1])) != 0)
      size = 2;
    else
      c = cp932::decode_single(p[i]);
    if (c == 0 && p[i] != 0) c = 0xFFFD;
    out.push_back(c);
    i += size;
  }
  return out;
}

}  // namespace

sheet_number number_of_cell(std::int32_t type, text value) {
  sheet_number n;
  if (type != numeric_type || value.length == 0) return n;
  int at = value.bytes[0] == '-' ? 1 : 0;
  int digits = 0;
  int significant = 0;
  int points = 0;
  for (int i = at; i < value.length; ++i) {
    const unsigned char b = value.bytes[i];
    if (b == '.') {
      if (++points > 1) return n;
      continue;
    }
    if (!is_digit(b)) return n;
    ++digits;
    if (significant > 0 || b != '0') ++significant;
    if (points == 1) ++n.decimals;
  }
  if (digits == 0 || significant > most_significant_digits || value.length > text_capacity)
    return {};
  // A plain decimal number of at most 80 bytes; strtod rounds it
  // correctly, and the C locale's decimal point is the one in effect.
  char digits_text[text_capacity + 1];
  std::memcpy(digits_text, value.bytes, static_cast<std::size_t>(value.length));
  digits_text[value.length] = '\0';
  char* end = nullptr;
  n.value = std::strtod(digits_text, &end);
  if (end != digits_text + value.length) return {};
  n.is_number = true;
  return n;
}

int sheet_text_of(text value, char* out, bool* replaced) {
  unsigned char utf8[utf8_value_capacity];
  const int length = value_to_utf8(value, utf8);
  static constexpr unsigned char replacement[] = {0xEF, 0xBF, 0xBD};
  *replaced = false;
  int put = 0;
  for (int i = 0; i < length; ++i) {
    if (i + 3 <= length && std::memcmp(utf8 + i, replacement, 3) == 0) *replaced = true;
    if (utf8[i] == 0) {
      std::memcpy(out + put, "_x0000_", 7);
      put += 7;
    } else if (looks_like_escape(utf8 + i, length - i)) {
      std::memcpy(out + put, "_x005F_", 7);
      put += 7;
    } else {
      out[put++] = static_cast<char>(utf8[i]);
    }
  }
  out[put] = '\0';
  return put;
}

std::string number_format_of(int decimals) {
  if (decimals <= 0) return "0";
  return "0." + std::string(static_cast<std::size_t>(decimals), '0');
}

std::string path_stem(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string sheet_names::name_for(const std::string& path) {
  std::string stem = path_stem(path);
  // A name that is not UTF-8 is taken as Shift-JIS, as the worksheets'
  // own texts are.
  std::vector<std::uint32_t> name =
      valid_utf8(stem) ? code_points_of(stem) : sjis_code_points(stem);
  for (std::uint32_t& c : name)
    if (forbidden_in_sheet_name(c)) c = '_';
  if (name.empty()) name = code_points_of(empty_sheet_name);
  cut_to_units(name, sheet_name_limit);
  if (name.front() == '\'') name.front() = '_';
  if (name.back() == '\'') name.back() = '_';
  if (taken_.empty()) taken_.push_back(reserved_sheet_name);

  std::vector<std::uint32_t> candidate = name;
  for (int n = 2;; ++n) {
    const std::string key = folded(candidate);
    bool clash = false;
    for (const std::string& t : taken_) clash = clash || t == key;
    if (!clash) {
      taken_.push_back(key);
      return utf8_of(candidate);
    }
    const std::vector<std::uint32_t> suffix = code_points_of(" (" + std::to_string(n) + ")");
    candidate = name;
    cut_to_units(candidate, sheet_name_limit - utf16_units(suffix));
    candidate.insert(candidate.end(), suffix.begin(), suffix.end());
  }
}
