// The console device's output translation, on arbitrary bytes with
// arbitrary trusted marks.
//
// Input: one byte of set-up (bit 0: Shift-JIS pass-through instead of
// UTF-8; bit 1: a device without a screen, which writes lines; the rest:
// the host's row count - 1), then pieces: a head byte with
// the trusted mark in bit 7 and the piece's length (1 to 127) in the rest,
// then the piece's bytes; a head byte 0 instead sets the row count to the
// byte after it (as after a resize; 0 is ignored).
//
// The host bytes of every translated byte are checked on their own (the
// translator never leaves a sequence or a character unfinished between
// two calls). What they may hold:
//   - characters to show: UTF-8 of no control character (C0, DEL, C1), or
//     with pass-through printable single bytes and whole double-byte
//     characters;
//   - from text (trusted = 0) besides, on a screen: the line break CR LF
//     that the translator puts before a character that does not fit on the
//     line (with the cursor at the end of the line, and a character after
//     it), and cursor-to-column (CSI n G, n = 1 to 81) around a character
//     that terminals may draw narrow;
//   - from control output (trusted = 1) besides: the console's own
//     sequences as the translator writes them for the host: cursor
//     position (CSI row;col H inside the screen, or CSI H), clear screen
//     (CSI 2 J), known attributes (CSI n;... m), cursor hidden and visible
//     (CSI ? 25 l / h), the cursor report request (CSI 6 n), one column
//     right (CSI C), and each of CR, LF, BS and BEL only as the translation
//     of that very byte; of characters only the "?" that shows a lead byte
//     left without its trail.
// Nothing else: no other escape sequence (no OSC, DCS, title or clipboard
// sequence), no other control byte. The translator's record of the cursor
// is where its host bytes put the cursor, and on a screen stays on it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console_output.h"
#include "platform/cp932.h"

