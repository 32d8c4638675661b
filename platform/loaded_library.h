// Code that one command needs and the others do not, loaded when that
// command runs, so that every other run starts without it.
#pragma once

// The library of that file name (found as the dynamic loader finds the
// libraries a program is linked with), or nullptr; loaded once, kept to the
// end of the process.
void* load_library(const char* file_name);
// One of its functions, or nullptr.
void* library_function(void* library, const char* name);
// Why the last load or look-up failed, in the loader's words ("" when it
// gave none).
const char* library_failure();

// A loaded library that reports its own failures on standard error (the
// workbook writer's "[ERROR] ..." lines) is quiet while this lives: the
// standard error descriptor leads to /dev/null until the end of the scope,
// and the caller says what failed in its own words. Nothing of the program
// writes to standard error meanwhile: a termination request waits for the
// next safe point, which the loaded library never reaches. Without a
// descriptor to spare the library stays as loud as it is.
class quiet_standard_error {
 public:
  quiet_standard_error();
  ~quiet_standard_error();
  quiet_standard_error(const quiet_standard_error&) = delete;
  quiet_standard_error& operator=(const quiet_standard_error&) = delete;

 private:
  int saved_ = -1;
};
