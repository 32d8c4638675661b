// Mode 1 on arbitrary worksheet bytes.
//
// Whatever the bytes, the run ends in one of the program's own outcomes:
// finished (the last thing shown is the echo of a value, or nothing) or
// stopped with one of its stop texts (possibly followed by the notice that
// open files are closed), with exit code 0 or 1. The heap is never used
// beyond a fixed bound and is given back, nothing is left open, a CSV file
// is there unless the worksheet failed its check (then none is made), and
// the worksheet is as it was.
#include <cstddef>
#include <cstdint>
#include <string>

#include "harness.h"
#include "outcomes.h"
#include "worksheet/header_scan.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_run::prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_run::put_file("SHEET.DAT", data, size);
  fuzz_run::remove_file("OUT.CSV");

  int code = fuzz_run::run_mode1("SHEET.DAT", "OUT.CSV");
  fuzz_run::check_run_clean(outcomes::mode1_heap_bound);
  outcomes::check_mode1_outcome(code);
  bool notice = false;
  const bool refused = same_text(outcomes::last_words(&notice), msg::bad_worksheet_format);
  if (refused && fuzz_run::file_exists("OUT.CSV"))
    fuzz_run::fail("mode 1 made a CSV file of a worksheet that failed its check");
  if (!refused && !fuzz_run::file_exists("OUT.CSV")) fuzz_run::fail("mode 1 left no CSV file");
  // The worksheet is opened for reading and writing, and only read.
  if (fuzz_run::file_bytes("SHEET.DAT") != std::string(reinterpret_cast<const char*>(data), size))
    fuzz_run::fail("mode 1 changed the worksheet");
  return 0;
}
