/*
 * Puts worksheet files together as plain byte strings for the tests to write out and compare with.
 * Cell records are made one by one and joined by the caller into the records of a worksheet, and
 * bytes() then lays head, tag, length field, data block and tail end to end. The length field is
 * worked out only at that point, so a test may change any part beforehand, or force a wrong
 * length. No state is kept between calls.
 */
#include "worksheet_builder.h"

#include <cstdio>
#include <cstdlib>

#include "file_bytes.h"
#include "platform/cp932.h"

namespace worksheet_builder {

std::string sjis(std::string_view utf8) {
  // Room for twice the UTF-8 bytes, plus one so that the buffer is not empty even for an empty
  // text. 漢 is three bytes in UTF-8, so it gets seven and uses two.
  std::string out(utf8.size() * 2 + 1, '\0');
  int n =
      cp932::from_utf8(utf8.data(), static_cast<int>(utf8.size()),
                       reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(out.size()));
  if (n < 0) {
    std::fprintf(stderr, "worksheet_builder::sjis: no Shift-JIS form for a character\n");
    std::abort();
  }
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string preamble_mark() { return "@18"; }
std::string preamble_end() { return "\x95\xAA\x0A"; }

std::string preamble(std::string_view before, std::string_view between) {
  return std::string(before) + preamble_mark() + std::string(between) + preamble_end();
}

std::string record_bytes(const cell_record& r) {
  // The two TABs round second_field are written even when it is empty, which gives the double TAB
  // seen in most test records.
  std::string out = r.reference + '\t' + r.second_field + '\t' + r.type + r.separator;
  if (r.type == 'N') out += r.first_value + '\t';
  return out + r.value + r.end;
}

std::string string_record(std::string_view reference, std::string_view value) {
  cell_record r;
  r.reference = reference;
  r.value = value;
  return record_bytes(r);
}

std::string numeric_record(std::string_view reference, std::string_view first_value,
                           std::string_view value) {
  cell_record r;
  r.reference = reference;
  r.type = 'N';
  r.first_value = first_value;
  r.value = value;
  return record_bytes(r);
}

std::string column_letters(int column) {
  std::string letters;
  // There is no zero digit in column letters, hence the 1 taken off before both the remainder and
  // the division. For 28, 27 % 26 gives B and 27 / 26 leaves 1, which gives A in front: AB. For
  // 702 it gives ZZ, and a column below 1 gives no letters.
  for (int c = column; c > 0; c = (c - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters;
}

namespace {

std::string reference_of(int row, int column) {
  return column_letters(column) + std::to_string(row);
}

// The records of full_records, the count through *count.
std::string fill_block(std::string_view preamble, int* count) {
  constexpr std::size_t longest_block = 65535;
  std::string records;
  std::string last_reference;
  std::string last_value;
  std::size_t last_start = 0;
  int cells = 0;
  int cells_before_last = 0;
  for (int row = 1;; ++row) {
    for (int column = 1; column <= 12; ++column) {
      const std::string reference = reference_of(row, column);
      const std::string value = column % 2 ? "cell " + reference : std::to_string(row * column);
      const std::string record =
          column % 2 ? string_record(reference, value) : numeric_record(reference, value, value);
      // Tested before the record is added, so records never passes the limit on the way.
      if (preamble.size() + records.size() + record.size() > longest_block) {
        // From the last text value on, the room left goes into that value.
        records.resize(last_start);
        // Measured after the cut back to last_start. The last text record had fitted there
        // unlengthened, so the room is zero or more.
        const std::size_t room = longest_block - preamble.size() - records.size() -
                                 string_record(last_reference, last_value).size();
        records += string_record(last_reference, last_value + std::string(room, 'x'));
        if (count) *count = cells_before_last + 1;
        return records;
      }
      // Remembers where the newest text record starts and how many cells stand before it. Text and
      // numbers alternate, so at most one numeric record is dropped along with it when the block
      // is full.
      if (column % 2) {
        last_reference = reference;
        last_value = value;
        last_start = records.size();
        cells_before_last = cells;
      }
      records += record;
      ++cells;
    }
  }
}

}  // namespace

std::string full_records(std::string_view preamble) { return fill_block(preamble, nullptr); }

int full_record_count(std::string_view preamble) {
  int count = 0;
  fill_block(preamble, &count);
  return count;
}

std::string data_block(const worksheet& w) { return w.preamble + w.records; }

int data_block_start(const worksheet& w) {
  // Counts two bytes for the length field, so it holds only for a worksheet whose length_bytes is
  // unset or two bytes long.
  return static_cast<int>(w.head.size() + w.tag.size() + 2);
}

std::string bytes(const worksheet& w) {
  std::string block = data_block(w);
  std::string length_field;
  if (w.length_bytes) {
    length_field = *w.length_bytes;
  } else {
    // A forced length is written as it is, right or wrong. The computed one keeps the low 16 bits,
    // so a block of 65536 bytes would say 0. A block of 300 bytes gives 2C 01.
    unsigned value = w.length ? *w.length : static_cast<unsigned>(block.size() & 0xFFFF);
    length_field += static_cast<char>(value & 0xFF);
    length_field += static_cast<char>(value >> 8);
  }
  return w.head + w.tag + length_field + block + w.tail;
}

void write_worksheet(const std::string& path, const worksheet& w) {
  write_bytes_to(path, bytes(w));
}

worksheet with_records(std::string records) {
  worksheet w;
  w.head = std::string(search_start, '\x01') + "HEAD";
  w.records = std::move(records);
  // The size is given because the text begins with a zero byte, which would otherwise end it at
  // once.
  w.tail = std::string("\x00TAIL", 5);
  return w;
}

}  // namespace worksheet_builder
