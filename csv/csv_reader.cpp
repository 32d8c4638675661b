#include "csv/csv_reader.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "csv/csv.h"
#include "csv/csv_format.h"
#include "platform/cp932.h"
#include "services/console.h"
#include "services/files.h"
#include "services/program_files.h"
#include "services/sjis_literal.h"
#include "worksheet/cell_writer.h"
#include "worksheet/header_scan.h"
#include "worksheet/worksheet.h"

namespace {

// This file's part of the CSV state.
constexpr csv_reader_state& state = csv.reader;

constexpr unsigned char comma = 0x2C;
constexpr unsigned char quote = 0x22;
constexpr unsigned char carriage_return = 0x0D;
constexpr unsigned char line_feed = 0x0A;
constexpr unsigned char end_of_file_mark = 0x1A;
constexpr unsigned char byte_order_mark[3] = {0xEF, 0xBB, 0xBF};
constexpr auto value_end_echo = sjis(" : ");

// A UTF-8 field whose value would take more than this is too long for 80
// bytes of Shift-JIS in any case (no Shift-JIS byte takes more than three
// UTF-8 bytes); one byte more for the CR of a line end.
constexpr int utf8_field_capacity = utf8_value_capacity + 1;

// The counters stop at their largest value: a data file of billions of
// empty fields must not overflow them (a value there is refused anyway).
void step(std::int32_t& counter) {
  if (counter < std::numeric_limits<std::int32_t>::max()) ++counter;
}

// UTF-8 read one byte at a time: what the next bytes of a sequence may be.
struct utf8_state {
  bool valid = true;
  bool multi_byte = false;     // a character of more than one byte came
  bool long_sequence = false;  // a character of three or four bytes came
  int continuations = 0;       // still to come in this sequence
  int size = 0;                // the bytes of the sequence being read
  unsigned char low = 0x80;
  unsigned char high = 0xBF;  // the range of the next continuation byte
};

void take_utf8(utf8_state& s, unsigned char b) {
  if (s.continuations > 0) {
    if (b < s.low || b > s.high) {
      s.valid = false;
      return;
    }
    s.low = 0x80;
    s.high = 0xBF;
    if (--s.continuations == 0) {
      s.multi_byte = true;
      if (s.size >= 3) s.long_sequence = true;
    }
    return;
  }
  if (b < 0x80) return;
  // Overlong forms, surrogates and code points beyond U+10FFFF are no UTF-8.
  if (b >= 0xC2 && b <= 0xDF) {
    s.continuations = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    s.continuations = 2;
    if (b == 0xE0) s.low = 0xA0;
    if (b == 0xED) s.high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    s.continuations = 3;
    if (b == 0xF0) s.low = 0x90;
    if (b == 0xF4) s.high = 0x8F;
  } else {
    s.valid = false;
  }
  s.size = s.continuations + 1;
}

// Shift-JIS read one byte at a time.
struct shift_jis_state {
  bool valid = true;
  int lead = -1;  // a lead byte waiting for its trail
};

void take_shift_jis(shift_jis_state& s, unsigned char b) {
  if (s.lead >= 0) {
    if (cp932::decode_double(static_cast<unsigned char>(s.lead), b) == 0) s.valid = false;
    s.lead = -1;
    return;
  }
  if (b < 0x80) return;
  if (is_lead_byte(b)) {
    s.lead = b;
    return;
  }
  if (cp932::decode_single(b) == 0) s.valid = false;
}

// The number of bytes below 0x80 from `at` on (at most `count`), 32 at a
// time: ASCII between characters tells neither reading anything new.
int ascii_run(const unsigned char* at, int count) {
  constexpr std::uint64_t high_bits = 0x8080808080808080ull;
  int n = 0;
  while (n + 32 <= count) {
    std::uint64_t words[4];
    std::memcpy(words, at + n, sizeof words);
    if (((words[0] | words[1] | words[2] | words[3]) & high_bits) != 0) break;
    n += 32;
  }
  while (n < count && at[n] < 0x80) ++n;
  return n;
}

}  // namespace

// The character set of the data file, found from its bytes as they come.
struct encoding_scan {
  utf8_state utf8;
  shift_jis_state shift_jis;
  unsigned char first[3] = {};
  std::uint32_t count = 0;
  bool decided = false;  // no later byte changes the answer
  data_file_encoding found = data_file_encoding::shift_jis;
};

