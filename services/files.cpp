// File services: file objects with a buffer shared by input and output
// (blocks of file_buffer_size bytes, or larger ones), the open file table,
// the last error message and the fatal stop.
#include "services/files.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "platform/dos.h"
#include "platform/stop_signals.h"
#include "services/console.h"
#include "services/file_names.h"
#include "services/messages.h"
#include "services/process.h"
#include "services/program_files.h"

services_state services;

namespace {

// read_bytes and write_text copy through the buffer up to this many bytes;
// longer requests go to DOS directly.
constexpr int direct_transfer_above = 128;

constexpr std::uint8_t write_flags = file_state::write_error | file_state::disk_full;

// The parts of the services' state this file keeps.
constexpr file_services_state& files = services.files;
constexpr services_run_state& run = services.run;

// The names of the files set aside in a group, in the group's order (the
// first run.set_aside_count of them).
struct set_aside_name {
  std::uint16_t length;
  unsigned char bytes[host_name_capacity];
};
set_aside_name set_aside_names[dos_group_limit];

void set_message(text message) { assign_text(files.last_error, message); }
void clear_message() { clear_text(files.last_error); }

std::uint8_t kind_of(const file_object& f) { return f.state & file_state::kind_mask; }
bool is_open(const file_object& f) { return kind_of(f) == file_state::open; }

void require_open(const file_object& f) {
  if (!is_open(f)) fatal_stop(msg::access_unopened);
}

int buffer_capacity(const file_object& f) {
  // Set at every open, and set_block_size takes none above file_block_limit.
  return f.buffer_size > 0 ? f.buffer_size : file_buffer_size;
}

// The outcome of a DOS write of `count` bytes: a refusal or a short write
// marks the file object and, when asked, sets the last error message.
void note_write(file_object& f, int error, int done, int count, bool report) {
  if (error != dos_error::none) {
    f.state |= file_state::write_error;
    if (report) set_message(msg::write_failed);
  } else if (done < count) {
    f.state |= file_state::disk_full;
    if (report) set_message(msg::disk_full);
  }
}

// Writes the pending output from the start of the buffer. After a write
// error it is dropped without asking DOS; either way nothing stays pending.
void write_out(file_object& f, bool report) {
  int count = f.pending_output;
  if (count == 0) return;  // a write of 0 bytes would end the file here
  if ((f.state & write_flags) == 0) {
    int done = 0;
    int error = dos_write(f.handle, f.buffer, count, &done);
    note_write(f, error, done, count, report);
  }
  f.pending_output = 0;
}

void put_byte(file_object& f, unsigned char b) {
  if (f.pending_output >= buffer_capacity(f)) write_out(f, true);
  f.buffer[f.pending_output++] = b;
}

// put_byte of each byte, a buffer's room at a time.
void put_bytes(file_object& f, const unsigned char* bytes, int count) {
  const int capacity = buffer_capacity(f);
  while (count > 0) {
    if (f.pending_output >= capacity) write_out(f, true);
    int n = capacity - f.pending_output;
    if (n > count) n = count;
    std::memcpy(f.buffer + f.pending_output, bytes, static_cast<std::size_t>(n));
    f.pending_output += n;
    bytes += n;
    count -= n;
  }
}

// The start of every write operation: fatal on an unopened file object; a
// file object with a write error takes nothing more and repeats its message.
bool may_write(file_object& f) {
  require_open(f);
  if (f.state & file_state::write_error) {
    set_message(msg::write_failed);
    return false;
  }
  if (f.state & file_state::disk_full) {
    set_message(msg::disk_full);
    return false;
  }
  clear_message();
  return true;
}

void fill_buffer(file_object& f) {
  f.read_position = 0;
  f.bytes_left = 0;
  int done = 0;
  if (dos_read(f.handle, f.buffer, buffer_capacity(f), &done) != dos_error::none) done = 0;
  f.bytes_left = done;
}

int take_buffered(file_object& f, unsigned char* out, int count) {
  int n = f.bytes_left < count ? f.bytes_left : count;
  if (n > 0) {
    std::memcpy(out, f.buffer + f.read_position, static_cast<std::size_t>(n));
    f.read_position += n;
    f.bytes_left -= n;
  }
  return n;
}

void seek_by(file_object& f, std::int32_t offset, int method) {
  require_open(f);
  f.read_position = 0;
  f.bytes_left = 0;
  write_out(f, true);
  if (dos_seek(f.handle, offset, method, nullptr) != dos_error::none) fatal_stop(msg::seek_failed);
  f.state &= static_cast<std::uint8_t>(~file_state::at_end);
}

void enter_open(file_object& f, int handle) {
  if (handle < 0 || handle >= dos_handle_limit) fatal_stop(msg::handle_limit);
  f.handle = static_cast<std::uint8_t>(handle);
  f.read_position = 0;
  f.bytes_left = 0;
  f.pending_output = 0;
  f.state = file_state::open;
  files.open_table[handle] = &f;
  ++files.open_count;
}

// The file object leaves the open file table; its flags stay.
void leave_open(file_object& f) {
  f.state = static_cast<std::uint8_t>((f.state & ~file_state::kind_mask) | file_state::reopenable);
  f.read_position = 0;
  f.bytes_left = 0;
  f.pending_output = 0;
  if (files.open_table[f.handle] == &f) {
    files.open_table[f.handle] = nullptr;
    --files.open_count;
  }
}

enum class open_way { open, open_to_read, create, replace };

// The message of a write failure recorded in the file object.
void report_write_flags(const file_object& f) {
  if (f.state & file_state::write_error)
    set_message(msg::write_failed);
  else if (f.state & file_state::disk_full)
    set_message(msg::disk_full);
}

void open_or_create(file_object& f, text name, open_way way, const file_object* model = nullptr,
                    std::uint8_t replacing = 0) {
  clear_message();
  if (is_open(f)) fatal_stop(msg::open_twice);
  f.state = file_state::unopened;
  f.replacing = 0;
  const int capacity = host_file_names() ? host_name_capacity : stored_name_capacity;
  int stored = name.length < 0 ? 0 : (name.length < capacity ? name.length : capacity);
  if (stored > 0) std::memmove(f.name, name.bytes, static_cast<std::size_t>(stored));
  f.name_length = static_cast<std::uint16_t>(stored);
  if (!name_check(name)) {
    set_message(msg::bad_name);
    return;
  }
  int handle = 0;
  int error = dos_error::none;
  switch (way) {
    case open_way::open:
      error = dos_open(name.bytes, name.length, &handle);
      break;
    case open_way::open_to_read:
      error = dos_open_to_read(name.bytes, name.length, &handle);
      break;
    case open_way::create:
      error = dos_create(name.bytes, name.length, &handle);
      break;
    case open_way::replace: {
      int model_handle = model && is_open(*model) ? model->handle : -1;
      int flags = 0;
      if (replacing & replacement::replaces_link) flags |= dos_new_replaces_link;
      if (replacing & replacement::replaces_model) flags |= dos_new_replaces_model;
      error = dos_create_new(name.bytes, name.length, model_handle, flags, &handle);
      break;
    }
  }
  if (error != dos_error::none) {
    const bool made = way == open_way::create || way == open_way::replace;
    set_message(made ? create_error_message(error) : open_error_message(error));
    return;
  }
  f.buffer_size = file_buffer_size;
  enter_open(f, handle);
  if (way == open_way::replace) f.replacing = replacing | replacement::pending;
}

// Puts a new file in place, or drops it after a write failure.
// The file object stays a replacement until the DOS layer is done with it:
// a termination request acted on inside dos_commit ends the program through
// close_all_files, which must still see it.
void commit_or_drop(file_object& f) {
  if (f.state & write_flags) {
    f.replacing = 0;
    dos_discard(f.handle);
    report_write_flags(f);
    return;
  }
  const int set_aside_before = dos_pending_commits();
  int error = dos_commit(f.handle);
  f.replacing = 0;
  if (error == dos_error::none && dos_pending_commits() > set_aside_before &&
      run.set_aside_count < dos_group_limit) {
    set_aside_name& n = set_aside_names[run.set_aside_count++];
    n.length = f.name_length;
    std::memcpy(n.bytes, f.name, f.name_length);
  }
  if (error != dos_error::none) {
    f.state |= file_state::write_error;
    set_message(msg::write_failed);
  }
}

}  // namespace

