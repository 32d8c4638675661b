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
