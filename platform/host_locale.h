// The host's character set, as the locale names it, and the host's file
// names in the Shift-JIS form that the DOS functions take.
#pragma once

// Whether the locale's character set is Shift-JIS (then text passes to and
// from the host unchanged; otherwise the host's text is UTF-8). A locale
// that is named but not installed still tells the character set by its
// name (LC_ALL, LC_CTYPE, LANG).
bool host_locale_is_shift_jis();

// A file name as the host gives it (a command-line argument, in the
// locale's character set) as Shift-JIS bytes in out: the length, or -1 when
// a character has no Shift-JIS form, the name is not valid in the locale's
// character set, or it does not fit in capacity bytes.
int dos_name_from_host(const char* host_name, unsigned char* out, int capacity);