namespace {

void scan_bytes(encoding_scan& s, const unsigned char* at, int length) {
  for (int i = 0; i < length && !s.decided;) {
    if (s.count >= 3 && s.utf8.continuations == 0 && s.shift_jis.lead < 0) {
      const int n = ascii_run(at + i, length - i);
      i += n;
      s.count += static_cast<std::uint32_t>(n);
      if (i == length) break;
    }
    const unsigned char byte = at[i++];
    if (s.count < 3) {
      s.first[s.count] = byte;
      if (s.count == 2 && s.first[0] == byte_order_mark[0] && s.first[1] == byte_order_mark[1] &&
          s.first[2] == byte_order_mark[2]) {
        s.found = data_file_encoding::utf8_by_mark;
        s.decided = true;
      }
    }
    ++s.count;
    if (s.decided) break;
    // ASCII between characters tells neither reading anything new.
    if (byte < 0x80 && s.utf8.continuations == 0 && s.shift_jis.lead < 0) continue;
    take_utf8(s.utf8, byte);
    if (s.shift_jis.valid) take_shift_jis(s.shift_jis, byte);
    // A file that is no UTF-8 is moved as bytes, whatever else it is.
    if (!s.utf8.valid) {
      s.found = data_file_encoding::shift_jis;
      s.decided = true;
    }
  }
}

// The answer at the end of the file.
data_file_encoding scan_end(encoding_scan& s) {
  if (s.decided) return s.found;
  if (s.utf8.continuations > 0) s.utf8.valid = false;  // a sequence cut off at the end
  if (s.shift_jis.lead >= 0) s.shift_jis.valid = false;
  // Japanese in UTF-8 is made of three-byte sequences, which Shift-JIS text
  // hardly ever forms; two-byte sequences it forms often (half-width
  // katakana), so those alone tell UTF-8 only where Shift-JIS cannot be.
  if (!s.utf8.valid) return data_file_encoding::shift_jis;
  if (s.utf8.long_sequence) return data_file_encoding::utf8_by_content;
  return s.utf8.multi_byte && !s.shift_jis.valid ? data_file_encoding::utf8_by_content
                                                 : data_file_encoding::shift_jis;
}

void watch_bytes(const unsigned char* at, int length) {
  if (state.watched_scan && !state.watched_scan->decided)
    scan_bytes(*state.watched_scan, at, length);
}

// The field being read. Only the first `limit` bytes are kept: 80 (the
// value's cut), or, for UTF-8, enough to tell a value that is too long.
struct field_buffer {
  unsigned char bytes[utf8_field_capacity] = {};
  int length = 0;
  int limit = text_capacity;
  bool overflow = false;  // bytes were dropped
  // Bytes dropped, counted up to 2: a CR among them may turn out to be the
  // line end's, which cuts nothing.
  int dropped = 0;
  bool fresh = true;     // no byte of the field has come yet
  bool lf_kept = false;  // an LF is among the bytes
  // End-of-file marks met outside quotes and not yet known to be content:
  // those at the very end of the file are none.
  std::int64_t held_marks = 0;
};

// Adds a content byte; false when there was no room for it.
bool keep(field_buffer& field, unsigned char b) {
  field.fresh = false;
  // An LF never goes into a value; in UTF-8 it does not take room either.
  if (csv.format.utf8 && b == line_feed) return false;
  if (field.length < field.limit) {
    field.bytes[field.length++] = b;
    if (b == line_feed) field.lf_kept = true;
    return true;
  }
  field.overflow = true;
  if (field.dropped < 2) ++field.dropped;
  return false;
}

void keep_held_marks(field_buffer& field) {
  for (; field.held_marks > 0; --field.held_marks) keep(field, end_of_file_mark);
}

void clear_field(field_buffer& field) {
  field.length = 0;
  field.overflow = false;
  field.dropped = 0;
  field.fresh = true;
  field.lf_kept = false;
  field.held_marks = 0;
}

// A value and whether it was cut to 80 bytes.
struct taken_value {
  text value;
  bool cut = false;
};

// The value of a field: without the CR of the line end when it was kept,
// and without the LFs of a quoted field. A value cut to 80 bytes keeps
// whole characters: a double-byte character whose second byte was cut off
// is left out (characters counted from the value's first byte).
// `cr_dropped`: the CR of the line end came when the field was full.
[[gnu::noinline]] taken_value take_value_of_any(const field_buffer& field, bool drop_last,
                                                bool cr_dropped, unsigned char* out) {
  int length = drop_last ? field.length - 1 : field.length;
  const unsigned char* bytes = field.bytes;
  int taken = length;
  if (field.lf_kept) {
    taken = 0;
    for (int i = 0; i < length; ++i) {
      if (field.bytes[i] != line_feed) out[taken++] = field.bytes[i];
    }
    bytes = out;
  }
  // A UTF-8 value that does not fit is refused, never cut.
  const bool cut = !csv.format.utf8 && field.dropped > (cr_dropped ? 1 : 0);
  if (cut) taken = whole_characters_length(bytes, taken);
  return {{bytes, taken}, cut};
}

// take_value_of_any, at once for the usual field: whole, no LF in it.
inline taken_value take_value(const field_buffer& field, bool drop_last, bool cr_dropped,
                              unsigned char* out) {
  if (field.dropped == 0 && !field.lf_kept)
    return {{field.bytes, drop_last ? field.length - 1 : field.length}, false};
  return take_value_of_any(field, drop_last, cr_dropped, out);
}

bool fail(data_file_check& result, data_file_fault fault) {
  result.fault = fault;
  result.row = worksheet.scan.row_counter;
  result.column = worksheet.scan.column_counter;
  return false;
}

// The value in Shift-JIS (converted from UTF-8 into `converted` when the
// data file is UTF-8); false with the fault when it cannot be one.
bool shift_jis_value(const field_buffer& field, text& value, unsigned char* converted,
                     data_file_check& result) {
  if (!csv.format.utf8) return true;
  if (field.overflow) return fail(result, data_file_fault::value_too_long);
  int length = value_from_utf8(value.bytes, value.length, converted);
  if (length < 0) return fail(result, data_file_fault::not_shift_jis);
  if (length > text_capacity) return fail(result, data_file_fault::value_too_long);
  value = {converted, length};
  return true;
}

// What the check keeps of a value for the writing, so that the data file is
// read once: every value in reading order, in Shift-JIS, with its place.
// The line ends between two values are the difference of their rows (only
// a line end steps the row). The values of a data file that the worksheet
// can take make at most longest_data_block bytes of cell records, the
// smallest record ("A1", TAB TAB, "S", TAB, one byte, LF) has 8, and their
// rows and columns are those of a worksheet: small, to keep the pages
// touched few.
struct checked_value {
  std::uint16_t row;
  std::uint16_t column;
  std::uint16_t offset;  // of its bytes in the store
  std::uint8_t length;
  std::uint8_t cut : 1;
  std::uint8_t numeric : 1;  // numeric_value
};
// The room of the checked values (csv.reader.checked tells how much of
// it holds the check's). Set when the program is loaded: a run that checks
// nothing never touches it.
struct checked_store {
  checked_value values[longest_data_block / 8 + 1] = {};
  unsigned char bytes[longest_data_block] = {};
};
constinit checked_store store;

}  // namespace