namespace {

constexpr unsigned char esc = 0x1B;

// The host bytes being checked, for the report.
const unsigned char* checked_bytes = nullptr;
int checked_count = 0;

[[noreturn]] void fail(const char* what, int trusted, unsigned char byte) {
  std::fprintf(stderr, "\n*** calcconv fuzz: %s (translating byte %02X, trusted = %d; host bytes",
               what, byte, trusted);
  for (int i = 0; i < checked_count; ++i) std::fprintf(stderr, " %02X", checked_bytes[i]);
  std::fprintf(stderr, ")\n");
  std::abort();
}

bool is_attribute(int n) {
  return n == 0 || n == 1 || n == 4 || n == 5 || n == 7 || (n >= 30 && n <= 37) ||
         (n >= 40 && n <= 47);
}

// Decimal numbers separated by ";" (none empty); false on anything else.
bool numbers(const unsigned char* p, int length, int* out, int capacity, int* count) {
  *count = 0;
  int i = 0;
  while (i < length) {
    if (*count == capacity || p[i] < '0' || p[i] > '9') return false;
    int value = 0;
    while (i < length && p[i] >= '0' && p[i] <= '9') {
      if (value > 100000) return false;
      value = value * 10 + (p[i++] - '0');
    }
    out[(*count)++] = value;
    if (i < length) {
      if (p[i] != ';' || i + 1 == length) return false;
      ++i;
    }
  }
  return true;
}

enum class sequence_kind { unknown, column, control };

// Where the host cursor is, as the host bytes move it: a screen of `rows`
// rows and 80 columns that wraps by itself (column 81: the next character
// goes to the next line).
struct cursor {
  int row = 1;
  int column = 1;
};

// A complete CSI: which kind of the allowed ones it is, and what it does
// to the cursor.
sequence_kind classify(const unsigned char* params, int length, unsigned char final, int rows,
                       cursor& at) {
  auto params_are = [&](const char* s) {
    return length == static_cast<int>(std::strlen(s)) && std::memcmp(params, s, static_cast<std::size_t>(length)) == 0;
  };
  int n[8];
  int count = 0;
  switch (final) {
    case 'G':
      if (numbers(params, length, n, 1, &count) && count == 1 && n[0] >= 1 &&
          n[0] <= console_columns + 1) {
        at.column = n[0];
        return sequence_kind::column;
      }
      return sequence_kind::unknown;
    case 'H':
      if (length == 0) {
        at = cursor{};
        return sequence_kind::control;
      }
      if (numbers(params, length, n, 2, &count) && count == 2 && n[0] >= 1 && n[0] <= rows &&
          n[1] >= 1 && n[1] <= console_columns) {
        at = cursor{n[0], n[1]};
        return sequence_kind::control;
      }
      return sequence_kind::unknown;
    case 'J':
      return params_are("2") ? sequence_kind::control : sequence_kind::unknown;
    case 'm':
      if (!numbers(params, length, n, 8, &count) || count == 0) return sequence_kind::unknown;
      for (int i = 0; i < count; ++i)
        if (!is_attribute(n[i])) return sequence_kind::unknown;
      return sequence_kind::control;
    case 'l':
    case 'h':
      return params_are("?25") ? sequence_kind::control : sequence_kind::unknown;
    case 'n':
      return params_are("6") ? sequence_kind::control : sequence_kind::unknown;
    case 'C':
      if (length != 0) return sequence_kind::unknown;
      if (at.column < console_columns) ++at.column;
      return sequence_kind::control;
    default:
      return sequence_kind::unknown;
  }
}

// Strict UTF-8: the bytes taken (0 when it is none) and the code point.
int utf8(const unsigned char* p, int n, std::uint32_t* cp) {
  int size = p[0] < 0x80             ? 1
             : (p[0] & 0xE0) == 0xC0 ? 2
             : (p[0] & 0xF0) == 0xE0 ? 3
             : (p[0] & 0xF8) == 0xF0 ? 4
                                     : 0;
  if (size == 0 || size > n) return 0;
  std::uint32_t v = size == 1   ? p[0]
                    : size == 2 ? p[0] & 0x1Fu
                    : size == 3 ? p[0] & 0x0Fu
                                : p[0] & 0x07u;
  for (int i = 1; i < size; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    v = (v << 6) | (p[i] & 0x3Fu);
  }
  static const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < smallest[size] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return size;
}

// The console draws the pairs of the code page's rows.
bool sjis_lead(unsigned char b) { return cp932::is_coded_lead_byte(b); }
bool sjis_trail(unsigned char b) { return cp932::is_trail_byte(b); }

struct call {
  unsigned char byte;  // the byte translated (the end of the stream: 0, trusted 0)
  int trusted;
  bool pass_through;
  bool lines;  // no screen: no wrapping, no columns
  int rows;
};

// One character to show at o[i]: its size in bytes (0 when it is none) and
// the columns it takes: a single-byte character of the stream (ASCII, a
// half-width katakana, the picture of a control byte) one, a double-byte
// character two.
int shown_character(const unsigned char* o, int i, int n, const call& c, int* columns) {
  unsigned char b = o[i];
  if (c.pass_through) {
    *columns = sjis_lead(b) ? 2 : 1;
    if (sjis_lead(b)) return i + 1 < n && sjis_trail(o[i + 1]) ? 2 : 0;
    return (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF) ? 1 : 0;
  }
  std::uint32_t cp = 0;
  int size = utf8(o + i, n - i, &cp);
  if (size == 0 || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return 0;
  bool single = cp < 0x80 || (cp >= 0xFF61 && cp <= 0xFF9F) || (cp >= 0x2400 && cp <= 0x2421);
  *columns = single ? 1 : 2;
  return size;
}

void line_feed(cursor& at, int rows) {
  if (at.row < rows) ++at.row;
}

void check_output(const unsigned char* o, int n, const call& c, cursor& at) {
  checked_bytes = o;
  checked_count = n < 0 ? 0 : (n > console_output_max ? console_output_max : n);
  if (n < 0 || n > console_output_max)
    fail("more host bytes than one byte may give", c.trusted, c.byte);
  for (int i = 0; i < n;) {
    unsigned char b = o[i];
    if (b == esc) {
      if (i + 1 >= n || o[i + 1] != '[') fail("an escape that is no CSI", c.trusted, c.byte);
      int j = i + 2;
      while (j < n && o[j] >= 0x20 && o[j] <= 0x3F) ++j;
      if (j >= n || o[j] < 0x40 || o[j] > 0x7E) fail("an unfinished sequence", c.trusted, c.byte);
      sequence_kind kind = classify(o + i + 2, j - i - 2, o[j], c.rows, at);
      if (kind == sequence_kind::unknown)
        fail("a sequence the translator does not make", c.trusted, c.byte);
      if (kind == sequence_kind::control && !c.trusted)
        fail("a control sequence from text", c.trusted, c.byte);
      if (kind == sequence_kind::column && c.lines && !c.trusted)
        fail("a cursor-to-column from text on a device without a screen", c.trusted, c.byte);
      i = j + 1;
      continue;
    }
    if (b == '\r' && i + 1 < n && o[i + 1] == '\n' && !c.lines && at.column >= console_columns &&
        i + 2 < n) {
      // The line break before a character that does not fit on the line.
      at.column = 1;
      line_feed(at, c.rows);
      i += 2;
      continue;
    }
    if (b == '\r' || b == '\n' || b == 0x07 || b == 0x08) {
      if (!c.trusted || c.byte != b || i != n - 1)
        fail("a control byte that is not the translation of itself", c.trusted, c.byte);
      if (b == '\r') at.column = 1;
      if (b == '\n') line_feed(at, c.rows);
      if (b == 0x08 && at.column > 1) --at.column;
      ++i;
      continue;
    }
    int columns = 0;
    int size = shown_character(o, i, n, c, &columns);
    if (size == 0) fail("a control byte or a broken character", c.trusted, c.byte);
    if (c.trusted && !(size == 1 && b == '?'))
      fail("a character from control output other than the lone-lead mark", c.trusted, c.byte);
    at.column += columns;
    i += size;
  }
}

// The translator's record of the cursor is where its host bytes put it.
void check_cursor(const call& c, const cursor& at) {
  int row = console_output_row();
  int column = console_output_column();
  if (row < 1 || row > c.rows || column < 1 || (!c.lines && column > console_columns + 1))
    fail("the cursor record left the screen", c.trusted, c.byte);
  if (row != at.row || column != at.column)
    fail("the cursor record is not where the host bytes put the cursor", c.trusted, c.byte);
}

}  // namespace

namespace {

// The same stream again, text pieces a run at a time through
// console_output_text into rooms of varying size: the same host bytes and
// the same cursor record as byte by byte.
void check_runs(const std::uint8_t* data, std::size_t size, const std::string& expected, int row,
                int column) {
  const bool pass_through = (data[0] & 1) != 0;
  const bool lines = (data[0] & 2) != 0;
  if (lines)
    console_output_reset_lines(pass_through);
  else
    console_output_reset(pass_through, (data[0] >> 2) + 1);
  std::string got;
  unsigned char out[console_output_max + 256];
  std::size_t i = 1;
  while (i < size) {
    unsigned char head = data[i++];
    if (head == 0) {
      if (i >= size) break;
      console_output_set_rows(data[i++]);
      continue;
    }
    const int trusted = (head & 0x80) ? 1 : 0;
    std::size_t end = i + (head & 0x7F);
    if (end > size) end = size;
    while (i < end) {
      int taken = 1;
      int n = 0;
      if (trusted) {
        n = console_output_byte(data[i], 1, out);
      } else {
        const int room = console_output_max + static_cast<int>(data[i] % 200);
        n = console_output_text(data + i, static_cast<int>(end - i), out, room, &taken);
        if (taken < 1 || n > room) fail("a text run took no byte or overran its room", 0, data[i]);
      }
      got.append(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
      i += static_cast<std::size_t>(taken);
    }
  }
  got.append(reinterpret_cast<const char*>(out),
             static_cast<std::size_t>(console_output_finish(out)));
  if (got != expected) fail("text runs give other bytes than byte by byte", 0, 0);
  if (console_output_row() != row || console_output_column() != column)
    fail("text runs leave the cursor record elsewhere than byte by byte", 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool pass_through = (data[0] & 1) != 0;
  const bool lines = (data[0] & 2) != 0;
  int rows = (data[0] >> 2) + 1;
  if (lines) {
    console_output_reset_lines(pass_through);
    rows = 25;  // the record's row count without a screen
  } else {
    console_output_reset(pass_through, rows);
  }
  cursor at;
  std::string all;

  unsigned char out[console_output_max];
  std::size_t i = 1;
  while (i < size) {
    unsigned char head = data[i++];
    if (head == 0) {
      if (i >= size) break;
      int new_rows = data[i++];
      console_output_set_rows(new_rows);
      if (new_rows > 0) {
        rows = new_rows;
        if (at.row > rows) at.row = rows;  // the host screen got smaller
      }
      continue;
    }
    const int trusted = (head & 0x80) ? 1 : 0;
    std::size_t length = head & 0x7F;
    for (std::size_t k = 0; k < length && i < size; ++k, ++i) {
      call c{data[i], trusted, pass_through, lines, rows};
      const int n = console_output_byte(data[i], trusted, out);
      all.append(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
      check_output(out, n, c, at);
      check_cursor(c, at);
    }
  }
  call end{0, 0, pass_through, lines, rows};
  const int n = console_output_finish(out);
  all.append(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
  check_output(out, n, end, at);
  check_cursor(end, at);
  check_runs(data, size, all, console_output_row(), console_output_column());
  return 0;
}
