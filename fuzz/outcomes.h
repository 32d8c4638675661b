// The outcomes a conversion run may end in, as the screen shows them.
#pragma once

#include <initializer_list>

#include "harness.h"
#include "services/messages.h"
#include "services/text.h"
#include "worksheet/cell_writer.h"
#include "worksheet/header_scan.h"
#include "worksheet/record_reader.h"

namespace outcomes {

// The heap a run may take, whatever its input: the conversions hold no heap
// memory but the transfer buffer of the whole-file copy (65520 bytes, mode
// 2 only); below them, the look-up of a name that is not there as typed
// reads its directory through the C library (one directory stream at a
// time, 32 KiB and a little on this host).
inline constexpr long long directory_stream_bound = 64 * 1024;
inline constexpr long long mode1_heap_bound = directory_stream_bound;
inline constexpr long long mode2_heap_bound = 65520 + directory_stream_bound;

inline bool is_one_of(text t, std::initializer_list<text> texts) {
  for (text candidate : texts)
    if (same_text(t, candidate)) return true;
  return false;
}

// The texts with which mode 1 stops on bad worksheet data.
inline bool mode1_stop_text(text t) {
  return is_one_of(
      t, {msg::bad_column, msg::bad_row, msg::worksheet_cut_short, msg::bad_worksheet_format});
}

// The last text shown, passing over the notice with which the end of the
// process closes files that are still open (it only follows a stop).
inline text last_words(bool* notice) {
  text last = fuzz_run::text_shown(0);
  *notice = same_text(last, msg::closing_open_files);
  return *notice ? fuzz_run::text_shown(1) : last;
}

// Mode 1 ends finished (exit code 0, the echo of a value last, or nothing
// shown at all) or stopped with one of its stop texts (exit code 0 or 1).
// With must_finish, a stop is a failure too.
inline void check_mode1_outcome(int code, bool must_finish = false) {
  if (code != 0 && code != 1) fuzz_run::fail("mode 1 ended with an exit code other than 0 and 1");
  bool notice = false;
  text last = last_words(&notice);
  if (mode1_stop_text(last)) {
    if (must_finish) fuzz_run::fail("mode 1 stopped on a worksheet that mode 2 wrote");
    return;
  }
  if (notice) fuzz_run::fail("mode 1 closed open files at its end without a stop text");
  if (code != 0) fuzz_run::fail("mode 1 ended with exit code 1 without a stop text");
  static const unsigned char value_end[] = {' '};
  if (fuzz_run::texts_shown() > 0 && !same_text(last, text{value_end, 1}))
    fuzz_run::fail("mode 1 finished, but its last words are not the echo of a value");
}

}  // namespace outcomes
