// The file name check, the size of a named file and the whole-file copy.
#include "services/file_names.h"

#include <cstdlib>
#include <cstring>

#include "platform/cp932.h"
#include "platform/dos.h"
#include "services/files.h"
#include "services/messages.h"

namespace {

constexpr int name_limit = 63;
constexpr std::int32_t transfer_size = 65520;
constexpr std::int32_t smallest_transfer = 1024;

bool is_separator(unsigned char b) { return b == '\\' || b == '/'; }
bool is_letter(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }
using cp932::is_trail_byte;

bool allowed_single(unsigned char b) {
  if (is_letter(b) || (b >= '0' && b <= '9') || (b >= 0xA1 && b <= 0xDF)) return true;
  switch (b) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '-':
    case '^':
    case '{':
    case '}':
    case '@':
    case '~':
    case '_':
      return true;
    default:
      return false;
  }
}

// The size in bytes of the character at p[i] (2 for a double-byte
// character), or 0 when it is a lead byte without a proper trail byte.
int unit_size(const unsigned char* p, int i, int end) {
  if (!is_lead_byte(p[i])) return 1;
  return i + 1 < end && is_trail_byte(p[i + 1]) ? 2 : 0;
}

// The file name rule for p[begin, end): a base of 1 to 8 bytes and, after a
// ".", an extension of 1 to 3 bytes, all of allowed characters.
bool valid_file_name(const unsigned char* p, int begin, int end) {
  int dot = -1;
  for (int i = begin; i < end;) {
    int n = unit_size(p, i, end);
    if (n == 0) return false;
    if (n == 1 && p[i] == '.') {
      if (dot >= 0) return false;  // a second "."
      dot = i;
    } else if (n == 1 && !allowed_single(p[i])) {
      return false;
    }
    i += n;
  }
  int base = (dot < 0 ? end : dot) - begin;
  if (base < 1 || base > 8) return false;
  if (dot < 0) return true;
  int extension = end - dot - 1;
  return extension >= 1 && extension <= 3;
}

bool dot_component(const unsigned char* p, int begin, int end) {
  int n = end - begin;
  return (n == 1 && p[begin] == '.') || (n == 2 && p[begin] == '.' && p[begin + 1] == '.');
}

}  // namespace

bool name_check(text name) {
  if (host_file_names()) return true;
  const unsigned char* p = name.bytes;
  const int length = name.length;
  if (length <= 0 || length > name_limit || !p) return false;

  // The file name starts after the last ":", "\" or "/" that is a character
  // of its own (the trail byte of a double-byte character is none).
  int file_start = 0;
  int colons = 0;
  for (int i = 0; i < length;) {
    int n = unit_size(p, i, length);
    if (n == 0) return false;
    if (n == 1 && (p[i] == ':' || is_separator(p[i]))) file_start = i + 1;
    if (n == 1 && p[i] == ':') ++colons;
    i += n;
  }

  int i = 0;
  if (colons > 0) {
    // A drive: exactly one letter before the only ":".
    if (colons > 1 || length < 2 || !is_letter(p[0]) || p[1] != ':') return false;
    i = 2;
  }
  if (i < file_start && is_separator(p[i])) ++i;  // the root directory
  // Directory components, each ended by a separator.
  while (i < file_start) {
    int begin = i;
    while (!is_separator(p[i])) i += unit_size(p, i, length);
    if (!dot_component(p, begin, i) && !valid_file_name(p, begin, i)) return false;
    ++i;
  }
  return valid_file_name(p, file_start, length);
}

std::int64_t file_size(text name) {
  set_last_error_message({});
  if (!name_check(name)) {
    set_last_error_message(msg::bad_name);
    return 0;
  }
  dos_find_data found;
  if (dos_find_first(name.bytes, name.length, &found) != dos_error::none) {
    set_last_error_message(msg::file_not_found);
    return 0;
  }
  return found.size;
}

namespace {

// The lengths of the folders on the way to `name` and of `name` itself: a
// host path has only "/" between its folders ("\\" is a byte of a name
// there). How many there are.
int folder_levels(text name, int* lengths, int capacity) {
  const bool host = host_file_names();
  auto separates = [host](unsigned char b) { return host ? b == '/' : is_separator(b); };
  int count = 0;
  for (int i = 0; i < name.length && count < capacity - 1;) {
    const unsigned char b = name.bytes[i];
    if (i > 0 && separates(b) && !separates(name.bytes[i - 1])) lengths[count++] = i;
    // The trail byte of a DOS name's double-byte character separates nothing.
    i += !host && is_lead_byte(b) && i + 1 < name.length ? 2 : 1;
  }
  lengths[count++] = name.length;
  return count;
}

constexpr int level_capacity = 256;

// The folders the last make_folder made: the name and the lengths of those
// made, in the order they were made.
unsigned char made_name[4096];
int made_lengths[level_capacity];
int made_count = 0;

}  // namespace

