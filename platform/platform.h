// What MS-DOS and the PC-9801 gave the program, provided on Linux (library
// calc_platform). Nothing here knows of worksheets or CSV, and nothing above
// knows that it runs on Linux.
//
//   console_device.h   the console and keyboard, on the host terminal
//                      (host_console.cpp) or, for the batch program, on
//                      standard error and output (stream_console.h)
//   console_output.h   the PC-9801 console stream as terminal bytes
//   key_input.h        terminal input bytes as key codes (key_codes.h)
//   cp932.h            Shift-JIS: the lead-byte rule, characters, UTF-8
//   host_locale.h      the host's character set
//   dos.h              the DOS file functions over POSIX: names, handles,
//                      new files and their replacement; the host calls
//                      under them in dos_host_calls.h
//   stop_signals.h     termination requests and job control
//   output_room.h      waiting for a terminal or pipe to take output
//   standard_handles.h the standard handles at the start
//   loaded_library.h   code loaded only by the command that needs it
#pragma once
