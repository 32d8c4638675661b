// File services: buffered file objects over the DOS file functions, and the
// last error message through which file failures are reported.
#pragma once

#include <cstdint>

#include "services/text.h"

inline constexpr int file_buffer_size = 1024;
// The name a file object keeps for reopening: DOS names are cut at 63
// bytes (no longer one passes the name check); host paths are kept whole.
inline constexpr int stored_name_capacity = 63;
inline constexpr int host_name_capacity = file_name_capacity;

// File object kinds (low 4 bits of the state) and flags (high bits).
namespace file_state {
inline constexpr std::uint8_t unopened = 0x00;
inline constexpr std::uint8_t open = 0x0D;
inline constexpr std::uint8_t reopenable = 0x0F;
inline constexpr std::uint8_t kind_mask = 0x0F;
inline constexpr std::uint8_t write_error = 0x80;
inline constexpr std::uint8_t disk_full = 0x40;
inline constexpr std::uint8_t at_end = 0x20;
}  // namespace file_state

struct file_object {
  std::uint8_t state = 0;
  std::uint8_t handle = 0;
  std::uint16_t read_position = 0;
  std::uint16_t bytes_left = 0;
  std::uint16_t pending_output = 0;
  std::uint16_t buffer_size = 0;
  std::uint16_t name_length = 0;
  unsigned char name[host_name_capacity] = {};
  unsigned char buffer[file_buffer_size] = {};
};

// Start of the file services: empty open file table, empty last error message.
void start_file_services();

// Names as host paths (true) or DOS names (false, at start), for the file
// services and the DOS functions alike: a host path is not held to the DOS
// name rules, and the messages name it as the host gave it.
void use_host_file_names(bool on);
bool host_file_names();

void open_file(file_object& f, text name);
// Opens an existing file for reading only (a read-only file too); writes to
// it fail.
void open_file_to_read(file_object& f, text name);
void create_file(file_object& f, text name);
int read_byte(file_object& f);
void read_bytes(file_object& f, unsigned char* buffer, int count);
int end_of_file();
void seek_file(file_object& f, std::int32_t position);
void rewind_file(file_object& f);
void seek_to_end(file_object& f);
void write_char(file_object& f, std::int32_t code);
void write_text(file_object& f, text t);
void write_new_line(file_object& f);
// Writes out the pending output and ends the file at the current position
// (a write of zero bytes); sets the last error message like a write.
void end_file_here(file_object& f);
void close_file(file_object& f);
void reopen_file(file_object& f);
// Closes every open file object, writing out its pending output first.
void close_all_files();
int open_file_count();

int file_error();
text last_error_message();
void set_last_error_message(text message);
// The messages of a DOS error number from opening and from creating a file.
text open_error_message(int dos_error_number);
text create_error_message(int dos_error_number);

// The message, CR LF and the bell; exit code 1; end_process.
[[noreturn]] void fatal_stop(text message);
// While set, the next fatal_stop hands its message to this action first
// (once), so that a caller in the middle of rewriting a file can put it back
// before the program ends; the action ends the program itself. nullptr:
// none.
void set_fatal_stop_action(void (*action)(text message));

// The end-of-process step: the notice and close_all_files when any file
// object is still open.
void end_file_services();
// Whether the end-of-process step gives its notice (it does unless turned
// off): a program that reports each failure on one line turns it off.
void set_closing_notice(bool on);
