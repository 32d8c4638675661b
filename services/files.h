// File services: buffered file objects over the DOS file functions, and the
// last error message through which file failures are reported.
#pragma once

#include <cstdint>

#include "services/message.h"
#include "services/services_state.h"
#include "services/text.h"

// The block of a file object's reads and write-outs: file_buffer_size
// bytes, or up to file_block_limit for a file given larger blocks
// (set_block_size). Its buffer takes the largest.
inline constexpr int file_buffer_size = 8192;
inline constexpr int file_block_limit = 65536;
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
  // Positions in the buffer, 0 to buffer_size (the block).
  std::int32_t read_position = 0;
  std::int32_t bytes_left = 0;
  std::int32_t pending_output = 0;
  std::int32_t buffer_size = 0;
  std::uint16_t name_length = 0;
  unsigned char name[host_name_capacity] = {};
  // A new file that replaces the file of its name (create_replacement): the
  // flags below and `replacement::pending`; 0 for any other file.
  std::uint8_t replacing = 0;
  // Stays the last member, and every member before it starts at 0
  // (start_file_object).
  unsigned char buffer[file_block_limit] = {};
};

// The file object as at the start: unopened, no flags, no name, every
// member before the buffer 0. The buffer's bytes tell nothing then and are
// not touched, so that a file object never used costs no memory.
void start_file_object(file_object& f);

// Start of the file services: empty open file table, empty last error
// message, no subject of the messages, no fatal stop action, and the
// program's file objects and names (program_files.h) unopened and empty. The
// settings of a whole run (host file names, grouped replacements, the closing
// notice) stay.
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

// A new file in the folder of the file of that name, which it replaces in one
// step at close_file (synced, renamed over it, the folder synced); until then
// that file is not touched. It takes the owner, group, ACL and permission
// bits of the file it replaces, cut to the bits of `model` (an open file
// object: the file it is made from); one that replaces nothing is made as
// any new file, with no bits the model lacks (see dos_create_new). A write
// failure, discard_file or the end of the process drops it and leaves the
// old file as it was, unless `kept_at_stop` (below). Refused like
// create_file, and where the folder takes no new file.
namespace replacement {
// The end of the process puts it in place with what was written so far,
// unless a write failed or a termination request came (then it is dropped).
inline constexpr std::uint8_t kept_at_stop = 0x01;
// A symlink of that name is replaced itself, and its target left alone
// (otherwise the target is replaced and the link stays).
inline constexpr std::uint8_t replaces_link = 0x02;
// The file replaced is the model itself.
inline constexpr std::uint8_t replaces_model = 0x04;
inline constexpr std::uint8_t pending = 0x80;
}  // namespace replacement
void create_replacement(file_object& f, text name, const file_object* model, std::uint8_t how);
// For a run whose new files go into a folder it makes for them: called
// before each new file from create_replacement is made; a false return
// refuses that file with the message the action set. nullptr: none (at
// start; start_file_services leaves it).
void set_before_replacement(bool (*action)());
// Drops a new file that is not in place yet; the object is closed.
void discard_file(file_object& f);
// For a new file that another library writes by name: a host path of the
// file itself (valid until it is closed or dropped); nullptr when f is no
// new file from create_replacement.
const char* replacement_path(const file_object& f);
// The new file's permission bits cut to those of `other` (an open file
// object), for a file made from several; false, with the message, when
// they cannot be.
bool narrow_replacement(file_object& f, const file_object& other);
bool file_is_open(const file_object& f);
// Reads and write-outs of an open file object in blocks of `size` bytes
// (1 to file_block_limit), from its next fill of the buffer on; opening
// sets file_buffer_size. For a file read from start to end, where fewer
// calls cost less.
void set_block_size(file_object& f, int size);

// New files from create_replacement put in place in groups, for a run that
// converts many files one after another: while on, close_file of such a
// file only sets it aside, complete and not yet in place (see
// dos_group_commits); commit_replacements puts the files set aside in
// place, and so does the end of the process. Each file that cannot be put
// in place is told to `failed`, with its name and the message, in the order
// of the closes; its old file stays as it was. At the end of the process
// after a termination request, a file still being written is dropped, also
// one kept_at_stop: only finished files are put in place. nullptr: one at a
// time again (at start); the files set aside still wait for
// commit_replacements.
void group_replacements(void (*failed)(text name, text message));
// Whether the group takes no more files.
bool replacement_group_full();
// Puts the files set aside in place; how many failed. Termination requests
// wait until every failure is told.
int commit_replacements();

