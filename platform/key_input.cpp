#include "platform/key_input.h"

#include <cstdint>
#include <cstring>

#include "platform/cp932.h"
#include "platform/key_codes.h"

namespace {

constexpr unsigned char esc = key_escape;

// Home and End: cursor left and right with CTRL held.
constexpr int key_home = key_left;
constexpr int key_end = key_right;

// Keys decoded but not yet taken (Delete gives two).
constexpr int queue_capacity = 8;

// The bytes held and the keys decoded: one value, started by
// key_input_reset (= {}).
struct key_input_state {
  bool pass_through = false;
  unsigned char held[key_input_capacity] = {};
  int held_count = 0;
  key_event queue[queue_capacity] = {};
  int queue_start = 0;
  int queue_count = 0;
};
key_input_state keys;

void push(int code, bool bs = false, bool ctrl = false) {
  if (keys.queue_count == queue_capacity) return;
  key_event& k = keys.queue[(keys.queue_start + keys.queue_count) % queue_capacity];
  k.code = code;
  k.bs_held = bs;
  k.ctrl_held = ctrl;
  ++keys.queue_count;
}

void drop(int count) {
  std::memmove(keys.held, keys.held + count, static_cast<std::size_t>(keys.held_count - count));
  keys.held_count -= count;
}

// The first parameter and the modifier of a sequence like "1;5": modifier
// 5 (and others with the CTRL bit) means CTRL.
void parameters(const unsigned char* p, int length, int* first, bool* ctrl) {
  int numbers[2] = {0, 0};
  int index = 0;
  for (int i = 0; i < length; ++i) {
    if (p[i] == ';') {
      if (index < 1) ++index;
    } else if (p[i] >= '0' && p[i] <= '9') {
      if (numbers[index] < 1000) numbers[index] = numbers[index] * 10 + (p[i] - '0');
    }
  }
  *first = numbers[0];
  // rxvt sends the modifier of Ctrl+cursor as the only parameter (ESC "[5D").
  int modifier = index > 0 ? numbers[1] : (length > 0 && numbers[0] >= 2 ? numbers[0] : 0);
  *ctrl = modifier >= 2 && ((modifier - 1) & 4) != 0;
}

// ESC "[" or ESC "O", parameters, final byte: the key it stands for.
void sequence_key(unsigned char introducer, const unsigned char* p, int length,
                  unsigned char final) {
  int first = 0;
  bool ctrl = false;
  parameters(p, length, &first, &ctrl);
  bool private_params = length > 0 && (p[0] < '0' || p[0] > ';');
  if (private_params) return;  // mouse reports and the like
  switch (final) {
    case 'A':
      push(key_up);
      return;
    case 'B':
      push(key_down);
      return;
    case 'C':
      ctrl ? push(key_end, false, true) : push(key_right);
      return;
    case 'D':
      ctrl ? push(key_home, false, true) : push(key_left_or_bs);
      return;
    case 'c':  // rxvt: ESC "Oc" is Ctrl+Right
      if (introducer == 'O') push(key_end, false, true);
      return;
    case 'd':
      if (introducer == 'O') push(key_home, false, true);
      return;
    case 'H':
      push(key_home, false, true);
      return;
    case 'F':
      push(key_end, false, true);
      return;
    case '~':
      if (introducer != '[') return;
      switch (first) {
        case 1:
        case 7:
          push(key_home, false, true);
          return;
        case 4:
        case 8:
          push(key_end, false, true);
          return;
        case 3:  // Delete: ESC and "D" at once, as the PC-9801 sent it
          push(esc);
          push(key_delete_follow);
          return;
        default:
          return;
      }
    default:
      return;  // unknown: no key
  }
}

// Decodes keys from the front of the held bytes; stops at an incomplete
// start. With time_out, an incomplete start is resolved instead.
void decode(bool time_out) {
  while (keys.held_count > 0 && keys.queue_count < queue_capacity - 1) {
    unsigned char b = keys.held[0];
    if (b == esc) {
      if (keys.held_count == 1) {
        if (!time_out) return;
        push(esc);
        drop(1);
        continue;
      }
      unsigned char introducer = keys.held[1];
      if (introducer != '[' && introducer != 'O') {
        push(esc);  // ESC and the next key (which stays for the next take)
        drop(1);
        continue;
      }
      // Parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, final 0x40-0x7E.
      int i = 2;
      while (i < keys.held_count && keys.held[i] >= 0x20 && keys.held[i] <= 0x3F) ++i;
      if (i == keys.held_count) {
        if (!time_out) return;
        drop(keys.held_count);  // an unfinished sequence: no key
        continue;
      }
      unsigned char final = keys.held[i];
      if (final >= 0x40 && final <= 0x7E) {
        sequence_key(introducer, keys.held + 2, i - 2, final);
        drop(i + 1);
      } else {
        drop(i);  // broken off by another byte: dropped, the byte stays
      }
      continue;
    }
    if (b == 0x7F || b == 0x08) {
      push(key_left_or_bs, true);
      drop(1);
      continue;
    }
    if (b == 0x00) {
      drop(1);  // indistinguishable from no key
      continue;
    }
    if (b < 0x80) {
      push(b);
      drop(1);
      continue;
    }
    if (keys.pass_through) {
      if (cp932::is_lead_byte(b)) {
        if (keys.held_count < 2) {
          if (!time_out) return;
          drop(1);  // a lead byte without its trail is no key
          continue;
        }
        push(b * 256 + keys.held[1]);
        drop(2);
        continue;
      }
      push(b);
      drop(1);
      continue;
    }
    std::uint32_t cp = 0;
    int n = cp932::utf8_get(keys.held, keys.held_count, &cp);
    if (n == 0) {
      if (!time_out) return;
      drop(keys.held_count);
      continue;
    }
    if (n < 0) {
      drop(1);
      continue;
    }
    drop(n);
    int code = cp932::encode(cp);
    if (code > 0) push(code);  // a character without a Shift-JIS form gives nothing
  }
}

}  // namespace

void key_input_reset(bool pass) {
  keys = {};
  keys.pass_through = pass;
}

int key_input_room() { return key_input_capacity - keys.held_count; }

void key_input_feed(const unsigned char* bytes, int count) {
  if (count > key_input_room()) count = key_input_room();
  if (count <= 0) return;
  std::memcpy(keys.held + keys.held_count, bytes, static_cast<std::size_t>(count));
  keys.held_count += count;
}

bool key_input_take(key_event* key) {
  if (keys.queue_count == 0) decode(false);
  if (keys.queue_count == 0) return false;
  *key = keys.queue[keys.queue_start];
  keys.queue_start = (keys.queue_start + 1) % queue_capacity;
  --keys.queue_count;
  return true;
}

bool key_input_incomplete() {
  if (keys.queue_count == 0) decode(false);
  return keys.queue_count == 0 && keys.held_count > 0;
}

void key_input_time_out() { decode(true); }
