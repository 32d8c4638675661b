// A console device for tests that appends every byte written to the screen
// (text and control output alike) to a file. A death test's child writes
// there, and the parent reads what the child showed.
#pragma once

#include <string>

// Installs the device; the bytes go to the end of the file at `path`
// (created when missing). Keys: none, the input counts as ended.
void capture_screen_to(const std::string& path);
// Puts the host terminal device back.
void stop_screen_capture();
