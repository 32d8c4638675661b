#include "platform/console_output.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/cp932.h"

namespace {

constexpr unsigned char esc = 0x1B;
constexpr int sequence_capacity = 24;

// Where the translation stands: one value, started by console_output_reset
// (= {}).
struct translation_state {
  bool pass_through = false;
  bool lines_only = false;  // no screen: no wrapping, no positioning
  int rows = 25;
  int row = 1;
  int column = 1;
  bool cursor_hidden = false;
  int pending_lead = -1;  // a text lead byte waiting for its trail
  unsigned char sequence[sequence_capacity] = {};
  int sequence_length = 0;  // 0: not inside a control sequence
};
translation_state at;

// The output of one translation step.
unsigned char* out_bytes = nullptr;
int out_count = 0;

void put(unsigned char b) { out_bytes[out_count++] = b; }

void put(const char* s) {
  while (*s) put(static_cast<unsigned char>(*s++));
}

void put_number(int n) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count > 0) put(static_cast<unsigned char>(digits[--count]));
}

void put_code_point(std::uint32_t cp) { out_count += cp932::utf8_put(cp, out_bytes + out_count); }

void put_column(int col) {
  put(esc);
  put('[');
  put_number(col);
  put('G');
}

void line_feed() {
  put('\n');
  if (at.row < at.rows) ++at.row;
}

// Makes room for a character of `width` columns: like the PC-9801 console,
// one that does not fit on the line starts the next line.
void make_room(int width) {
  if (!at.lines_only && at.column + width - 1 > console_columns) {
    put('\r');
    line_feed();
    at.column = 1;
  }
}

void show_placeholder() {
  make_room(1);
  put('?');
  ++at.column;
}

void show_control_byte(unsigned char b) {
  make_room(1);
  if (at.pass_through)
    put('?');
  else
    put_code_point(b == 0x7F ? 0x2421u : 0x2400u + b);
  ++at.column;
}

void show_double(unsigned char lead, unsigned char trail, std::uint32_t cp) {
  make_room(2);
  if (at.pass_through) {
    put(lead);
    put(trail);
  } else if (!at.lines_only && cp932::draws_narrow(cp)) {
    // Terminals differ on whether this one is one column or two: blank both
    // columns, draw it at the first and put the cursor after the second.
    put("  ");
    put_column(at.column);
    put_code_point(cp);
    put_column(at.column + 2);
  } else {
    put_code_point(cp);
  }
  at.column += 2;
}

void show_lone_lead() {
  if (at.pending_lead < 0) return;
  at.pending_lead = -1;
  show_placeholder();
}

// The console draws the characters of the code page: a lead byte of no
// row (0xFD-0xFF) is a byte of no character here.
constexpr bool starts_drawn_pair(unsigned char b) { return cp932::is_coded_lead_byte(b); }

void text_byte(unsigned char b) {
  if (at.pending_lead >= 0) {
    auto lead = static_cast<unsigned char>(at.pending_lead);
    if (cp932::is_trail_byte(b)) {
      at.pending_lead = -1;
      std::uint32_t cp = cp932::decode_double(lead, b);
      if (cp != 0) {
        show_double(lead, b, cp);
      } else {
        make_room(2);  // still one two-column character on the console
        put("??");
        at.column += 2;
      }
      return;
    }
    show_lone_lead();
  }
  if (starts_drawn_pair(b)) {
    at.pending_lead = b;
    return;
  }
  if (b < 0x20 || b == 0x7F) {
    show_control_byte(b);
    return;
  }
  std::uint32_t cp = cp932::decode_single(b);
  if (cp == 0) {
    show_placeholder();
    return;
  }
  make_room(1);
  if (at.pass_through)
    put(b);
  else
    put_code_point(cp);
  ++at.column;
}

// The numbers of a parameter text: digits separated by ';' (an empty one
// counts as 0). False when anything else is in it or there are too many.
bool parse_numbers(const unsigned char* p, int length, int* numbers, int capacity, int* count) {
  *count = 0;
  int value = 0;
  for (int i = 0; i <= length; ++i) {
    if (i == length || p[i] == ';') {
      if (*count == capacity) return false;
      numbers[(*count)++] = value;
      value = 0;
    } else if (p[i] >= '0' && p[i] <= '9') {
      if (value < 10000) value = value * 10 + (p[i] - '0');
    } else {
      return false;
    }
  }
  return true;
}