static_assert(std::is_standard_layout_v<file_object>, "start_file_object clears its members");

void start_file_object(file_object& f) {
  std::memset(static_cast<void*>(&f), 0, offsetof(file_object, buffer));
}

void start_file_services() {
  services.files = {};
  set_message_subject({});
  start_program_files();
}

void use_host_file_names(bool on) { dos_use_host_paths(on); }
bool host_file_names() { return dos_host_paths(); }

void open_file(file_object& f, text name) { open_or_create(f, name, open_way::open); }
void open_file_to_read(file_object& f, text name) {
  open_or_create(f, name, open_way::open_to_read);
}
void create_file(file_object& f, text name) { open_or_create(f, name, open_way::create); }
void set_before_replacement(bool (*action)()) { run.before_replacement = action; }

void create_replacement(file_object& f, text name, const file_object* model, std::uint8_t how) {
  if (run.before_replacement && !is_open(f) && !run.before_replacement()) {
    f.state = file_state::unopened;
    f.replacing = 0;
    return;
  }
  open_or_create(f, name, open_way::replace, model, how);
}

void discard_file(file_object& f) {
  if (!is_open(f) || !f.replacing) return;
  f.replacing = 0;
  dos_discard(f.handle);
  leave_open(f);
}

const char* replacement_path(const file_object& f) {
  return is_open(f) && f.replacing ? dos_new_file_path(f.handle) : nullptr;
}