namespace {

void keep_checked_value(text value, bool cut, bool numeric) {
  if (state.checked.overflow || state.checked.count == static_cast<int>(std::size(store.values)) ||
      value.length > static_cast<int>(sizeof store.bytes - state.checked.bytes_used)) {
    state.checked.overflow = true;
    return;
  }
  checked_value& v = store.values[state.checked.count++];
  v.row = static_cast<std::uint16_t>(worksheet.scan.row_counter);
  v.column = static_cast<std::uint16_t>(worksheet.scan.column_counter);
  v.offset = static_cast<std::uint16_t>(state.checked.bytes_used);
  v.length = static_cast<std::uint8_t>(value.length);
  v.cut = cut ? 1 : 0;
  v.numeric = numeric ? 1 : 0;
  copy_short(store.bytes + state.checked.bytes_used, value.bytes, value.length);
  state.checked.bytes_used += static_cast<std::uint32_t>(value.length);
  state.checked.line_ends = 0;
}

// Measures one value and keeps it; false when it is out of reach or cannot
// be converted.
bool deliver(const field_buffer& field, taken_value taken, data_file_check& result) {
  text value = taken.value;
  if (is_empty(value)) return true;
  state.value_cut = taken.cut;
  if (worksheet.scan.row_counter > last_row) return fail(result, data_file_fault::row_too_large);
  if (worksheet.scan.column_counter > last_column)
    return fail(result, data_file_fault::column_too_large);
  unsigned char converted[utf8_field_capacity];
  if (!shift_jis_value(field, value, converted, result)) return false;
  ++result.values;
  result.last_row = worksheet.scan.row_counter;
  if (worksheet.scan.column_counter > result.widest_column)
    result.widest_column = worksheet.scan.column_counter;
  // Every value here fits its cell (rows and columns checked above).
  const bool numeric = numeric_value(value);
  result.record_bytes +=
      record_size(worksheet.scan.row_counter, worksheet.scan.column_counter, value, numeric);
  keep_checked_value(value, taken.cut, numeric);
  return true;
}

// The reading of one pass: the field being read and what the bytes before
// it left.
struct reader {
  data_file_check result;
  field_buffer field;
  bool have_previous = false;
  unsigned char previous = 0;
  bool previous_kept = false;  // the previous byte went into the field
  bool in_quotes = false;
  bool quote_pending = false;  // a quote inside quotes: closing, or the first of two
};

enum class outcome { go_on, fault };

// Adds a run of content bytes, none of them an LF: keep() of each.
[[gnu::always_inline]] inline bool keep_run(field_buffer& field, const unsigned char* bytes,
                                            int count) {
  field.fresh = false;
  const int room = field.limit - field.length;
  const int kept = count < room ? count : room;
  if (kept > 0) {
    copy_short(field.bytes + field.length, bytes, kept);
    field.length += kept;
  }
  if (count == kept) return true;
  field.overflow = true;
  field.dropped = count - kept >= 2 ? 2 : (field.dropped < 2 ? field.dropped + 1 : 2);
  return false;
}

// One byte of the data file.
outcome take_byte(reader& r, unsigned char byte) {
  field_buffer& field = r.field;

  if (r.in_quotes) {
    if (!r.quote_pending) {
      if (byte == quote)
        r.quote_pending = true;
      else
        keep(field, byte);
      return outcome::go_on;
    }
    r.quote_pending = false;
    if (byte == quote) {
      keep(field, quote);  // a doubled quote
      return outcome::go_on;
    }
    r.in_quotes = false;  // the quote closed the field; this byte follows it
    r.have_previous = true;
    r.previous = quote;
  }

  // Every LF ends a line; a CR right before it is the line end's.
  const bool line_end = byte == line_feed;
  const bool cr_line_end = line_end && r.have_previous && r.previous == carriage_return;
  const bool previous_was_kept = r.previous_kept;
  r.have_previous = true;
  r.previous = byte;

  if (byte != comma && !line_end) {
    if (csv.format.rfc4180 && byte == quote && field.fresh) {
      r.in_quotes = true;
      field.fresh = false;
      r.previous_kept = false;
      return outcome::go_on;
    }
    if (byte == end_of_file_mark) {
      field.fresh = false;
      ++field.held_marks;
      r.previous_kept = false;
      return outcome::go_on;
    }
    keep_held_marks(field);
    r.previous_kept = keep(field, byte);
    return outcome::go_on;
  }
  r.previous_kept = false;
  keep_held_marks(field);

  // A CR that came as the 81st byte or later was never kept.
  unsigned char value_bytes[utf8_field_capacity];
  if (!deliver(field,
               take_value(field, cr_line_end && previous_was_kept,
                          cr_line_end && !previous_was_kept, value_bytes),
               r.result))
    return outcome::fault;
  clear_field(field);

  if (line_end) {
    step(worksheet.scan.row_counter);
    worksheet.scan.column_counter = 1;
    ++state.checked.line_ends;
  } else {
    step(worksheet.scan.column_counter);
  }
  return outcome::go_on;
}

// The field is as after a delimiter: nothing read into it yet.
bool untouched(const field_buffer& field) {
  return field.fresh && field.length == 0 && !field.overflow && field.held_marks == 0;
}

// The number of bytes from `at` on (at most `count`) before the first
// special one: sixteen at a time where the processor compares them so.
int content_run(const unsigned char* at, int count, const bool (&special)[256]) {
  int n = 0;
#if defined(__SSE2__)
  const __m128i commas = _mm_set1_epi8(comma);
  const __m128i line_feeds = _mm_set1_epi8(line_feed);
  const __m128i marks = _mm_set1_epi8(end_of_file_mark);
  const __m128i quotes = _mm_set1_epi8(static_cast<char>(special[quote] ? quote : comma));
  while (n + 16 <= count) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + n));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, commas), _mm_cmpeq_epi8(v, line_feeds)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, marks), _mm_cmpeq_epi8(v, quotes)));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return n + __builtin_ctz(static_cast<unsigned>(mask));
    n += 16;
  }
