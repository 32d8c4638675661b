// The command line of calcconv. The program takes no arguments; --help and
// --version answer and end the program, GNU style (a unique abbreviation
// will do, "--" ends the options); anything else is a wrong call.
#pragma once

// Whether the program goes on: false when the call was answered, with the
// exit code in *exit_code (0 after --help or --version, 2 after a wrong
// call, whose message and usage went to standard error).
bool take_command_line(int argc, const char* const* argv, int* exit_code);

const char* calcconv_help_text();
const char* calcconv_version_text();
