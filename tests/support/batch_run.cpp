/*
 * Runs a command as a child process and hands back its exit code and both output streams.
 * run_batch puts the program's path before the arguments and leaves the rest to run_in, which
 * forks, sends the child's output to two temporary files, waits for the child and then reads the
 * files back. lines_of splits a text at its line feeds.
 */
#include "support/batch_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "support/locales.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

// The environment of the run: the test's own, with the locale replaced.
std::vector<std::string> environment(const char* locale) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool locale_entry = false;
    for (const char* name : {"LANG=", "LC_ALL=", "LC_CTYPE=", "LANGUAGE=", "LOCPATH=", "BATCH="})
      locale_entry = locale_entry || entry.rfind(name, 0) == 0;
    // Old settings are dropped, not just followed by new ones: with a name twice in the list, a
    // lookup may find the old one.
    if (!locale_entry) env.push_back(entry);
  }
  env.push_back(std::string("LOCPATH=") + test_locale_path());
  env.push_back(std::string("LANG=") + locale);
  env.push_back(std::string("LC_ALL=") + locale);
  env.push_back(std::string("BATCH=") + CALCCONV_BATCH_BINARY);
  return env;
}

}  // namespace

batch_result run_in(const std::string& folder, const std::vector<std::string>& command,
                    const char* locale) {
  temp_dir outputs;  // outside the folder, which the command may list
  const std::string out_path = outputs.file("out");
  const std::string err_path = outputs.file("err");
  // Both pointer arrays are built before the fork, so the child allocates no memory. They point
  // into the strings of env and command, which must stay unchanged until the exec.
  std::vector<std::string> env = environment(locale);
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  batch_result result;
  pid_t child = ::fork();
  if (child == 0) {
    ::setsid();  // no controlling terminal
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 127 is the code a shell gives for a command it cannot run. _exit skips the exit handlers and
    // buffered output copied from the test process.
    if (in < 0 || out < 0 || err < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  // A failed fork or a child ended by a signal leaves exit_code at -1.
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  result.out = read_bytes_of(out_path);
  result.err = read_bytes_of(err_path);
  return result;
}

batch_result run_batch(const std::string& folder, const std::vector<std::string>& arguments,
                       const char* locale) {
  std::vector<std::string> command = {CALCCONV_BATCH_BINARY};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return run_in(folder, command, locale);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without a line feed still counts: "a\n\nb" gives "a", "" and "b", while "a\n"
    // gives only "a".
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}
