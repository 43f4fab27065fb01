// Runs a program as a child process with its standard input and output on
// pipes, the way a chess GUI runs an engine: the test writes command lines and
// reads reply lines with a time limit. Standard error is inherited, so that a
// sanitizer report of the child shows in the test's own output.
//
// One object per child; use it from one thread. A child still running when the
// object is destroyed is killed (by its own process id) and reaped.

#ifndef KORVAN_TESTS_CHESS_CHILD_PROCESS_H_
#define KORVAN_TESTS_CHESS_CHILD_PROCESS_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

class ChildProcess {
 public:
  ChildProcess();
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `path` with no arguments in the directory `workdir`. False when the
  // pipes or the process cannot be made (or the program cannot be run: the
  // child then exits with status 127). A positive address_space_bytes caps
  // the child's address space (RLIMIT_AS), set in the child before it runs
  // the program, so that the test's own process keeps its address space.
  bool Start(const std::string& path, const std::string& workdir,
             long long address_space_bytes = 0);

  // Writes bytes as they are. False when the child no longer reads.
  bool Send(const std::string& bytes);
  // Writes the line and a line feed.
  bool SendLine(const std::string& line) { return Send(line + "\n"); }
  // Closes the child's standard input: it then reads end of input.
  void CloseInput();

  // Reads the next line of the child's output, without its line feed, waiting
  // at most timeout_ms. False on time-out or at the end of the output.
  bool ReadLine(std::string* line, int timeout_ms);
  // Reads lines until `match` accepts one (the matching line is stored in
  // *line when given). Every line read, the match included, is appended to
  // *seen when given. False on time-out or end of output.
  bool ReadUntil(const std::function<bool(const std::string&)>& match,
                 int timeout_ms, std::string* line = nullptr,
                 std::vector<std::string>* seen = nullptr);
  // Reads until a line equal to `text`.
  bool ReadUntilLine(const std::string& text, int timeout_ms,
                     std::vector<std::string>* seen = nullptr);
  // Collects every line that arrives within `ms` milliseconds.
  std::vector<std::string> Drain(int ms);

  // Waits at most timeout_ms for the child to end; stores the raw wait status.
  // False on time-out (the child is then still running).
  bool WaitExit(int timeout_ms, int* status);
  // Processor time (user and system) the child has used so far, in seconds.
  double CpuSeconds() const;

  pid_t pid() const { return pid_; }
  bool output_ended() const { return eof_; }

 private:
  pid_t pid_;
  int to_child_;
  int from_child_;
  bool eof_;
  bool exited_;
  std::string pending_;  // bytes read but not yet returned as a line
};

// Milliseconds of a monotonic clock, for measuring in tests.
long long MonotonicMs();

// The lines for a failure message, one indented line each. A long transcript
// (a search traced at debug level 2 writes millions of lines) shows only its
// last 40 lines, after the count of those left out.
std::string Join(const std::vector<std::string>& lines);

// A new empty directory under the system's temporary directory.
std::string MakeTempDir();
// Removes the directory and everything under it.
void RemoveDirTree(const std::string& dir);

#endif  // KORVAN_TESTS_CHESS_CHILD_PROCESS_H_
