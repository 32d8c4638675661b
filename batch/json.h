// JSON strings, as calcconv-batch writes them (info --json) and as the web
// page's view of a worksheet holds its texts: valid JSON for any bytes, and
// nothing in them acts on a terminal.
#pragma once

#include <string>

// `count` bytes of text in Shift-JIS (shift_jis) or UTF-8 as a JSON string,
// quotes included, put at the end of `out`: the escapes JSON has for '"',
// '\', LF, CR and TAB, \uXXXX for every other character that is no plain
// one (the controls, C1 included, and a byte of no character, as U+FFFD)
// and for U+FFFD itself, the rest as UTF-8.
void append_json_string(std::string& out, const unsigned char* bytes, int count, bool shift_jis);
// The same as a string of its own.
std::string json_string(const unsigned char* bytes, int count, bool shift_jis);
