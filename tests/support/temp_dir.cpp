/*
 * Makes a uniquely named folder and removes it through outside commands, chmod first so that rm
 * can enter locked subfolders.
 */
#include "temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "tmux_terminal.h"

temp_dir::temp_dir() {
  char tmpl[] = "/tmp/calcconv-test-XXXXXX";
  char* made = mkdtemp(tmpl);
  path_ = made ? made : "/tmp";
}

temp_dir::~temp_dir() {
  // The fallback /tmp itself must never be deleted.
  if (path_ != "/tmp") {
    run_command({"chmod", "-R", "u+rwx", path_});
    run_command({"rm", "-rf", path_});
  }
}