#endif
  while (n < count && !special[at[n]]) ++n;
  return n;
}

// The number of commas from `at` on (at most `count`), 32 or eight at a
// time where it can.
int comma_run(const unsigned char* at, int count) {
  constexpr std::uint64_t eight_commas = 0x2C2C2C2C2C2C2C2Cull;
  int n = 0;
  while (n + 32 <= count) {
    std::uint64_t words[4];
    std::memcpy(words, at + n, sizeof words);
    if (((words[0] ^ eight_commas) | (words[1] ^ eight_commas) | (words[2] ^ eight_commas) |
         (words[3] ^ eight_commas)) != 0)
      break;
    n += 32;
  }
  while (n + 8 <= count) {
    std::uint64_t word;
    std::memcpy(&word, at + n, sizeof word);
    if (word != eight_commas) break;
    n += 8;
  }
  while (n < count && at[n] == comma) ++n;
  return n;
}

// Takes the bytes of the buffered input from `at` on, up to `count`, and
// says how many it took: until the pass is done or has met a fault (the
// byte that ended it taken too), or all of them. Runs of content bytes go
// into the field at once, runs of commas between empty fields are counted
// at once; every other byte goes through take_byte.
int take_bytes(reader& r, const unsigned char* at, int count, outcome& end) {
  // Bytes that are more than content outside quotes.
  bool special[256] = {};
  special[comma] = special[line_feed] = special[end_of_file_mark] = true;
  special[quote] = csv.format.rfc4180;

  int i = 0;
  end = outcome::go_on;
  while (i < count) {
    if (!r.in_quotes && r.field.held_marks == 0) {
      const int j = i + content_run(at + i, count - i, special);
      if (j > i) {
        r.previous_kept = keep_run(r.field, at + i, j - i);
        r.have_previous = true;
        r.previous = at[j - 1];
        i = j;
        continue;
      }
      if (at[i] == comma && untouched(r.field)) {
        // Empty fields: no value, one column each.
        const int n = comma_run(at + i, count - i);
        worksheet.scan.column_counter =
            n > std::numeric_limits<std::int32_t>::max() - worksheet.scan.column_counter
                ? std::numeric_limits<std::int32_t>::max()
                : worksheet.scan.column_counter + n;
        r.previous_kept = false;
        r.have_previous = true;
        r.previous = comma;
        i += n;
        continue;
      }
    } else if (r.in_quotes && !r.quote_pending) {
      int j = i;
      while (j < count && at[j] != quote && at[j] != line_feed) ++j;
      if (j > i) {
        keep_run(r.field, at + i, j - i);
        i = j;
        continue;
      }
    }
    end = take_byte(r, at[i++]);
    if (end != outcome::go_on) break;
  }
  return i;
}

