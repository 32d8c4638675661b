// Host terminal input bytes as PC-9801 key codes.
//
// Bytes are fed in as they are read, in pieces of any size; decoded keys are
// taken out one at a time. An escape sequence that has not yet arrived in
// full waits for more bytes; a lone ESC becomes the ESC key only after a
// short time without a following byte (key_input_time_out).
#pragma once

struct key_event {
  int code = 0;  // the byte, or lead byte * 256 + trail byte
  bool bs_held = false;
  bool ctrl_held = false;
};

// How long a started escape sequence waits for its next byte.
inline constexpr int key_escape_wait_ms = 50;
inline constexpr int key_input_capacity = 512;

// Empties the input: UTF-8 terminal input, or Shift-JIS (pass-through).
void key_input_reset(bool pass_through);

// Room for more bytes; key_input_feed takes at most this many.
int key_input_room();
void key_input_feed(const unsigned char* bytes, int count);

// The next key: true with *key set, false when none is decoded yet.
bool key_input_take(key_event* key);
// True when the bytes held are the start of a sequence that waits for more.
bool key_input_incomplete();
// No byte came in time: the waiting start is decoded as it is (a lone ESC
// becomes the ESC key; a part of another sequence is dropped).
void key_input_time_out();
