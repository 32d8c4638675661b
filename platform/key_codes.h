// The key codes of the PC-9801 keyboard that the program acts on: what the
// console's key input gives for each key (a byte, or lead byte * 256 +
// trail byte for a double-byte character), and what the menu and the line
// editor look for.
#pragma once

inline constexpr int key_up = 0x0B;
inline constexpr int key_down = 0x0A;
// The cursor-left key and the BS key both send 0x08; which one it was is
// told by whether BS is held.
inline constexpr int key_left_or_bs = 0x08;
// Cursor left; with CTRL held, to the start of the line (Home).
inline constexpr int key_left = 0x1D;
// Cursor right; with CTRL held, to the end of the line (End).
inline constexpr int key_right = 0x0C;
inline constexpr int key_right_alt = 0x1C;
inline constexpr int key_tab = 0x09;
inline constexpr int key_return = 0x0D;
inline constexpr int key_escape = 0x1B;
inline constexpr int key_erase = 0x18;  // Ctrl-X
// "D" right after ESC, both at once: Delete.
inline constexpr int key_delete_follow = 0x44;