// Whether two open file objects are one file; false when either is not open.
bool same_file(const file_object& a, const file_object& b);
// Whether two names name one existing file; false when either does not.
bool same_named_file(text a, text b);
// While on (off at start), a new file from create_replacement never takes
// the place of a file: one that has come to its name since it was made
// stays as it is, and the new file fails as a write failure would. For a
// run that keeps every output that exists (calcconv-batch --no-clobber).
void keep_existing_files(bool on);
// Whether something has that name: a file, a folder, a symlink (not
// followed). False when it cannot be told (the conversion then tells why).
bool file_name_taken(text name);
// The size of an open file, its pending output written out first; 0 and a
// message when it cannot be told.
std::int64_t size_of_open_file(file_object& f);
int read_byte(file_object& f);
void read_bytes(file_object& f, unsigned char* buffer, int count);
int end_of_file();
void seek_file(file_object& f, std::int32_t position);
void rewind_file(file_object& f);
void seek_to_end(file_object& f);
void write_char(file_object& f, std::int32_t code);
void write_text(file_object& f, text t);
void write_new_line(file_object& f);

// Reading in place, for readers that scan the buffer themselves: the input
// bytes buffered and not yet delivered, after filling the buffer when none
// are left. Empty at the end of the file, which then sets the end-of-file
// state as a read that finds no byte does. Makes f the last read file
// object, as read_byte does.
inline text buffered_input(file_object& f);
// Delivers the first `count` bytes that buffered_input showed.
inline void take_input(file_object& f, int count);
// `count` bytes of `b` (write_char of b, count times).
void write_repeated(file_object& f, unsigned char b, int count);
// How many bytes the buffer takes before the next write-out.
int output_room(const file_object& f);
// Writing in place, for writers that put whole fields into the buffer: the
// place for the next `count` bytes, when the buffer takes them without a
// write-out and f takes writes (open, no write error flag); the last error
// message is then emptied, as by every write. nullptr, with no effect at
// all, otherwise: the caller then writes with the operations above. The
// bytes count as written once output_written is told how many there are.
unsigned char* output_space(file_object& f, int count);
void output_written(file_object& f, int count);
// Writes out the pending output and ends the file at the current position
// (a write of zero bytes); sets the last error message like a write.
void end_file_here(file_object& f);
// A new file from create_replacement is put in place here; one with a write
// failure is dropped instead.
void close_file(file_object& f);
void reopen_file(file_object& f);
// Closes every open file object, writing out its pending output first. New
// files from create_replacement are dropped, those kept_at_stop put in place
// (dropped too after a termination request).
void close_all_files();
int open_file_count();

int file_error();
text last_error_message();
void set_last_error_message(text message);
// The messages of a DOS error number from opening and from creating a file.
text open_error_message(int dos_error_number);
text create_error_message(int dos_error_number);

// The message (print_message), CR LF and the bell; exit code 1;
// end_process. A text alone is a message about the subject set last.
[[noreturn]] void fatal_stop(const message_value& message);
[[noreturn]] void fatal_stop(text message);
// While set, the next fatal_stop hands its message to this action first
// (once), so that a caller converting one of many files can take the stop
// back to its loop; the action does not return. nullptr: none.
void set_fatal_stop_action(void (*action)(const message_value& message));

// The end-of-process step: the notice and close_all_files when any file
// object is still open.
void end_file_services();
// Whether the end-of-process step gives its notice (it does unless turned
// off): a program that reports each failure on one line turns it off.
void set_closing_notice(bool on);

namespace file_services_detail {
text fill_and_show_input(file_object& f);
}  // namespace file_services_detail

inline text buffered_input(file_object& f) {
  // The buffered bytes of an open file at once; the rest in files.cpp.
  if (f.bytes_left > 0 &&
      (f.state & (file_state::kind_mask | file_state::at_end)) == file_state::open) {
    services.files.last_read = &f;
    return {f.buffer + f.read_position, f.bytes_left};
  }
  return file_services_detail::fill_and_show_input(f);
}

inline void take_input(file_object& f, int count) {
  if (count <= 0) return;
  if (count > f.bytes_left) count = f.bytes_left;
  f.read_position += count;
  f.bytes_left -= count;
}
