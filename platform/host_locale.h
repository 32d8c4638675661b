// The host's character set, as the locale set from the environment has it.
#pragma once

// Whether the locale's character set is Shift-JIS (then text passes to and
// from the host unchanged; otherwise the host's text is UTF-8): the
// character set of the locale set from the environment (LC_ALL, LC_CTYPE,
// LANG), as the host defines it. A locale that the host does not have is
// not Shift-JIS, whatever its name says.
bool host_locale_is_shift_jis();
