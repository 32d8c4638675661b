/*
 * Plays a console stream onto a grid of byte cells. feed takes the bytes of a trusted write as
 * controls, which move the cursor, clear or set the colour, and the bytes of other writes as text,
 * which place_text puts at the cursor. A double-byte character or a control sequence may be split
 * over several calls of feed, since the waiting lead byte and the unfinished sequence are kept
 * between them.
 */
#include "pc98_screen.h"

#include <cstring>

#include "platform/cp932.h"

namespace {
// The screen draws the pairs of the code page's rows.
bool is_lead(unsigned char b) { return cp932::is_coded_lead_byte(b); }
bool is_trail(unsigned char b) { return cp932::is_trail_byte(b); }
}  // namespace

void pc98_screen::clear() {
  std::memset(cells_, ' ', sizeof cells_);
  for (auto& r : colours_)
    for (int& c : r) c = 0;
  row_ = 1;
  column_ = 1;
  colour_ = 0;
  cursor_visible_ = true;
  beeps_ = queries_ = unknown_ = 0;
  pending_lead_ = -1;
  sequence_.clear();
  in_sequence_ = false;
}

void pc98_screen::feed(const std::string& bytes, int trusted) {
  feed(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
       trusted);
}

void pc98_screen::feed(const unsigned char* bytes, int count, int trusted) {
  for (int i = 0; i < count; ++i) {
    unsigned char b = bytes[i];
    if (trusted) {
      // A lead byte still waiting is shown before the control acts; later it would land where the
      // control had moved the cursor, or in another colour.
      flush_lead();
      control_byte(b);
      continue;
    }
    // Text ends an unfinished control sequence, which is dropped without being counted as unknown.
    in_sequence_ = false;
    if (pending_lead_ >= 0) {
      unsigned char pair[2] = {static_cast<unsigned char>(pending_lead_), b};
      pending_lead_ = -1;
      if (is_trail(b)) {
        place_text(pair, 2);
        continue;
      }
      // The byte does not complete the pair: the lead byte is shown alone, and the new byte goes
      // on to the test below as one of its own.
      place_text(pair, 1);
    }
    if (is_lead(b))
      pending_lead_ = b;
    else
      place_text(&b, 1);
  }
}

void pc98_screen::flush_lead() {
  if (pending_lead_ < 0) return;
  auto lead = static_cast<unsigned char>(pending_lead_);
  pending_lead_ = -1;
  place_text(&lead, 1);
}

// Moves down a row and keeps the column. On the last row the screen scrolls instead: the top row
// is lost, the colours move with their cells, and a blank row comes in below.
void pc98_screen::line_feed() {
  if (row_ < rows) {
    ++row_;
    return;
  }
  std::memmove(cells_[0], cells_[1], sizeof cells_[0] * (rows - 1));
  std::memmove(colours_[0], colours_[1], sizeof colours_[0] * (rows - 1));
  std::memset(cells_[rows - 1], ' ', columns);
  for (int& c : colours_[rows - 1]) c = 0;
}

void pc98_screen::place_text(const unsigned char* bytes, int count) {
  // At column 80 a single byte still fits (80 + 1 - 1 = 80), but a pair would need column 81 and
  // starts the next line. After a byte in column 80 the cursor waits at 81, and the line changes
  // only when more text comes.
  if (column_ + count - 1 > columns) {
    column_ = 1;
    line_feed();
  }
  for (int i = 0; i < count; ++i) {
    cells_[row_ - 1][column_ - 1] = bytes[i];
    colours_[row_ - 1][column_ - 1] = colour_;
    ++column_;
  }
}

void pc98_screen::control_byte(unsigned char b) {
  if (in_sequence_) {
    if (b >= 0x20 && b <= 0x7E) {
      sequence_ += static_cast<char>(b);
      // The first byte after ESC must be "[". It is itself above 0x40, so the test for the final
      // byte starts only with the second.
      if (sequence_.size() == 1 && b != '[') {
        in_sequence_ = false;
        ++unknown_;
      } else if (sequence_.size() > 1 && b >= 0x40) {
        in_sequence_ = false;
        control_sequence();
      }
      return;
    }
    // A byte outside the printable range breaks the sequence off. It counts as one unknown
    // control, and the byte is then obeyed below in its own right.
    in_sequence_ = false;
    ++unknown_;
  }
  switch (b) {
    case 0x1B:
      in_sequence_ = true;
      sequence_.clear();
      break;
    case 0x08:
      // From the waiting place at 81 the cursor steps back onto column 80, the last cell.
      if (column_ > columns)
        column_ = columns;
      else if (column_ > 1)
        --column_;
      break;
    case 0x0C:
      if (column_ < columns) ++column_;
      break;
    case '\r':
      column_ = 1;
      break;
    case '\n':
      line_feed();
      break;
    case 0x07:
      ++beeps_;
      break;
    default:
      ++unknown_;
      break;
  }
}

// sequence_ holds "[" parameters final.
void pc98_screen::control_sequence() {
  std::string params = sequence_.substr(1, sequence_.size() - 2);
  char final = sequence_.back();
  // An empty parameter gives the fallback; one with anything but digits gives -1, which the
  // callers count as unknown.
  auto number = [](const std::string& s, int fallback) {
    if (s.empty()) return fallback;
    int v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return -1;
      v = v * 10 + (c - '0');
    }
    return v;
  };
  if (final == 'H') {
    std::size_t semi = params.find(';');
    // "12;5" gives row 12, column 5; no parameters give the top left corner; "0;90" is brought
    // into range as row 1, column 80.
    int r = number(params.substr(0, semi), 1);
    int c = semi == std::string::npos ? 1 : number(params.substr(semi + 1), 1);
    if (r < 0 || c < 0) {
      ++unknown_;
      return;
    }
    row_ = r < 1 ? 1 : (r > rows ? rows : r);
    column_ = c < 1 ? 1 : (c > columns ? columns : c);
  } else if (final == 'J' && params == "2") {
    // Unlike clear(), this keeps the current colour, the cursor's visibility and the counts.
    std::memset(cells_, ' ', sizeof cells_);
    for (auto& r : colours_)
      for (int& c : r) c = 0;
    row_ = column_ = 1;
  } else if (final == 'm') {
    int n = number(params, 0);
    if (n < 0)
      ++unknown_;
    else
      colour_ = n;
  } else if (final == 'h' && params == ">5") {
    // For this mode h hides the cursor and l shows it.
    cursor_visible_ = false;
  } else if (final == 'l' && params == ">5") {
    cursor_visible_ = true;
  } else if (final == 'n' && params == "6") {
    ++queries_;
  } else {
    ++unknown_;
  }
}

std::string pc98_screen::row_bytes(int row) const {
  if (row < 1 || row > rows) return {};
  return std::string(reinterpret_cast<const char*>(cells_[row - 1]), columns);
}

std::string pc98_screen::row_text(int row) const {
  std::string s = row_bytes(row);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string pc98_screen::text_at(int row, int column, int length) const {
  std::string s = row_bytes(row);
  if (column < 1 || column > columns) return {};
  return s.substr(static_cast<std::size_t>(column - 1), static_cast<std::size_t>(length));
}

int pc98_screen::colour_at(int row, int column) const {
  if (row < 1 || row > rows || column < 1 || column > columns) return 0;
  return colours_[row - 1][column - 1];
}
