// Running the conversions inside a fuzzing process.
//
// A conversion ends the process (end_process -> dos_exit). Here the end of
// the process is trapped: dos_exit jumps back to run_conversion, which
// returns the exit code. Every run starts from a clean program state in a
// private folder under /dev/shm (the current directory), with a recording
// console device in place of the terminal, no stop signals installed, and
// the heap and the descriptors watched from the start of the run to its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "services/text.h"

namespace fuzz_run {

// Once per process, before anything else.
void prepare();

// Files in the run folder (outside the measured run).
void put_file(const char* name, const std::uint8_t* data, std::size_t size);
std::string file_bytes(const char* name);
bool file_exists(const char* name);
void remove_file(const char* name);

// Mode 1 (worksheet file to output file) or mode 2 (data file into the
// worksheet file) from open_files to the end of the process, from a clean
// start; returns the exit code. The names are those the user would type.
int run_mode1(const char* worksheet_name, const char* output_name);
int run_mode2(const char* data_name, const char* worksheet_name);

// What the last run showed: its text writes (print_text), the last one
// first (back = 0). Only the last few are kept; an empty text when there
// are fewer.
int texts_shown();
text text_shown(int back);

// The heap during the last run: the most it held at once, and what it held
// at the end beyond what it held at the start (bytes and blocks).
struct heap_use {
  long long peak_bytes = 0;
  long long left_bytes = 0;
  long long left_blocks = 0;
};
heap_use last_heap_use();

// Host descriptors open after the last run that were not open before it.
int descriptors_left();

// Reports a broken property and aborts, so that the fuzzer keeps the input.
[[noreturn]] void fail(const char* what);

// The checks that hold after every conversion run: the heap is back where
// it was and never held more than `heap_bound` bytes, no descriptor and no
// file object is left open.
void check_run_clean(long long heap_bound);

}  // namespace fuzz_run