bool narrow_replacement(file_object& f, const file_object& other) {
  if (!is_open(f) || !f.replacing || !is_open(other)) return false;
  const int error = dos_narrow_new_file(f.handle, other.handle);
  if (error != dos_error::none) set_message(create_error_message(error));
  return error == dos_error::none;
}

bool file_is_open(const file_object& f) { return is_open(f); }

void set_block_size(file_object& f, int size) {
  require_open(f);
  if (size < 1 || size > file_block_limit) size = file_buffer_size;
  // Pending output is written out at the old block's end first.
  if (f.pending_output > 0) write_out(f, true);
  f.buffer_size = size;
}

void group_replacements(void (*failed)(text name, text message)) {
  run.group_failure_action = failed;
  dos_group_commits(failed != nullptr);
}

bool replacement_group_full() { return dos_pending_commits() >= dos_group_capacity(); }

int commit_replacements() {
  if (dos_pending_commits() == 0) return 0;
  stop_signals_defer();
  static dos_commit_failure failures[dos_group_limit];
  const int names = run.set_aside_count;
  const int failed = dos_commit_group(failures);
  run.set_aside_count = 0;
  for (int i = 0; i < failed; ++i) {
    const int at = failures[i].position;
    if (run.group_failure_action && at >= 0 && at < names)
      run.group_failure_action({set_aside_names[at].bytes, set_aside_names[at].length},
                               msg::write_failed);
  }
  stop_signals_resume();
  return failed;
}

bool same_file(const file_object& a, const file_object& b) {
  if (!is_open(a) || !is_open(b)) return false;
  bool same = false;
  return dos_same_file(a.handle, b.handle, &same) == dos_error::none && same;
}

bool same_named_file(text a, text b) {
  bool same = false;
  return dos_same_named_file(a.bytes, a.length, b.bytes, b.length, &same) == dos_error::none &&
         same;
}

void keep_existing_files(bool on) { dos_keep_existing_files(on); }

bool file_name_taken(text name) {
  bool taken = false;
  return dos_name_taken(name.bytes, name.length, &taken) == dos_error::none && taken;
}

std::int64_t size_of_open_file(file_object& f) {
  require_open(f);
  write_out(f, true);
  std::int64_t size = 0;
  if (dos_file_length(f.handle, &size) != dos_error::none) set_message(msg::read_failed);
  return size;
}

int read_byte(file_object& f) {
  require_open(f);
  files.last_read = &f;
  if (f.state & file_state::at_end) return 0;
  if (f.bytes_left == 0) fill_buffer(f);
  if (f.bytes_left == 0) {
    f.state |= file_state::at_end;
    return 0;
  }
  unsigned char b = f.buffer[f.read_position];
  ++f.read_position;
  --f.bytes_left;
  return b;
}

