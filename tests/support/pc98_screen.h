// A PC-9801 text screen for tests: 25 rows of 80 byte cells and a cursor,
// driven by the console stream the program writes (the same stream the
// console device gets, with its trusted marks).
//
// Text bytes are stored as they are, one cell each, also control bytes and
// ESC (they are shown, never obeyed). A double-byte character that does not
// fit into the rest of the line starts the next line, as on the console.
#pragma once

#include <string>

class pc98_screen {
 public:
  static constexpr int rows = 25;
  static constexpr int columns = 80;

  pc98_screen() { clear(); }

  // Blank screen, cursor at (1, 1) and visible, default colour, counts zero.
  void clear();
  void feed(const unsigned char* bytes, int count, int trusted);
  void feed(const std::string& bytes, int trusted);

  // Row 1 to 25: its 80 bytes, or with the trailing spaces cut.
  std::string row_bytes(int row) const;
  std::string row_text(int row) const;
  // `length` bytes of a row from `column` on (1-based).
  std::string text_at(int row, int column, int length) const;
  // The colour (SGR number; 0 = default) a cell was written in.
  int colour_at(int row, int column) const;

  int cursor_row() const { return row_; }
  // 81 after a byte was written into column 80 (the next byte wraps).
  int cursor_column() const { return column_; }
  bool cursor_visible() const { return cursor_visible_; }

  int beeps() const { return beeps_; }
  int cursor_queries() const { return queries_; }
  // Control output that the console does not know (a fault in the program).
  int unknown_controls() const { return unknown_; }

 private:
  void place_text(const unsigned char* bytes, int count);
  void line_feed();
  void control_byte(unsigned char b);
  void control_sequence();
  void flush_lead();

  unsigned char cells_[rows][columns];
  int colours_[rows][columns];
  int row_ = 1;
  int column_ = 1;
  int colour_ = 0;
  bool cursor_visible_ = true;
  int beeps_ = 0;
  int queries_ = 0;
  int unknown_ = 0;
  int pending_lead_ = -1;
  std::string sequence_;
  bool in_sequence_ = false;
};
