// The host's character set, as the locale names it.
#pragma once

// Whether the locale's character set is Shift-JIS (then text passes to and
// from the host unchanged; otherwise the host's text is UTF-8). A locale
// that is named but not installed still tells the character set by its
// name (LC_ALL, LC_CTYPE, LANG).
bool host_locale_is_shift_jis();
