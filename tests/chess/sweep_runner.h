// Runs of the korvan program for end-to-end sweeps, and the faults they
// show. Each run is a child of its own, in a folder of its own under the
// temporary directory, many at once: its standard input and output are
// pipes, as a GUI's are, and its standard error a file. The input is fed
// as a GUI feeds it: after each "ping N" the lines wait for the answer
// (pong N, or an error line that refuses the ping), so that a user's move
// after "go" comes once the engine has moved, whatever the machine's load.
// A run may have a failing allocator preloaded (failing_malloc.c) and a
// file-size limit; each has a watchdog of its own, never a budget for a
// whole sweep.

#ifndef KORVAN_TESTS_CHESS_SWEEP_RUNNER_H_
#define KORVAN_TESTS_CHESS_SWEEP_RUNNER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A file of a run's working folder: its name and bytes.
using FileBytes = std::pair<std::string, std::string>;

// What a run is given: its input lines, the files of its working folder
// before it starts, and the time after which it hangs.
struct Script {
  std::vector<std::string> lines;
  std::vector<FileBytes> files;
  int timeoutMs = 10000;
};

// One run: the preloaded allocator's settings (none when it neither fails
// nor counts), a file-size limit (RLIMIT_FSIZE, 0: none) and a time after
// which it hangs (the script's when 0).
struct Launch {
  std::string label;
  uint64_t failAt = 0;     // the first call refused (from 1); 0: none
  uint64_t failCount = 1;  // calls refused in a row; 0: every one from failAt
  uint64_t failEvery = 0;  // the run repeats every failEvery calls; 0: once
  bool count = false;      // the allocator counts the calls
  long long fileSizeLimit = 0;
  int timeoutMs = 0;
};

// What one run left.
struct Outcome {
  bool timedOut = false;
  bool flooded = false;     // killed for more output than kMaxOutputBytes
  std::string waitingFor;   // on a time-out, the answer the input awaited
  int status = 0;           // the raw wait status
  long long ms = 0;         // from its start to its end
  uint64_t allocations = 0; // the calls counted, when asked for
  size_t linesSent = 0;     // input lines written before it ended
  std::vector<std::string> out;
  std::string err;
  std::vector<FileBytes> files;  // the working folder after the run
};

// More output than any session here prints by far: a program that floods
// its output is killed there.
constexpr size_t kMaxOutputBytes = 1 << 20;

using RunCheck = std::function<void(const Launch&, const Outcome&)>;

// Runs the program once for each launch, `pool` at a time, and calls check
// with each outcome as it comes (on the calling thread). Returns the number
// of runs made.
size_t RunAll(const Script& script, const std::vector<Launch>& launches, size_t pool,
              const RunCheck& check);

// A number of children a core.
size_t ChildrenPerCore(size_t perCore);

std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes);
// The lines of text, split at line feeds; a last line without one counts.
std::vector<std::string> Lines(const std::string& text);
bool StartsWith(const std::string& text, const std::string& prefix);
// The last n lines, indented, for a report.
std::string Tail(const std::vector<std::string>& lines, size_t n);

// The faults found, by kind: how many runs showed each and the first two.
class Faults {
 public:
  void Add(const std::string& kind, const std::string& label, const std::string& detail);
  // What was seen that is no fault (a start refused cleanly, a command
  // refused for memory), counted for the report.
  void Note(const std::string& kind);
  // One test failure for each kind of fault, and the notes on stdout (with
  // the longest run's time, when one is given).
  void Report(const std::string& what, size_t runs, long long ms, long long longestRunMs = -1) const;

 private:
  struct Kind {
    int count = 0;
    std::vector<std::string> samples;
  };
  std::map<std::string, Kind> kinds_;
  std::map<std::string, int> notes_;
};

#endif  // KORVAN_TESTS_CHESS_SWEEP_RUNNER_H_
