/*
 * Lets the user type and edit one line of Shift-JIS text in a field on the screen. read_line fixes
 * the field at the cursor, then takes one key at a time and passes it to a step that changes the
 * buffer and the screen together. Positions count bytes, and one byte takes one column, so between
 * keys the screen cursor stands at field_column plus edit_position. The steps must keep this, as
 * redraws start from wherever the cursor is.
 */
#include "app/line_input.h"

#include <algorithm>
#include <cstring>

#include "app/app.h"
#include "app/texts.h"
#include "services/console.h"
#include "services/files.h"

namespace {

// The buffer's 80 bytes double as the screen width, so a field that ends at the screen's edge also
// fits the buffer.
constexpr int screen_columns = static_cast<int>(sizeof line_input_state::edit_buffer);

// This file's part of the program's state.
constexpr line_input_state& line = app.line_input;

}  // namespace

namespace {

const unsigned char space = ' ';

void write_spaces(int count) {
  for (int i = 0; i < count; ++i) print_text({&space, 1});
}

// Writes from wherever the cursor is, so callers first put it at the start of the field.
void blank_field() {
  hide_cursor();
  write_spaces(line.field_width);
  move_cursor(line.field_row, line.field_column);
  show_cursor();
}

// Bytes of the character under the cursor (0 at the end of the text).
int size_under_cursor() {
  int after = line.buffer_length - line.edit_position;
  if (after <= 0) return 0;
  // A lead byte that ends the text counts as one byte, so that no step goes past buffer_length.
  if (after >= 2 && is_lead_byte(line.edit_buffer[line.edit_position])) return 2;
  return 1;
}

// Bytes of the character before the cursor (0 at the start of the text).
int size_before_cursor() {
  if (line.edit_position == 0) return 0;
  // A trail byte can have the value of a lead byte, so the length of the run of lead bytes ending
  // two back decides: odd means a pair. In 83 83 41, the cursor at 2 counts one lead and gives 2;
  // at 3 it counts two and gives 1.
  int leads = 0;
  for (int i = line.edit_position - 2; i >= 0 && is_lead_byte(line.edit_buffer[i]); --i) ++leads;
  return (leads % 2 == 1) ? std::min(2, line.edit_position) : 1;
}

void redraw_from_cursor(int trailing_spaces) {
  hide_cursor();
  int row = 0;
  int column = 0;
  query_cursor(&row, &column);
  print_text({line.edit_buffer + line.edit_position, line.buffer_length - line.edit_position});
  write_spaces(trailing_spaces);
  move_cursor(row, column);
  show_cursor();
}

void insert_bytes(const unsigned char* bytes, int count) {
  // Refused whole: with one byte of room left, a two-byte character changes nothing.
  if (count > line.field_width - line.buffer_length) return;
  bool text_follows = line.edit_position < line.buffer_length;
  std::memmove(line.edit_buffer + line.edit_position + count, line.edit_buffer + line.edit_position,
               static_cast<std::size_t>(line.buffer_length - line.edit_position));
  std::memcpy(line.edit_buffer + line.edit_position, bytes, static_cast<std::size_t>(count));
  line.buffer_length += count;
  print_text({bytes, count});
  line.edit_position += count;
  if (text_follows) redraw_from_cursor(0);
}

void insert_key(int key) {
  unsigned char bytes[2];
  // A two-byte character comes as one number, lead byte high: 0x8341 is stored as 83, then 41.
  if (key >= 0x100) {
    bytes[0] = static_cast<unsigned char>(key >> 8);
    bytes[1] = static_cast<unsigned char>(key & 0xFF);
    insert_bytes(bytes, 2);
  } else {
    bytes[0] = static_cast<unsigned char>(key);
    insert_bytes(bytes, 1);
  }
}

void insert_tab() {
  // Fills to the next multiple of 8 counted from the field's start, not the screen's: position 5
  // gets 3 spaces, position 8 gets 8.
  int n = 8 - (line.edit_position % 8);
  if (n > line.field_width - line.buffer_length) return;
  unsigned char spaces[8];
  std::memset(spaces, ' ', sizeof spaces);
  insert_bytes(spaces, n);
}

void delete_under_cursor() {
  int size = size_under_cursor();
  if (size == 0) return;
  std::memmove(line.edit_buffer + line.edit_position, line.edit_buffer + line.edit_position + size,
               static_cast<std::size_t>(line.buffer_length - line.edit_position - size));
  line.buffer_length -= size;
  // The spaces reach the field's end and wipe what the longer text left there.
  redraw_from_cursor(line.field_width - line.buffer_length);
}

void cursor_to_start() {
  move_cursor(line.field_row, line.field_column);
  line.edit_position = 0;
}

void cursor_to_end() {
  move_cursor(line.field_row, line.field_column + line.buffer_length);
  line.edit_position = line.buffer_length;
}

void cursor_left() {
  if (ctrl_key_held()) {
    cursor_to_start();
    return;
  }
  int size = size_before_cursor();
  for (int i = 0; i < size; ++i) cursor_left_step();
  line.edit_position -= size;
}

void cursor_right() {
  if (ctrl_key_held()) {
    cursor_to_end();
    return;
  }
  int size = size_under_cursor();
  for (int i = 0; i < size; ++i) cursor_right_step();
  line.edit_position += size;
}

void backspace() {
  if (line.edit_position == 0) return;
  cursor_left();
  delete_under_cursor();
}

void erase_all() {
  move_cursor(line.field_row, line.field_column);
  line.buffer_length = 0;
  line.edit_position = 0;
  blank_field();
}

}  // namespace

text read_line(int max_length) {
  if (max_length == 0) fatal_stop(msg::zero_field_width);
  query_cursor(&line.field_row, &line.field_column);
  // Starting at column 30, a limit of 79 becomes 50.
  line.field_width = std::min(max_length, screen_columns - line.field_column);
  if (line.field_width < 0) line.field_width = 0;
  line.buffer_length = 0;
  line.edit_position = 0;
  blank_field();

  for (;;) {
    int key = wait_key();
    switch (key) {
      case key_return:
        move_cursor(line.field_row, line.field_column + line.buffer_length);
        reset_attributes();
        new_line();
        return {line.edit_buffer, line.buffer_length};
      case key_escape: {
        // ESC with nothing behind it (0) empties the field and returns; with key_delete_follow it
        // deletes; any other follower is dropped.
        int next = poll_key();
        if (next == key_delete_follow) {
          delete_under_cursor();
        } else if (next == 0) {
          move_cursor(line.field_row, line.field_column);
          line.buffer_length = 0;
          line.edit_position = 0;
          blank_field();
          reset_attributes();
          new_line();
          return {line.edit_buffer, 0};
        }
        break;
      }
      case key_left_or_bs:
        if (bs_key_held())
          backspace();
        else
          cursor_left();
        break;
      case key_left:
        cursor_left();
        break;
      case key_right:
      case key_right_alt:
        cursor_right();
        break;
      case key_tab:
        insert_tab();
        break;
      case key_erase:
        erase_all();
        break;
      default:
        if (key >= 0x20) insert_key(key);
        // Other control keys (Ctrl-C, cursor up and down, ...) do nothing here.
        break;
    }
  }
}