void make_folder(text name) {
  set_last_error_message({});
  made_count = 0;
  // Every way out of the process (a termination request during the first
  // file included) removes what is left of the folders made.
  static bool removed_at_exit = false;
  if (!removed_at_exit) {
    removed_at_exit = true;
    std::atexit(remove_made_folders);
  }
  if (!name_check(name)) {
    set_last_error_message(msg::bad_name);
    return;
  }
  int lengths[level_capacity];
  const int levels = folder_levels(name, lengths, level_capacity);
  if (name.length <= static_cast<int>(sizeof made_name))
    std::memcpy(made_name, name.bytes, static_cast<std::size_t>(name.length));
  // Each folder on the way, then the folder itself.
  for (int l = 0; l < levels; ++l) {
    bool made = false;
    const int error = dos_make_directory(name.bytes, lengths[l], &made);
    if (made && name.length <= static_cast<int>(sizeof made_name))
      made_lengths[made_count++] = lengths[l];
    if (error != dos_error::none && l == levels - 1)
      set_last_error_message(create_error_message(error));
  }
}

bool folder_can_be_made(text name) {
  set_last_error_message({});
  if (!name_check(name)) {
    set_last_error_message(msg::bad_name);
    return false;
  }
  int lengths[level_capacity];
  const int levels = folder_levels(name, lengths, level_capacity);
  for (int l = 0; l < levels; ++l) {
    bool exists = false;
    const int error = dos_find_directory(name.bytes, lengths[l], &exists);
    // What is in the way above the folder itself shows in its own look-up.
    if (l < levels - 1 && error != dos_error::none) continue;
    if (error != dos_error::none) {
      set_last_error_message(create_error_message(error));
      return false;
    }
    if (!exists) return true;  // made from here on
  }
  return true;
}

bool use_folder(text name) {
  return dos_use_directory(name.bytes, name.length) != dos_error::path_not_found;
}

void remove_made_folders() {
  dos_leave_directory();
  for (int i = made_count - 1; i >= 0; --i)
    if (dos_remove_directory(made_name, made_lengths[i]) != dos_error::none) break;
  made_count = 0;
}

namespace {

// What a copy holds while it runs, given back on every way out of it: the
// transfer block, and the source while it is open.
struct copy_resources {
  void* block = nullptr;
  int source = 0;
  bool source_open = false;

  copy_resources() = default;
  copy_resources(const copy_resources&) = delete;
  copy_resources& operator=(const copy_resources&) = delete;
  ~copy_resources() {
    close_source();
    dos_free(block);
  }
  void close_source() {
    if (source_open) dos_close(source);
    source_open = false;
  }
};

}  // namespace

void copy_file(text source, text destination) {
  set_last_error_message({});

  copy_resources held;
  std::int32_t largest = 0;
  std::int32_t size = transfer_size;
  if (dos_allocate(size, &held.block, &largest) != dos_error::none) {
    size = largest;
    if (size < smallest_transfer || dos_allocate(size, &held.block, &largest) != dos_error::none) {
      set_last_error_message(msg::copy_no_memory);
      return;
    }
  }
  auto* buffer = static_cast<unsigned char*>(held.block);

  if (!name_check(source)) {
    set_last_error_message(msg::bad_name);
    return;
  }
  if (int error = dos_open(source.bytes, source.length, &held.source)) {
    set_last_error_message(open_error_message(error));
    return;
  }
  held.source_open = true;
  const int from = held.source;
  // The source is closed again when the destination is refused.
  int to = 0;
  if (!name_check(destination)) {
    set_last_error_message(msg::bad_name);
    return;
  }
  if (int error = dos_create_new(destination.bytes, destination.length, from,
                                 dos_new_replaces_link | dos_new_copies_model, &to)) {
    set_last_error_message(create_error_message(error));
    return;
  }

  for (;;) {
    int got = 0;
    if (dos_read(from, buffer, size, &got) != dos_error::none) {
      // An unreadable source gives an incomplete copy: never report it as done.
      set_last_error_message(msg::read_failed);
      break;
    }
    if (got == 0) break;
    int put = 0;
    if (dos_write(to, buffer, got, &put) != dos_error::none) {
      set_last_error_message(msg::write_failed);
      break;
    }
    if (put < got) {
      set_last_error_message(msg::disk_full);
      break;
    }
  }
  text_variable copy_failure;
  assign_text(copy_failure, last_error_message());

  dos_file_time time;
  if (dos_get_file_time(from, &time) != dos_error::none ||
      dos_set_file_time(to, time) != dos_error::none)
    set_last_error_message(msg::copy_time_failed);

  held.close_source();
  // Only a complete copy replaces the destination; the older one stays
  // otherwise. One that cannot be put in place is no copy.
  if (file_error())
    dos_discard(to);
  else if (dos_commit(to) != dos_error::none)
    set_last_error_message(msg::write_failed);

  if (copy_failure.length > 0) set_last_error_message(view_of(copy_failure));
}

bool names_plain_file_or_nothing(text name) {
  bool plain = false;
  // A name that cannot be looked up is for the file's own use to report.
  return dos_find_plain_file(name.bytes, name.length, &plain) != dos_error::none || plain;
}

bool lock_folder_of(text name) {
  set_last_error_message({});
  if (dos_lock_folder(name.bytes, name.length) != dos_error::lock_violation) return true;
  set_last_error_message(msg::folder_in_use);
  return false;
}
