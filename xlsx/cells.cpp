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

// Whether eight bytes all go into a text as they are: ASCII, none of them
// NUL or "_" (each test sets the top bit of a byte it finds, and may set
// those above it).
constexpr bool plain_ascii(std::uint64_t bytes) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t tops = 0x8080808080808080u;
  const std::uint64_t underscore = bytes ^ (ones * '_');
  return ((bytes | ((bytes - ones) & ~bytes) | ((underscore - ones) & ~underscore)) & tops) == 0;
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
    out.append(reinterpret_cast<const char*>(bytes),
               static_cast<std::size_t>(cp932::utf8_put(c, bytes)));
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

namespace {

// The key of a date or time format: its form, the separator of a date and
// which parts have a leading zero.
constexpr sheet_format date_key = 0x80000000u;
enum date_form : sheet_format {
  form_date = 1,
  form_minutes = 2,
  form_seconds = 3,
  form_date_minutes = 4
};
constexpr sheet_format dash_separator = 1u << 4;
constexpr sheet_format two_digit_month = 1u << 5;
constexpr sheet_format two_digit_day = 1u << 6;
constexpr sheet_format two_digit_hour = 1u << 7;

// The digits of a plain number's format: before the point (from 1) and after.
constexpr sheet_format number_key(int integer_digits, int decimals) {
  return static_cast<sheet_format>((integer_digits - 1) << 8 | decimals);
}
// What else a plain number shows as written: no digit before the point
// (.5), a point with no digit after it (5.), and the minus of a zero (-0),
// which the spreadsheets drop from the value.
constexpr sheet_format no_integer_digit = 1u << 28;
constexpr sheet_format bare_point = 1u << 29;
constexpr sheet_format minus_zero = 1u << 30;

// 1 to `most` digits at p (left bytes there): their count, 0 when none;
// *value their number.
int digits_at(const unsigned char* p, int left, int most, int* value) {
  int n = 0;
  *value = 0;
  while (n < left && n < most && is_digit(p[n])) *value = *value * 10 + (p[n++] - '0');
  return n;
}

// The powers of ten that a double holds exactly.
constexpr int exact_powers = 23;
constexpr double powers_of_ten[exact_powers] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Days from 1970/1/1 of a date of the proleptic Gregorian calendar.
long days_from_civil(int y, int m, int d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int days_in_month(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : days[m - 1];
}

// The spreadsheets' day 0 is 1899/12/30 for every date from 1900/3/1 on.
constexpr long day_zero_from_1970 = -25569;
constexpr long first_date = 61;  // 1900/3/1

// yyyy/m/d or yyyy-m-d at p: the bytes it takes (0 when it is none or no
// date that exists), its day number and its format bits.
int date_at(const unsigned char* p, int left, double* day, sheet_format* bits) {
  int year = 0, month = 0, date = 0;
  if (digits_at(p, left, 4, &year) != 4 || left < 5 || (p[4] != '/' && p[4] != '-')) return 0;
  const unsigned char separator = p[4];
  int at = 5;
  const int month_digits = digits_at(p + at, left - at, 2, &month);
  if (month_digits == 0) return 0;
  const bool month_zero = month_digits == 2 && p[at] == '0';
  at += month_digits;
  if (at >= left || p[at] != separator) return 0;
  ++at;
  const int day_digits = digits_at(p + at, left - at, 2, &date);
  if (day_digits == 0) return 0;
  const bool day_zero = day_digits == 2 && p[at] == '0';
  at += day_digits;
  // A part of two digits is shown with two when it has a leading zero, or
  // when the other part has two digits as well (2024/12/25 as written in
  // the form of 2024/04/01); one of 1 to 9 with one.
  const bool month_two = month_digits == 2 && (month_zero || day_digits == 2);
  const bool day_two = day_digits == 2 && (day_zero || month_digits == 2);
  if (month < 1 || month > 12 || date < 1 || date > days_in_month(year, month)) return 0;
  const long serial = days_from_civil(year, month, date) - day_zero_from_1970;
  if (serial < first_date) return 0;
  *day = static_cast<double>(serial);
  *bits = (separator == '-' ? dash_separator : 0) | (month_two ? two_digit_month : 0) |
          (day_two ? two_digit_day : 0);
  return at;
}

// h:mm or h:mm:ss at p: the bytes it takes (0 when it is none), the part of
// a day, its format bits and whether it has seconds.
int time_at(const unsigned char* p, int left, double* part, sheet_format* bits, bool* seconds) {
  int hour = 0, minute = 0, second = 0;
  const int hour_digits = digits_at(p, left, 2, &hour);
  if (hour_digits == 0 || hour > 23) return 0;
  int at = hour_digits;
  if (at >= left || p[at] != ':') return 0;
  ++at;
  if (digits_at(p + at, left - at, 2, &minute) != 2 || minute > 59) return 0;
  at += 2;
  *seconds = at < left && p[at] == ':';
  if (*seconds) {
    ++at;
    if (digits_at(p + at, left - at, 2, &second) != 2 || second > 59) return 0;
    at += 2;
  }
  *part = (hour * 3600 + minute * 60 + second) / 86400.0;
  *bits = hour_digits == 2 && p[0] == '0' ? two_digit_hour : 0;
  return at;
}

// A value that is exactly a date, a time, or a date and a time in minutes.
sheet_number date_or_time_of(text value) {
  sheet_number n;
  const unsigned char* p = value.bytes;
  const int left = value.length;
  double day = 0;
  double part = 0;
  sheet_format date_bits = 0;
  sheet_format time_bits = 0;
  bool seconds = false;
  const int date_length = date_at(p, left, &day, &date_bits);
  if (date_length == left) {
    n.format = date_key | form_date | date_bits;
  } else if (date_length > 0) {
    if (p[date_length] != ' ' ||
        time_at(p + date_length + 1, left - date_length - 1, &part, &time_bits, &seconds) !=
            left - date_length - 1 ||
        seconds)
      return {};
    n.format = date_key | form_date_minutes | date_bits | time_bits;
  } else if (time_at(p, left, &part, &time_bits, &seconds) == left) {
    n.format = date_key | (seconds ? form_seconds : form_minutes) | time_bits;
  } else {
    return {};
  }
  n.is_number = true;
  n.value = day + part;
  n.width = left;
  return n;
}

}  // namespace

sheet_number number_of_cell(std::int32_t type, text value, bool dates) {
  sheet_number n;
  n.width = value.length;
  if (type != numeric_type || value.length == 0 || value.length > text_capacity) return n;
  const unsigned char* p = value.bytes;
  const int length = value.length;
  const bool negative = p[0] == '-';
  const int start = negative ? 1 : 0;
  // One pass: where the point is, the first and last digit that is not 0,
  // and the digits as an integer (the leading zeros add nothing to it; it
  // is used only when at most 15 digits follow the first that is not 0,
  // and then it is exact).
  int point = -1;
  int first = -1;
  int last = -1;
  std::uint64_t mantissa = 0;
  for (int i = start; i < length; ++i) {
    const unsigned digit = static_cast<unsigned>(p[i]) - '0';
    if (digit <= 9) {
      mantissa = mantissa * 10 + digit;
      if (digit != 0) {
        if (first < 0) first = i;
        last = i;
      }
      continue;
    }
    if (p[i] == '.' && point < 0) {
      point = i;
      continue;
    }
    // Dates and times have their separators after a digit.
    // A value that only looks like one stays a text, as wide as it is.
    if (dates && !negative && i > 0 && (p[i] == '/' || p[i] == '-' || p[i] == ':')) {
      const sheet_number date = date_or_time_of(value);
      return date.is_number ? date : n;
    }
    return n;
  }
  const int integer_digits = (point < 0 ? length : point) - start;
  const int decimals = point < 0 ? 0 : length - point - 1;
  if (integer_digits + decimals == 0) return n;
  const int significant = first < 0 ? 0 : last - first + 1 - (first < point && point < last);
  if (significant > most_significant_digits) return n;
  const int mantissa_digits = first < 0 ? 0 : length - first - (first < point);
  if (mantissa_digits <= most_significant_digits && decimals < exact_powers) {
    // Both exact in a double: the one division rounds as strtod would.
    n.value = static_cast<double>(mantissa) / powers_of_ten[decimals];
    if (negative) n.value = -n.value;
  } else {
    // A plain decimal number of at most 80 bytes; strtod rounds it
    // correctly, and the C locale's decimal point is the one in effect.
    char digits_text[text_capacity + 1];
    std::memcpy(digits_text, p, static_cast<std::size_t>(length));
    digits_text[length] = '\0';
    char* end = nullptr;
    n.value = std::strtod(digits_text, &end);
    if (end != digits_text + length) {
      n.value = 0;
      return n;
    }
  }
  n.is_number = true;
  // Leading zeros are kept by as many digits in the format.
  const bool leading_zero = integer_digits > 1 && p[start] == '0';
  n.format = number_key(leading_zero ? integer_digits : 1, decimals);
  if (integer_digits == 0) n.format |= no_integer_digit;
  if (point >= 0 && decimals == 0) n.format |= bare_point;
  if (negative && first < 0) n.format |= minus_zero;
  // Shown as written: as wide as the value.
  n.width = length;
  return n;
}

int sheet_text_of(text value, char* out, bool* replaced) {
  *replaced = false;
  const unsigned char* p = value.bytes;
  const int n = value.length;
  auto* put = reinterpret_cast<unsigned char*>(out);
  for (int i = 0; i < n;) {
    const unsigned char b = p[i];
    // Most bytes are ASCII that goes as it is, often eight at a time.
    if (b >= 0x20 && b < 0x7F && b != '_') {
      std::uint64_t eight = 0;
      if (n - i >= 8 && (std::memcpy(&eight, p + i, 8), plain_ascii(eight))) {
        std::memcpy(put, p + i, 8);
        put += 8;
        i += 8;
      } else {
        *put++ = b;
        ++i;
      }
      continue;
    }
    if (b < 0x80) {
      if (b == 0) {
        std::memcpy(put, "_x0000_", 7);
        put += 7;
      } else if (b == '_' && looks_like_escape(p + i, n - i)) {
        // The escape's characters are ASCII, in Shift-JIS as in UTF-8.
        std::memcpy(put, "_x005F_", 7);
        put += 7;
      } else {
        *put++ = b;  // "_", DEL and the controls the writer escapes
      }
      ++i;
      continue;
    }
    // A double-byte character (kana and kanji: three bytes of UTF-8).
    if (i + 1 < n) {
      if (const std::uint32_t c = cp932::decode_double(b, p[i + 1])) {
        if (c >= 0x800 && c < 0x10000) {
          // Kana, kanji and the full-width forms: three bytes.
          put[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
          put[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
          put[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
          put += 3;
        } else {
          put += cp932::utf8_put(c, put);
        }
        i += 2;
        continue;
      }
    }
    // A half-width katakana; a byte that fits nowhere is one replacement,
    // and the next byte is looked at on its own (it may be a character).
    std::uint32_t code_point = cp932::decode_single(b);
    if (code_point == 0) {
      code_point = 0xFFFD;
      *replaced = true;
    }
    put += cp932::utf8_put(code_point, put);
    ++i;
  }
  *put = '\0';
  return static_cast<int>(put - reinterpret_cast<unsigned char*>(out));
}

std::string number_format_of(sheet_format format) {
  std::string f;
  if ((format & date_key) == 0) {
    // "#" shows no digit for a zero before the point: .5 as .5.
    if (format & no_integer_digit)
      f.push_back('#');
    else
      f.append(static_cast<std::size_t>(((format >> 8) & 0xFF) + 1), '0');
    const std::size_t decimals = format & 0xFF;
    if (decimals > 0) {
      f.push_back('.');
      f.append(decimals, '0');
    } else if (format & bare_point) {
      f.append("\".\"");  // a point no digit follows is shown as text
    }
    // A format's third part is for zero: there the minus is shown as text.
    if (format & minus_zero) f = f + ";-" + f + ";\\-" + f;
    return f;
  }
  const sheet_format form = format & 0x0F;
  if (form == form_date || form == form_date_minutes) {
    const char separator = format & dash_separator ? '-' : '/';
    f.append("yyyy");
    f.push_back(separator);
    f.append(format & two_digit_month ? "mm" : "m");
    f.push_back(separator);
    f.append(format & two_digit_day ? "dd" : "d");
    if (form == form_date) return f;
    f.push_back(' ');
  }
  f.append(format & two_digit_hour ? "hh:mm" : "h:mm");
  if (form == form_seconds) f.append(":ss");
  return f;
}

std::string path_stem(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string file_name_text(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return path_text(slash == std::string::npos ? path : path.substr(slash + 1));
}

std::string page_header_of(const std::string& utf8) {
  // "&C" and the text; 255 characters in all.
  constexpr std::size_t room = 253;
  std::string header = "&C";
  std::size_t characters = 0;
  for (std::uint32_t c : code_points_of(utf8)) {
    const std::size_t needed = c == '&' ? 2 : 1;
    if (characters + needed > room) break;
    characters += needed;
    header += utf8_of({c});
    if (c == '&') header += '&';
  }
  return header;
}

std::string path_text(const std::string& name) {
  std::vector<std::uint32_t> characters =
      valid_utf8(name) ? code_points_of(name) : sjis_code_points(name);
  for (std::uint32_t& c : characters)
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) c = 0xFFFD;
  return utf8_of(characters);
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