namespace {

// read_bytes in general: what is buffered, then a fill or a direct read.
[[gnu::noinline]] void read_bytes_in_full(file_object& f, unsigned char* buffer, int count) {
  require_open(f);
  files.last_read = &f;
  if (count <= 0 || (f.state & file_state::at_end)) return;
  int copied = take_buffered(f, buffer, count);
  if (copied < count) {
    if (count <= direct_transfer_above) {
      fill_buffer(f);
      copied += take_buffered(f, buffer + copied, count - copied);
    } else {
      int done = 0;
      if (dos_read(f.handle, buffer + copied, count - copied, &done) != dos_error::none) done = 0;
      copied += done;
      f.read_position = 0;
      f.bytes_left = 0;
    }
  }
  if (copied == 0) f.state |= file_state::at_end;
}

}  // namespace

void read_bytes(file_object& f, unsigned char* buffer, int count) {
  // The conversions read one byte per call: a buffered byte of an open file
  // goes straight over, at a fraction of the cost of the general path.
  if (count == 1 && is_open(f) && (f.state & file_state::at_end) == 0 && f.bytes_left > 0) {
    files.last_read = &f;
    *buffer = f.buffer[f.read_position];
    ++f.read_position;
    --f.bytes_left;
    return;
  }
  read_bytes_in_full(f, buffer, count);
}

int end_of_file() {
  return files.last_read && (files.last_read->state & file_state::at_end) ? 1 : 0;
}

void seek_file(file_object& f, std::int32_t position) { seek_by(f, position, 0); }
void rewind_file(file_object& f) { seek_by(f, 0, 0); }
void seek_to_end(file_object& f) { seek_by(f, 0, 2); }

void write_char(file_object& f, std::int32_t code) {
  if (!may_write(f)) return;
  auto c = static_cast<std::uint16_t>(code & 0xFFFF);
  if (c > 0xFF) put_byte(f, static_cast<unsigned char>(c >> 8));
  put_byte(f, static_cast<unsigned char>(c & 0xFF));
}

void write_text(file_object& f, text t) {
  if (!may_write(f)) return;
  if (t.length <= 0) return;
  if (t.length <= direct_transfer_above) {
    put_bytes(f, t.bytes, t.length);
    return;
  }
  write_out(f, true);
  // Bytes after a lost block would land in its place: they are dropped too.
  if (f.state & write_flags) return;
  int done = 0;
  int error = dos_write(f.handle, t.bytes, t.length, &done);
  note_write(f, error, done, t.length, true);
}

void write_new_line(file_object& f) { write_char(f, 0x0D0A); }

text file_services_detail::fill_and_show_input(file_object& f) {
  require_open(f);
  files.last_read = &f;
  if (f.state & file_state::at_end) return {};
  if (f.bytes_left == 0) fill_buffer(f);
  if (f.bytes_left == 0) {
    f.state |= file_state::at_end;
    return {};
  }
  return {f.buffer + f.read_position, f.bytes_left};
}

void write_repeated(file_object& f, unsigned char b, int count) {
  if (!may_write(f)) return;
  const int capacity = buffer_capacity(f);
  while (count > 0) {
    if (f.pending_output >= capacity) write_out(f, true);
    int n = capacity - f.pending_output;
    if (n > count) n = count;
    std::memset(f.buffer + f.pending_output, b, static_cast<std::size_t>(n));
    f.pending_output += n;
    count -= n;
  }
}

int output_room(const file_object& f) { return buffer_capacity(f) - f.pending_output; }

unsigned char* output_space(file_object& f, int count) {
  if (!is_open(f) || (f.state & write_flags) || count < 0 || count > output_room(f)) return nullptr;
  clear_message();
  return f.buffer + f.pending_output;
}

void output_written(file_object& f, int count) {
  if (count > 0) f.pending_output += count;
}

void end_file_here(file_object& f) {
  if (!may_write(f)) return;
  write_out(f, true);
  if (f.state & write_flags) return;
  // Input read ahead into the buffer lies beyond the position of the caller.
  if (f.bytes_left > 0 &&
      dos_seek(f.handle, -static_cast<std::int32_t>(f.bytes_left), 1, nullptr) != dos_error::none)
    fatal_stop(msg::seek_failed);
  f.read_position = 0;
  f.bytes_left = 0;
  int done = 0;
  note_write(f, dos_write(f.handle, f.buffer, 0, &done), 0, 0, true);
}

