// A minimal job-control shell for tests: runs one command as its own
// foreground job, as an interactive shell would, so that the job can be
// stopped (a process group whose parent sits in another group of the same
// session is not orphaned) and continued from outside. Exits with the
// command's exit code.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  signal(SIGTTOU, SIG_IGN);
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    tcsetpgrp(0, getpgrp());
    signal(SIGTTOU, SIG_DFL);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  setpgid(child, child);
  tcsetpgrp(0, child);
  int status = 0;
  for (;;) {
    if (waitpid(child, &status, WUNTRACED | WCONTINUED) < 0) return 1;
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
  }
  tcsetpgrp(0, getpgrp());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
