// Text from the host (a file name, an argument, a catalogue's text) as a
// terminal of the locale takes it, one character at a time: which of its
// characters are written as they are, and which must be shown some other
// way, so that nothing in the text acts on the terminal.
#pragma once

#include <cstdint>

enum class host_character_kind {
  plain,         // a character of the locale: its bytes are written as they are
  control,       // C0 or DEL (one byte), or a C1 control in UTF-8 (two bytes)
  no_character,  // one byte that is no character of the locale
};

struct host_character {
  host_character_kind kind;
  int length;                // the bytes of the text it takes, at least 1
  std::uint32_t code_point;  // its Unicode character; U+FFFD for no_character
};

// The character at the start of text[0..count) (count at least 1), in
// Shift-JIS or in UTF-8. In Shift-JIS a lead byte is a character only with
// a trail byte that makes a coded character with it; a lone one (at the
// end, or before a byte that cannot follow it) is a byte of no character,
// and so are 0x80, 0xA0 and 0xFD-0xFF on their own.
host_character next_host_character(const unsigned char* text, int count, bool shift_jis);
