// The console device's key translation, on arbitrary terminal input.
//
// Input: one byte of set-up (bit 0: Shift-JIS pass-through instead of
// UTF-8), then pieces as the terminal delivers them: a head byte with the
// piece's length (0 to 63) in its low bits, bit 6: the wait for more bytes
// runs out after the piece, bit 7: the keys are left waiting (not taken)
// after it; then the piece's bytes.
//
// Every key is one key of the program: a code of 1 to 0xFFFF; 0x100 and
// above a double-byte character with a lead byte in the high byte (from a
// UTF-8 terminal, one that Shift-JIS has); below 0x100 never a lead byte.
// And no input stays stuck: after the wait runs out, everything held is
// decoded or dropped.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/cp932.h"
#include "platform/key_input.h"

namespace {

[[noreturn]] void fail(const char* what, int code) {
  std::fprintf(stderr, "\n*** calcconv fuzz: %s (key code %04X)\n", what, code);
  std::abort();
}

bool lead(int b) { return cp932::is_lead_byte(static_cast<unsigned char>(b)); }

bool pass_through = false;

void check_key(const key_event& k) {
  if (k.code < 1 || k.code > 0xFFFF) fail("a key code out of range", k.code);
  if (k.code >= 0x100) {
    if (!lead(k.code >> 8)) fail("a double-byte key without a lead byte", k.code);
    if (!pass_through && cp932::decode_double(static_cast<unsigned char>(k.code >> 8),
                                              static_cast<unsigned char>(k.code & 0xFF)) == 0)
      fail("a double-byte key that is no Shift-JIS character", k.code);
  } else if (lead(k.code)) {
    fail("a lone lead byte as a key", k.code);
  }
}

// Takes every key decoded so far; the number taken.
int take_all() {
  int taken = 0;
  key_event k;
  while (key_input_take(&k)) {
    check_key(k);
    ++taken;
  }
  return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  pass_through = (data[0] & 1) != 0;
  key_input_reset(pass_through);

  std::size_t i = 1;
  while (i < size) {
    unsigned char head = data[i++];
    std::size_t length = head & 0x3F;
    if (length > size - i) length = size - i;
    int room = key_input_room();
    if (room < 0 || room > key_input_capacity) fail("the input room is out of range", room);
    key_input_feed(data + i, static_cast<int>(length));
    i += length;
    if (head & 0x80) continue;
    take_all();
    if (head & 0x40) {
      key_input_time_out();
      take_all();
    }
  }

  // The wait runs out until nothing is held: each round decodes or drops.
  for (int round = 0; key_input_incomplete() || take_all() > 0; ++round) {
    if (round > 2 * key_input_capacity) fail("held input never comes out", 0);
    key_input_time_out();
    take_all();
  }
  return 0;
}
