// The file name check on arbitrary bytes.
//
// The check agrees with a model of the DOS name rules written apart from it
// (names as a row of characters first, then the names between separators), and the size look-up
// that runs it reports exactly the check's verdict: a refused name gives
// "ファイル名が誤りです。", an accepted one is looked up (found, or
// "ファイルが有りません。").
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "services/file_names.h"
#include "services/files.h"
#include "services/messages.h"

namespace {

// ---- the model -------------------------------------------------------------

struct character {
  unsigned char first;
  int size;  // 1, or 2 for a double-byte character
};

bool lead(unsigned char b) { return cp932::is_lead_byte(b); }
bool trail(unsigned char b) { return cp932::is_trail_byte(b); }

bool separator(const character& c) { return c.size == 1 && (c.first == '\\' || c.first == '/'); }
bool colon(const character& c) { return c.size == 1 && c.first == ':'; }
bool dot(const character& c) { return c.size == 1 && c.first == '.'; }

bool allowed(const character& c) {
  if (c.size == 2) return true;
  unsigned char b = c.first;
  if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) return true;
  if (b >= 0xA1 && b <= 0xDF) return true;
  for (char sign : {'!', '#', '$', '%', '&', '\'', '(', ')', '-', '^', '{', '}', '@', '~', '_'})
    if (b == static_cast<unsigned char>(sign)) return true;
  return false;
}

using characters = std::vector<character>;

// 8.3: a base of 1 to 8 bytes, after a "." an extension of 1 to 3 bytes.
bool file_name_rule(const characters& part) {
  int base = 0;
  int extension = 0;
  bool seen_dot = false;
  for (const character& c : part) {
    if (dot(c)) {
      if (seen_dot) return false;
      seen_dot = true;
      continue;
    }
    if (!allowed(c)) return false;
    (seen_dot ? extension : base) += c.size;
  }
  return base >= 1 && base <= 8 && (!seen_dot || (extension >= 1 && extension <= 3));
}

bool dot_part(const characters& part) {
  return (part.size() == 1 && dot(part[0])) || (part.size() == 2 && dot(part[0]) && dot(part[1]));
}

bool model_accepts(const std::uint8_t* p, std::size_t n) {
  if (n == 0 || n > 63) return false;
  characters name;
  for (std::size_t i = 0; i < n;) {
    if (lead(p[i])) {
      if (i + 1 >= n || !trail(p[i + 1])) return false;  // no character
      name.push_back({p[i], 2});
      i += 2;
    } else {
      name.push_back({p[i], 1});
      i += 1;
    }
  }
  std::size_t at = 0;
  // A drive: one letter and ":" in front; no ":" anywhere else.
  if (name.size() >= 2 && colon(name[1])) {
    unsigned char d = name[0].first;
    if (name[0].size != 1 || !((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z'))) return false;
    at = 2;
  }
  for (std::size_t i = at; i < name.size(); ++i)
    if (colon(name[i])) return false;
  if (at < name.size() && separator(name[at])) ++at;  // the root
  // The names between separators: directories, then the file name.
  characters part;
  for (std::size_t i = at; i < name.size(); ++i) {
    if (separator(name[i])) {
      if (!dot_part(part) && !file_name_rule(part)) return false;
      part.clear();
    } else {
      part.push_back(name[i]);
    }
  }
  return file_name_rule(part);
}

// ---- the run ---------------------------------------------------------------

void remove_folder();

void fail(const char* what) {
  std::fprintf(stderr, "\n*** calcconv fuzz: %s\n", what);
  remove_folder();
  std::abort();
}

void make_file(const char* path) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

// A folder with a few files to find: the look-ups of relative names land
// there (the fuzzer itself stays in its own current directory).
char folder[64] = {};
int home_folder = -1;

const char* const folder_files[] = {"SUB/FILE.TXT", "DATA.CSV", "\xe8\xa1\xa8.DAT"};  // 表.DAT

std::string in_folder(const char* name) { return std::string(folder) + "/" + name; }

void remove_folder() {
  if (folder[0] == '\0') return;
  for (const char* name : folder_files) ::unlink(in_folder(name).c_str());
  ::rmdir(in_folder("SUB").c_str());
  ::rmdir(folder);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::snprintf(folder, sizeof folder, "/dev/shm/calcconv-fuzz-XXXXXX");
  if (!::mkdtemp(folder)) fail("no folder for the runs");
  home_folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home_folder < 0) fail("cannot note the current directory");
  std::atexit(remove_folder);
  __sanitizer_set_death_callback(remove_folder);
  ::mkdir(in_folder("SUB").c_str(), 0755);
  for (const char* name : folder_files) make_file(in_folder(name).c_str());
  start_file_services();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 200) return 0;  // the rules refuse names above 63 bytes; nothing new up there
  // Exactly the name's bytes on the heap, so that a read beyond its end is caught.
  std::vector<unsigned char> name(data, data + size);
  text t{name.data(), static_cast<int>(name.size())};

  const bool accepted = name_check(t);
  if (accepted != model_accepts(data, size))
    fail(accepted ? "the name check accepts a name the rules refuse"
                  : "the name check refuses a name the rules accept");

  if (::chdir(folder) != 0) fail("cannot enter the run folder");
  const std::int64_t found = file_size(t);
  if (::fchdir(home_folder) != 0) fail("cannot go back from the run folder");
  if (!accepted) {
    if (found != 0 || !same_text(last_error_message(), msg::bad_name))
      fail("the size of a refused name is not refused with the name message");
  } else if (file_error()) {
    if (found != 0 || !same_text(last_error_message(), msg::file_not_found))
      fail("the size of an accepted name failed with another message than not found");
  }
  return 0;
}