bool is_attribute(int n) {
  return n == 0 || n == 1 || n == 4 || n == 5 || n == 7 || (n >= 30 && n <= 37) ||
         (n >= 40 && n <= 47);
}

int clamp(int v, int low, int high) { return v < low ? low : (v > high ? high : v); }

// ESC "[" parameters final, complete in `at.sequence`.
void control_sequence() {
  const unsigned char* params = at.sequence + 2;
  int length = at.sequence_length - 3;
  unsigned char final = at.sequence[at.sequence_length - 1];
  auto params_are = [&](const char* s) {
    return length == static_cast<int>(std::strlen(s)) &&
           std::memcmp(params, s, static_cast<std::size_t>(length)) == 0;
  };
  int numbers[8];
  int count = 0;
  switch (final) {
    case 'H':
      if (parse_numbers(params, length, numbers, 2, &count)) {
        at.row = clamp(numbers[0], 1, at.rows);
        at.column = clamp(count > 1 ? numbers[1] : 1, 1, console_columns);
        put(esc);
        put('[');
        put_number(at.row);
        put(';');
        put_number(at.column);
        put('H');
      }
      break;
    case 'J':
      if (params_are("2")) {
        put("\x1b[2J\x1b[H");
        at.row = 1;
        at.column = 1;
      }
      break;
    case 'm':
      if (parse_numbers(params, length, numbers, 8, &count)) {
        bool known = true;
        for (int i = 0; i < count; ++i) known = known && is_attribute(numbers[i]);
        if (known) {
          put(esc);
          put('[');
          for (int i = 0; i < count; ++i) {
            if (i > 0) put(';');
            put_number(numbers[i]);
          }
          put('m');
        }
      }
      break;
    case 'h':
      if (params_are(">5")) {
        put("\x1b[?25l");
        at.cursor_hidden = true;
      }
      break;
    case 'l':
      if (params_are(">5")) {
        put("\x1b[?25h");
        at.cursor_hidden = false;
      }
      break;
    case 'n':
      if (params_are("6")) put("\x1b[6n");
      break;
    default:
      break;  // not one of the console's sequences: dropped
  }
}

void control_byte(unsigned char b) {
  if (at.sequence_length > 0) {
    if (b == esc) {
      at.sequence_length = 1;  // the unfinished one is dropped
      at.sequence[0] = b;
      return;
    }
    if (b >= 0x20 && b <= 0x7E) {
      if (at.sequence_length == 1 && b != '[') {
        at.sequence_length = 0;  // ESC and something else: dropped
        return;
      }
      if (at.sequence_length == sequence_capacity) {
        at.sequence_length = 0;  // too long to be one of ours; the rest is dropped too
        return;
      }
      at.sequence[at.sequence_length++] = b;
      if (at.sequence_length > 2 && b >= 0x40) {
        control_sequence();
        at.sequence_length = 0;
      }
      return;
    }
    at.sequence_length = 0;  // a control byte ends the at.sequence, which is dropped
  }
  switch (b) {
    case esc:
      at.sequence[0] = b;
      at.sequence_length = 1;
      break;
    case 0x08:
      if (at.column > console_columns) {
        put_column(console_columns);
        at.column = console_columns;
      } else if (at.column > 1) {
        put('\b');
        --at.column;
      }
      break;
    case 0x0C:
      if (at.column < console_columns) {
        put("\x1b[C");
        ++at.column;
      }
      break;
    case '\r':
      put('\r');
      at.column = 1;
      break;
    case '\n':
      line_feed();
      break;
    case 0x07:
      put(0x07);
      break;
    default:
      break;  // any other control output is dropped
  }
}

// The host form of each single text byte that takes one at.column and needs
// nothing but its bytes (everything but a lead byte), for the UTF-8 and the
// Shift-JIS terminal: text_byte without the look-ups. Packed so that four
// bytes stored from it give its (up to three) bytes in order; the top byte
// is their count, 0 for a lead byte, which text_byte takes.
using single_form = std::uint32_t;

constexpr bool little_endian = std::endian::native == std::endian::little;

// The bytes in memory order, the count in the fourth byte.
constexpr single_form packed(const unsigned char* bytes, int length) {
  std::uint32_t v = static_cast<std::uint32_t>(length) << (little_endian ? 24 : 0);
  for (int k = 0; k < length; ++k)
    v |= static_cast<std::uint32_t>(bytes[k]) << (little_endian ? 8 * k : 8 * (3 - k));
  return v;
}