void close_file(file_object& f) {
  clear_message();
  if (!is_open(f)) {
    set_message(msg::close_unopened);
    return;
  }
  write_out(f, true);
  if (f.replacing)
    commit_or_drop(f);
  else if (dos_close(f.handle) != dos_error::none)
    set_message(msg::close_failed);
  else
    report_write_flags(f);
  leave_open(f);
}

void reopen_file(file_object& f) {
  clear_message();
  if (kind_of(f) != file_state::reopenable) fatal_stop(msg::cannot_reopen);
  f.state = file_state::unopened;
  int handle = 0;
  int error = dos_open(f.name, f.name_length, &handle);
  if (error != dos_error::none) {
    set_message(open_error_message(error));
    return;
  }
  enter_open(f, handle);
}

void close_all_files() {
  // A termination request keeps only the files finished: an unfinished
  // output never replaces a file, also one kept at a stop.
  const bool keep_unfinished = !stop_signals_requested();
  for (file_object* f : files.open_table) {
    if (!f) continue;
    if (f->replacing && (!(f->replacing & replacement::kept_at_stop) || !keep_unfinished)) {
      // Never put in place: the old file stays as it was.
      f->replacing = 0;
      dos_discard(f->handle);
    } else {
      // Whatever was converted before a stop belongs in the file.
      write_out(*f, false);
      if (f->replacing) {
        text_variable kept;
        assign_text(kept, view_of(files.last_error));
        commit_or_drop(*f);
        assign_text(files.last_error, view_of(kept));  // this step sets no message
      } else {
        dos_close(f->handle);
      }
    }
    leave_open(*f);
  }
  for (auto& entry : files.open_table) entry = nullptr;
  files.open_count = 0;
}

int open_file_count() { return files.open_count; }

int file_error() { return files.last_error.length != 0 ? 1 : 0; }
text last_error_message() { return view_of(files.last_error); }
void set_last_error_message(text message) { set_message(message); }

text open_error_message(int dos_error_number) {
  switch (dos_error_number) {
    case dos_error::file_not_found:
      return msg::file_not_found;
    case dos_error::path_not_found:
      return msg::path_not_found;
    case dos_error::too_many_open_files:
      return msg::too_many_open;
    // The copy of the standard input, made when it is opened, failed.
    case dos_error::write_fault:
      return msg::write_failed;
    case dos_error::read_fault:
      return msg::read_failed;
    case dos_error::file_too_large:
      return msg::file_too_large;
    case dos_error::is_a_folder:
      return msg::is_a_folder;
    case dos_error::read_only_file:
      return msg::read_only_file;
    case dos_error::name_too_long:
      return msg::name_too_long;
    default:
      return msg::open_failed;
  }
}

text create_error_message(int dos_error_number) {
  switch (dos_error_number) {
    case dos_error::path_not_found:
      return msg::path_not_found;
    case dos_error::too_many_open_files:
      return msg::too_many_on_disk;
    case dos_error::not_a_folder:
      return msg::not_a_folder;
    case dos_error::name_too_long:
      return msg::name_too_long;
    default:
      return msg::create_failed;
  }
}

void set_fatal_stop_action(void (*action)(const message_value& message)) {
  files.fatal_stop_action = action;
}

void fatal_stop(text message) { fatal_stop(message_about_subject(message)); }

void fatal_stop(const message_value& message) {
  if (void (*action)(const message_value&) = files.fatal_stop_action) {
    files.fatal_stop_action = nullptr;
    action(message);
  }
  // What it tells may be the last error message, which the closing of the
  // files on the way out can change.
  text_variable what;
  assign_text(what, message.what);
  message_value shown = message;
  if (message.what.length <= text_capacity) shown.what = view_of(what);
  print_message(shown);
  new_line();
  beep();
  set_exit_code(1);
  end_process();
}

void set_closing_notice(bool on) { run.closing_notice = on; }

void end_file_services() {
  if (files.open_count > 0) {
    if (run.closing_notice) {
      set_message_subject({});  // the notice is about every file still open
      print_message({.what = msg::closing_open_files});
      new_line();
    }
    close_all_files();
  }
  dos_release_folder();
}