// The data file's next buffered bytes; empty at its end.
text next_input() { return buffered_input(data_file); }

void take_from_file(int count) {
  take_input(data_file, count);
  state.bytes_read += static_cast<std::uint64_t>(count);
}

// Notes a 00 byte among the `count` bytes at `at`, the next of the file.
void look_for_zero(const unsigned char* at, int count) {
  if (state.zero_byte_seen) return;
  const std::uint64_t head = block_tag_search_start;
  const int from = state.bytes_read >= head ? 0 : static_cast<int>(head - state.bytes_read);
  if (from < count && std::memchr(at + from, 0, static_cast<std::size_t>(count - from)))
    state.zero_byte_seen = true;
}

// A UTF-8 data file may start with a byte order mark, which is no content.
// The bytes read ahead that are not one go through take_byte first; false
// when one of them ended the pass.
bool skip_byte_order_mark(reader& r, outcome& end) {
  unsigned char ahead[3] = {};
  int ahead_count = 0;
  while (ahead_count < 3) {
    const text in = next_input();
    if (in.length == 0) break;
    ahead[ahead_count++] = in.bytes[0];
    watch_bytes(in.bytes, 1);
    take_from_file(1);
  }
  bool mark = ahead_count == 3;
  for (int i = 0; mark && i < 3; ++i) mark = ahead[i] == byte_order_mark[i];
  if (mark) return true;
  for (int i = 0; i < ahead_count; ++i) {
    end = take_byte(r, ahead[i]);
    if (end != outcome::go_on) return false;
  }
  return true;
}

