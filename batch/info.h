// calcconv-batch info FILE...: what each worksheet file holds, before
// anything is converted.
#pragma once

#include <vector>

// One readable block per file on standard output, or with tsv a header
// line and one tab-separated line per file. A file that is no worksheet
// (or cannot be read) is also a message line on standard error. Returns the
// exit code: 1 when any file is no worksheet, else 0.
int show_worksheet_info(const std::vector<const char*>& files, bool tsv);
