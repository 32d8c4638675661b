#include "temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "tmux_terminal.h"

namespace {

// The folder for temporary folders: $TMPDIR when it names one, else /tmp
// (the unprivileged runs point it at a folder of their user's own).
std::string temporary_root() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir && tmpdir[0] == '/' && ::access(tmpdir, W_OK | X_OK) == 0) return tmpdir;
  return "/tmp";
}

}  // namespace

temp_dir::temp_dir() {
  std::string tmpl = temporary_root() + "/calcconv-test-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  char* made = mkdtemp(name.data());
  path_ = made ? made : "/tmp";
}

temp_dir::~temp_dir() {
  // The fallback /tmp itself must never be deleted.
  if (path_ != "/tmp") {
    run_command({"chmod", "-R", "u+rwx", path_});
    run_command({"rm", "-rf", path_});
  }
}

temporary_tmpdir::temporary_tmpdir() {
  if (const char* before = std::getenv("TMPDIR")) {
    was_set_ = true;
    before_ = before;
  }
  ::setenv("TMPDIR", dir_.path().c_str(), 1);
}

temporary_tmpdir::~temporary_tmpdir() {
  if (was_set_)
    ::setenv("TMPDIR", before_.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}