// Reads the data file to its end: every value is measured and kept, and the
// first one that cannot be written ends the pass.
data_file_check read_fields() {
  reader r;
  state.checked = {};
  state.checked.start_row = worksheet.scan.row_counter;
  r.field.limit = csv.format.utf8 ? utf8_field_capacity : text_capacity;
  state.bytes_read = 0;
  state.zero_byte_seen = false;

  outcome end = outcome::go_on;
  if (!csv.format.utf8 || skip_byte_order_mark(r, end)) {
    for (;;) {
      const text in = next_input();
      if (in.length == 0) break;
      const int taken = take_bytes(r, in.bytes, in.length, end);
      watch_bytes(in.bytes, taken);
      look_for_zero(in.bytes, taken);
      take_from_file(taken);
      if (end != outcome::go_on) break;
    }
  }
  if (end != outcome::go_on) return r.result;

  // The end of the file. The last line of a file without a final line end
  // (as mode 1 writes its CSV files) still holds a value; a DOS end-of-file
  // mark is not one.
  if (r.in_quotes && !r.quote_pending) {
    fail(r.result, data_file_fault::quote_not_closed);
    return r.result;
  }
  unsigned char value_bytes[utf8_field_capacity];
  deliver(r.field, take_value(r.field, false, false, value_bytes), r.result);
  return r.result;
}

}  // namespace

data_file_check read_data_file() {
  // A data file the check refused for its size was not kept whole.
  if (state.checked.overflow) fatal_stop(msg::too_much_data);
  data_file_check result;
  std::int32_t row = state.checked.start_row;
  const bool echo = progress_echo_on();
  for (int i = 0; i < state.checked.count; ++i) {
    const checked_value& v = store.values[i];
    if (echo)
      for (; row < v.row; ++row) echo_new_line();
    worksheet.scan.row_counter = v.row;
    worksheet.scan.column_counter = v.column;
    const text value = {store.bytes + v.offset, v.length};
    state.value_cut = v.cut;
    ++result.values;
    result.last_row = v.row;
    if (v.column > result.widest_column) result.widest_column = v.column;
    result.record_bytes += write_cell_of_kind(v.row, v.column, value, v.numeric);
    if (echo) {
      echo_text(value);
      echo_text(value_end_echo);
    }
    if (v.cut && state.value_watcher) state.value_watcher(v.row, v.column);
  }
  if (echo)
    for (std::int64_t n = 0; n < state.checked.line_ends; ++n) echo_new_line();
  worksheet.scan.row_counter = state.checked.end_row;
  worksheet.scan.column_counter = state.checked.end_column;
  return result;
}

data_file_check check_data_file() {
  const std::int32_t first_row = worksheet.scan.row_counter;
  const std::int32_t first_column = worksheet.scan.column_counter;
  encoding_scan scan;
  if (state.encoding_watcher) state.watched_scan = &scan;
  data_file_check result = read_fields();
  state.watched_scan = nullptr;
  state.checked.end_row = worksheet.scan.row_counter;
  state.checked.end_column = worksheet.scan.column_counter;
  if (!state.encoding_watcher) return result;

  // The character set, from the rest of the file where the check stopped
  // before its end.
  for (text in; !scan.decided && (in = next_input()).length > 0;) {
    scan_bytes(scan, in.bytes, in.length);
    take_input(data_file, in.length);
  }
  const bool was_utf8 = csv.format.utf8;
  const data_file_encoding found = scan_end(scan);
  state.reads_both_ways = found != data_file_encoding::utf8_by_mark && scan.utf8.valid &&
                          scan.shift_jis.valid && scan.utf8.multi_byte;
  state.encoding_watcher(found);
  if (csv.format.utf8 == was_utf8) return result;
  // Read as the other character set, the check starts again.
  void (*const watcher)(data_file_encoding) = state.encoding_watcher;
  state.encoding_watcher = nullptr;
  rewind_file(data_file);
  worksheet.scan.row_counter = first_row;
  worksheet.scan.column_counter = first_column;
  result = check_data_file();
  state.encoding_watcher = watcher;
  return result;
}

message_value data_fault_message(const data_file_check& check) {
  text what;
  switch (check.fault) {
    case data_file_fault::not_shift_jis:
      what = msg::not_shift_jis;
      break;
    case data_file_fault::value_too_long:
      what = msg::value_too_long;
      break;
    case data_file_fault::quote_not_closed:
      what = msg::quote_not_closed;
      break;
    default:
      return {};
  }
  message_value m = message_about_subject(what);
  m.place = message_place::data_file_value;
  m.row = check.row;
  m.column = check.column;
  return m;
}
