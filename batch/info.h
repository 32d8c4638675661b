// calcconv-batch info FILE...: what each worksheet file holds, before
// anything is converted.
#pragma once

#include <vector>

// How info tells of the files on standard output:
//   block  one readable block per file;
//   tsv    a header line, then one tab-separated line per file;
//   json   one JSON object per file, a line each (JSON Lines), with the
//          fields of tsv: "file" (the name as UTF-8 text, taken in the
//          locale's character set; a byte of no character is U+FFFD),
//          "file_hex" (the name's bytes as the host gave them, in
//          lower-case hex), "worksheet" true or false, the counts as
//          numbers, "last_column" and "stop" as strings; for a file that
//          is no worksheet every other field is null, and so is
//          "stop_offset" when to-csv would not stop.
enum class info_form { block, tsv, json };

// A file that is no worksheet (or cannot be read) is also a message line on
// standard error. Returns the exit code: 1 when any file is no worksheet,
// else 0.
int show_worksheet_info(const std::vector<const char*>& files, info_form form);
