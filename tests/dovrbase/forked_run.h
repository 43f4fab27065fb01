// Runs a piece of test code in a child process and collects what it writes
// to standard output, for tests of code that writes there or that runs at
// process exit.

#ifndef KORVAN_TESTS_DOVRBASE_FORKED_RUN_H_
#define KORVAN_TESTS_DOVRBASE_FORKED_RUN_H_

#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace dovrbase {

struct ChildRun {
  int status;          // as waitpid reports it
  std::string output;  // everything the child wrote to standard output
};

// The child runs body and then ends with exit(0), so that the process's
// exit-time destruction runs as after main.  A child that hangs is killed
// by an alarm after 30 s.  Only body's output and exit are observed: it
// must not use test assertions.
inline ChildRun RunInChild(const std::function<void()>& body) {
  int out[2];
  if (pipe(out) != 0) return {-1, ""};
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(30);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    body();
    std::exit(0);
  }
  close(out[1]);
  ChildRun run{-1, ""};
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.output.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  if (pid > 0) waitpid(pid, &run.status, 0);
  return run;
}

inline bool ExitedNormally(const ChildRun& run) {
  return WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
}

}  // namespace dovrbase

#endif  // KORVAN_TESTS_DOVRBASE_FORKED_RUN_H_