constexpr int form_length(single_form f) {
  return static_cast<int>(little_endian ? f >> 24 : f & 0xFF);
}

constexpr single_form form_of(unsigned char b, bool pass) {
  unsigned char bytes[3] = {};
  int length = 0;
  // All of them below 0x10000: at most 3 bytes.
  auto code_point = [&](std::uint32_t cp) {
    unsigned char utf8[4] = {};
    length = cp932::utf8_put(cp, utf8);
    for (int k = 0; k < length; ++k) bytes[k] = utf8[k];
  };
  if (starts_drawn_pair(b)) return 0;  // a lead byte, which text_byte takes
  if (b < 0x20 || b == 0x7F) {
    if (pass)
      code_point('?');
    else
      code_point(b == 0x7F ? 0x2421u : 0x2400u + b);
  } else if (b < 0x80) {
    code_point(b);
  } else if (b >= 0xA1 && b <= 0xDF) {
    if (pass) {
      bytes[0] = b;
      length = 1;
    } else {
      code_point(0xFF61u + (b - 0xA1u));
    }
  } else {
    code_point('?');  // no character
  }
  return packed(bytes, length);
}

struct single_forms {
  single_form of[256];
};

constexpr single_forms forms_for(bool pass) {
  single_forms t{};
  for (int b = 0; b < 256; ++b) t.of[b] = form_of(static_cast<unsigned char>(b), pass);
  return t;
}

constexpr single_forms utf8_forms = forms_for(false);
constexpr single_forms sjis_forms = forms_for(true);

}  // namespace

int console_output_text(const unsigned char* bytes, int count, unsigned char* out, int room,
                        int* taken) {
  const single_form* const forms = (at.pass_through ? sjis_forms : utf8_forms).of;
  const bool pass = at.pass_through;
  // Without wrapping, a character takes its at.column and the next one fits.
  const int last_plain_column = at.lines_only ? 1 << 30 : console_columns - 1;
  int n = 0;
  int i = 0;
  if (count > 0) at.sequence_length = 0;  // an unfinished control at.sequence is dropped
  while (i < count && n + console_output_max <= room) {
    if (at.pending_lead < 0) {
      // The common characters, kept in locals while they come. Each takes
      // at most 3 bytes of out.
      int col = at.column;
      while (i < count && n + console_output_max <= room && col <= last_plain_column) {
        const unsigned char b = bytes[i];
        const single_form f = forms[b];
        if (form_length(f) > 0) {
          std::memcpy(out + n, &f, sizeof f);
          n += form_length(f);
          ++col;
          ++i;
          continue;
        }
        // A lead byte: a whole double-byte character of the common kind.
        if (i + 1 >= count || !cp932::is_trail_byte(bytes[i + 1])) break;
        const std::uint32_t cp = cp932::decode_double(b, bytes[i + 1]);
        if (pass && cp != 0) {
          out[n] = b;
          out[n + 1] = bytes[i + 1];
          n += 2;
        } else if (!pass && cp932::plain_wide(cp)) {
          n += cp932::utf8_put(cp, out + n);
        } else {
          break;
        }
        col += 2;
        i += 2;
      }
      at.column = col;
      if (i >= count || n + console_output_max > room) break;
    }
    n += console_output_byte(bytes[i], 0, out + n);
    ++i;
  }
  *taken = i;
  return n;
}

void console_output_reset(bool pass, int host_rows) {
  at = {};
  at.pass_through = pass;
  if (host_rows > 0) at.rows = host_rows;
}

void console_output_reset_lines(bool pass) {
  console_output_reset(pass, 0);
  at.lines_only = true;
}

void console_output_set_rows(int host_rows) {
  if (host_rows <= 0) return;
  at.rows = host_rows;
  if (at.row > at.rows) at.row = at.rows;
}

int console_output_byte(unsigned char byte, int trusted, unsigned char* out) {
  out_bytes = out;
  out_count = 0;
  if (trusted) {
    show_lone_lead();
    control_byte(byte);
  } else {
    at.sequence_length = 0;  // an unfinished control at.sequence is dropped
    text_byte(byte);
  }
  return out_count;
}

int console_output_finish(unsigned char* out) {
  out_bytes = out;
  out_count = 0;
  show_lone_lead();
  at.sequence_length = 0;
  return out_count;
}

int console_output_row() { return at.row; }
int console_output_column() { return at.column; }
bool console_output_cursor_hidden() { return at.cursor_hidden; }
