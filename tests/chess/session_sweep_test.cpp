// The korvan program through a whole console session while memory runs out
// where no line's meter looks: the program's start, the console's start
// (its archive, user, parser, system tables and save), its fixed formulas,
// the writes of statements, and exit. Each session runs in a folder that
// holds a test.dvx and a test.~0_1, once for every allocation of the session
// made to fail in turn (a failing allocator preloaded into the program,
// failing_malloc.c) and once for each of a series of address-space caps.
// Every run is checked the same way:
//   - before "# Korvan is running" the program either goes on or ends at
//     once with a non-zero status and a line on standard error; once it
//     has said it is running it ends with status 0; it is never ended by a
//     signal and never hangs;
//   - no file is lost: the earlier test.dvx and test.~0_1 keep their bytes
//     under test.dvx or a backup name, and an archive saved is the whole
//     new archive;
//   - a fixed formula that fails says so on an error line: no empty result;
//   - a line answered Ok has made every change it asked for; every value
//     read back is its old or its new one;
//   - after exit the engine answers ping.
// The runs are children of their own, many at once: a run spends most of
// its time asleep in the input reader's waits.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "archive_decoder.h"
#include "child_process.h"
#include "sweep_runner.h"
#include "console_bitboards.h"
#include "../sanitizers.h"
#include "../watchdog.h"

extern char** environ;

namespace {

namespace ad = archive_decoder;
namespace fs = std::filesystem;

// Preloading an allocator conflicts with the sanitizers' own, and their
// shadow memory needs far more address space than the caps here
// (kSanitized).

constexpr char kOldArchive[] = "the test.dvx that was here before\n";
constexpr char kOldBackup[] = "the test.~0_1 that was here before\n";
constexpr char kGreeting[] = "# Korvan is running";
constexpr char kMemoryError[] = "Too much memory for one formula: ";

// A run takes about 0.12 s, 7 ms of it on a processor: the rest is the input
// reader's 10 ms wait before each line. Six children a core keep about a
// third of the machine busy.
constexpr unsigned kChildrenPerCore = 6;
// A run that has not ended by then hangs: alone it takes a fraction of a
// second (the update of 32 MB of rows about one), several times that among
// the sweep's other runs on a loaded machine. A program that waits seconds
// for memory before it takes each line answers nothing for as long: a hang
// too. The sweeps report their longest run, to show the margin.
constexpr int kRunTimeoutMs = 10000 * kWatchdogScale;

// What one run left: its wait status, output, standard error and files.
struct SessionOutcome {
  bool timedOut = false;
  int status = 0;
  long long ms = 0;  // from its start to its end
  std::vector<std::string> out;
  std::string err;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
};

// One run: the program with the failing allocator refusing call failAt
// (0: none), or under an address-space cap of capBytes (0: none).
struct SessionLaunch {
  std::string label;
  uint64_t failAt = 0;
  long long capBytes = 0;
};

// The environment of a child: this process's, with the preloaded allocator
// and its settings when asked for.
std::vector<std::string> ChildEnvironment(const SessionLaunch& launch, const std::string& countFile) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (StartsWith(entry, "LD_PRELOAD=") || StartsWith(entry, "KORVAN_")) continue;
    env.push_back(entry);
  }
  if (launch.failAt > 0 || !countFile.empty()) {
    env.push_back(std::string("LD_PRELOAD=") + FAILING_MALLOC);
    env.push_back("KORVAN_FAIL_ALLOCATION=" + std::to_string(launch.failAt));
    if (!countFile.empty()) env.push_back("KORVAN_ALLOCATION_COUNT_FILE=" + countFile);
  }
  return env;
}

// A run being made: the child and where its files are.
struct Child {
  size_t index = 0;
  pid_t pid = -1;
  long long started = 0;
  std::string dir;
};

// Starts one run in dir/work, which holds the two old files, with its
// output in dir/out and dir/err; the child's process id, or -1.
pid_t Spawn(const std::string& inputPath, const std::string& dir, const SessionLaunch& launch,
            const std::string& countFile) {
  const std::string work = dir + "/work";
  std::error_code failed;
  fs::create_directories(work, failed);
  if (failed || !WriteFile(work + "/test.dvx", kOldArchive) ||
      !WriteFile(work + "/test.~0_1", kOldBackup)) {
    return -1;
  }
  std::vector<std::string> env = ChildEnvironment(launch, countFile);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int in = open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const rlimit cap{static_cast<rlim_t>(launch.capBytes), static_cast<rlim_t>(launch.capBytes)};
  const pid_t pid = in >= 0 && out >= 0 && err >= 0 ? fork() : -1;
  if (pid == 0) {
    // Only calls that are safe after a fork: the test has threads.
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    if (chdir(work.c_str()) != 0) _exit(127);
    if (launch.capBytes > 0 && setrlimit(RLIMIT_AS, &cap) != 0) _exit(127);
    char* const argv[] = {const_cast<char*>(KORVAN_BINARY), nullptr};
    execve(KORVAN_BINARY, argv, envp.data());
    _exit(127);
  }
  for (const int fd : {in, out, err}) {
    if (fd >= 0) close(fd);
  }
  return pid;
}

// Runs the program once for each launch, `pool` at a time, each in a folder
// of its own, reading `input` as its standard input; `check` sees each
// outcome as it comes. Each run has its own hang limit, kRunTimeoutMs from
// its start, and none the sweep as a whole: a loaded machine makes a sweep
// slower, not shorter. Returns the number of runs made. With a countFile,
// the allocator counts the calls into it (one launch only).
template <class Check>
size_t RunAll(const std::string& input, const std::vector<SessionLaunch>& launches, size_t pool,
              Check check, const std::string& countFile = std::string()) {
  const std::string base = MakeTempDir();
  const std::string inputPath = base + "/session.in";
  if (base.empty() || !WriteFile(inputPath, input)) {
    ADD_FAILURE() << "no folder for the runs";
    return 0;
  }
  std::vector<Child> running;
  size_t next = 0;
  bool launching = true;
  while ((launching && next < launches.size()) || !running.empty()) {
    while (launching && next < launches.size() && running.size() < pool) {
      Child c;
      c.index = next;
      c.dir = base + "/" + std::to_string(next);
      c.started = MonotonicMs();
      c.pid = Spawn(inputPath, c.dir, launches[next], countFile);
      if (c.pid < 0) {
        ADD_FAILURE() << launches[next].label << ": the run could not start: " << strerror(errno);
        launching = false;
        break;
      }
      running.push_back(c);
      ++next;
    }
    bool ended = false;
    for (auto it = running.begin(); it != running.end();) {
      SessionOutcome outcome;
      const pid_t r = waitpid(it->pid, &outcome.status, WNOHANG);
      if (r == 0 && MonotonicMs() - it->started > kRunTimeoutMs) {
        outcome.timedOut = true;
        kill(it->pid, SIGKILL);
        waitpid(it->pid, &outcome.status, 0);
      } else if (r != it->pid) {
        ++it;
        continue;
      }
      outcome.ms = MonotonicMs() - it->started;
      outcome.out = Lines(ReadFile(it->dir + "/out"));
      outcome.err = ReadFile(it->dir + "/err");
      for (const auto& entry : fs::directory_iterator(it->dir + "/work")) {
        outcome.files.emplace_back(entry.path().filename().string(),
                                   ReadFile(entry.path().string()));
      }
      check(launches[it->index], outcome);
      RemoveDirTree(it->dir);
      it = running.erase(it);
      ended = true;
    }
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  RemoveDirTree(base);
  return next;
}

// One line the console answered: its result and its error text.
struct Answer {
  std::string result;
  std::string error;
  bool operator==(const Answer&) const = default;
};

// A console session: the lines typed, then exit, "ping 7" and quit.
struct Session {
  std::vector<std::string> typed;
  std::string Input() const {
    std::string input = "console\n";
    for (const std::string& line : typed) input += line + "\n";
    return input + "exit\nping 7\nquit\n";
  }
};

// The archive's dump with its random id left out.
std::string DumpWithoutId(const ad::Archive& archive) {
  std::string dump = ad::DumpArchive(archive);
  char id[16];
  std::snprintf(id, sizeof id, "0x%08X", archive.id);
  const size_t at = dump.find(id);
  if (at != std::string::npos) dump.replace(at, std::string(id).size(), "<id>");
  return dump;
}

// A dump with its rows' ids left out ("row 12: ..." becomes "row: ..."):
// rows made and dropped before the save may use up ids.
std::string WithoutRowIds(const std::string& dump) {
  std::string text;
  for (const std::string& line : Lines(dump)) {
    const size_t row = line.find_first_not_of(' ');
    const size_t colon = line.find(':');
    if (row != std::string::npos && line.compare(row, 4, "row ") == 0 &&
        colon != std::string::npos && line.find_first_not_of("0123456789", row + 4) == colon) {
      text += line.substr(0, row + 3) + line.substr(colon) + "\n";
    } else {
      text += line + "\n";
    }
  }
  return text;
}

// The first line where a dump differs from the reference, both shown.
std::string FirstDifference(const std::string& dump, const std::string& reference) {
  const std::vector<std::string> got = Lines(dump);
  const std::vector<std::string> want = Lines(reference);
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return "      saved:    " + (i < got.size() ? got[i] : "(end)") + "\n      expected: " +
         (i < want.size() ? want[i] : "(end)") + "\n";
}

bool IsBitboardRow(const std::string& line) {
  return line.size() == 8 && line.find_first_not_of("01") == std::string::npos;
}

// The eight fixed formulas' lines: each bitboard (eight rows) and the
// console's empty line after it, or for a formula that fails, some lines
// of which at least one says why. An empty line in place of a bitboard,
// with no such line, is an empty result answered as if it were one. When
// the masks failed, every formula fails as they did.
void CheckFixedFormulas(const std::vector<std::string>& lines, const std::string& label,
                        Faults& faults) {
  if (MasksFailedAt(lines, 0)) {
    const std::vector<std::string> failed = FailedAsTheMasks();
    if (lines.size() == 2 + failed.size() &&
        std::equal(failed.begin(), failed.end(), lines.begin() + 2)) {
      faults.Note("masks that failed, and every fixed formula failing as they did");
    } else {
      faults.Add("the fixed formulas computed although their masks failed", label,
                 Tail(lines, 12));
    }
    return;
  }
  auto matches = [&](size_t at, int formula) {
    if (at + 9 > lines.size()) return false;
    for (int row = 0; row < 8; ++row) {
      if (lines[at + row] != kBitboards[formula][row]) return false;
    }
    return lines[at + 8].empty();
  };
  size_t at = 0;
  int formula = 0;
  while (formula < 8) {
    if (matches(at, formula)) {
      at += 9;
      ++formula;
      continue;
    }
    // Up to the next formula printed whole: those between have failed.
    size_t to = at;
    int resumed = 8;
    for (; to < lines.size(); ++to) {
      for (int f = formula; f < 8 && resumed == 8; ++f) {
        if (matches(to, f)) resumed = f;
      }
      if (resumed < 8) break;
    }
    int errors = 0;
    for (size_t i = at; i < to; ++i) {
      const std::string& l = lines[i];
      if (!l.empty() && l != " " && !IsBitboardRow(l)) ++errors;
    }
    if (errors < resumed - formula) {
      const std::vector<std::string> shown(lines.begin() + static_cast<std::ptrdiff_t>(at),
                                           lines.begin() + static_cast<std::ptrdiff_t>(to));
      faults.Add("a fixed formula failed with no error line (an empty or wrong bitboard)", label,
                 "      formulas " + std::to_string(formula + 1) + " to " +
                     std::to_string(resumed) + " printed:\n" + Tail(shown, 12));
    } else {
      faults.Note("fixed formulas that failed with an error line");
    }
    at = to;
    formula = resumed;
  }
  if (at != lines.size()) {
    const std::vector<std::string> rest(lines.begin() + static_cast<std::ptrdiff_t>(at),
                                        lines.end());
    faults.Add("lines after the fixed formulas that no typed line explains", label, Tail(rest, 8));
  }
}

// The checks every run gets: how it ended, its files, and the console's
// start. Returns the typed lines' answers when the console computed them.
bool CheckRun(const Session& session, const std::string& reference, const SessionLaunch& launch,
              const SessionOutcome& o, Faults& faults, std::vector<Answer>* answers) {
  const std::string& label = launch.label;
  const bool exited = !o.timedOut && WIFEXITED(o.status);
  const bool signalled = !o.timedOut && WIFSIGNALED(o.status);
  // A program that printed and then ended with status 0 has run, whether
  // its first line was the greeting or not.
  const bool greeted = !o.out.empty() && o.out[0] == kGreeting;
  const bool running = greeted || (exited && WEXITSTATUS(o.status) == 0 && !o.out.empty());
  auto shown = [&] {
    std::string text = "      wait status " + std::to_string(o.status);
    if (o.timedOut) text += " (killed after " + std::to_string(kRunTimeoutMs) + " ms)";
    if (!o.timedOut && WIFSIGNALED(o.status)) {
      text += std::string(" (") + strsignal(WTERMSIG(o.status)) + ")";
    }
    if (o.out.size() > 6) {
      text += ", standard output begins:\n" +
              Tail(std::vector<std::string>(o.out.begin(), o.out.begin() + 3), 3) + "      ...";
    }
    text += ", standard output ends:\n" + Tail(o.out, 6);
    if (!o.err.empty()) text += "      standard error:\n" + Tail(Lines(o.err), 3);
    return text;
  };
  const std::string when = running ? " once running" : " before it said it was running";
  if (running && !greeted) {
    faults.Add("the greeting is lost: another first line", label, shown());
  }
  if (o.timedOut) {
    faults.Add("hangs" + when, label, shown());
  } else if (signalled) {
    faults.Add(std::string("killed by SIG") + sigabbrev_np(WTERMSIG(o.status)) + when, label,
               shown());
  } else if (running && WEXITSTATUS(o.status) != 0) {
    faults.Add("exit status " + std::to_string(WEXITSTATUS(o.status)) + when, label, shown());
  } else if (!running && WEXITSTATUS(o.status) == 0) {
    faults.Add("ends with status 0 having printed nothing", label, shown());
  } else if (!running && o.err.empty()) {
    faults.Add("ends before running with nothing on standard error", label, shown());
  } else if (!running) {
    faults.Note("start refused cleanly (status " + std::to_string(WEXITSTATUS(o.status)) + ")");
  }

  // Files: the two old ones kept, and any archive saved is the whole one.
  bool oldArchive = false;
  bool oldBackup = false;
  for (const auto& [name, bytes] : o.files) {
    if (name == "cmndlog.txt") continue;
    if (bytes == kOldArchive) {
      oldArchive = true;
    } else if (bytes == kOldBackup) {
      oldBackup = true;
    } else if (StartsWith(name, "test.dvx.~tmp")) {
      if (exited) faults.Add("a temporary save file is left behind", label, "      " + name + "\n");
    } else if (name == "test.dvx" || StartsWith(name, "test.~0_")) {
      const auto decoded = ad::DecodeArchive(bytes);
      if (!decoded.ok) {
        if (exited) {
          faults.Add("an archive file that does not decode", label,
                     "      " + name + " (" + std::to_string(bytes.size()) + " bytes): " +
                         decoded.error + "\n");
        }
      } else {
        const std::string dump = DumpWithoutId(decoded.value);
        const std::string rows = WithoutRowIds(dump);
        if (rows != WithoutRowIds(reference)) {
          faults.Add("an archive saved half made", label,
                     "      " + name + " (" + std::to_string(bytes.size()) + " bytes, " +
                         std::to_string(decoded.value.tables.size()) +
                         " tables), first difference:\n" +
                         FirstDifference(rows, WithoutRowIds(reference)) + shown());
        } else if (dump != reference) {
          faults.Note("archives saved whole under other row ids");
        }
      }
    } else {
      faults.Add("an unexpected file " + name, label, shown());
    }
  }
  if (!oldArchive) faults.Add("the earlier test.dvx is lost", label, shown());
  if (!oldBackup) faults.Add("the earlier test.~0_1 is lost", label, shown());

  if (!running || !exited || WEXITSTATUS(o.status) != 0) return false;
  const std::string unknown = "Error (unknown command): ";
  const auto pong = std::find(o.out.rbegin(), o.out.rend(), "pong 7");
  // The lines before "pong 7", or all of them.
  const size_t end =
      pong == o.out.rend() ? o.out.size() : static_cast<size_t>(o.out.rend() - pong) - 1;
  // A ping the engine had no memory to take is answered by its error.
  const bool pingRefused = std::any_of(o.out.begin(), o.out.end(), [](const std::string& l) {
    return l == "Error (out of memory): ping 7" || l == "Error (out of memory): ping 7...";
  });
  // A line the input reader could not hold even by its start ends the
  // input, as its end would, with one line on standard error.
  const bool inputEnded = o.err.find("no memory to hold a line of the standard input") != std::string::npos;
  if (pong == o.out.rend() && pingRefused) {
    faults.Note("ping refused for memory");
  } else if (pong == o.out.rend() && inputEnded) {
    faults.Note("the input ended for want of memory to hold a line");
  } else if (pong == o.out.rend()) {
    const bool exitRefused =
        std::find(o.out.begin(), o.out.end(), kMemoryError + std::string("exit...")) != o.out.end();
    faults.Add(exitRefused ? "no pong 7: the line exit refused by the input reader for memory, "
                             "ping and quit computed as formulas"
                           : "no pong 7 after exit",
               label, shown());
  }
  // When the console does not run, its typed lines and "exit" reach the
  // engine, which answers each with an error that names its first word
  // (or the line's start, when it had no memory to take the line), after
  // the console's one line that says why.
  auto firstWord = [](const std::string& line) { return line.substr(0, line.find(' ')); };
  auto typedWord = [&](const std::string& word) {
    return std::any_of(session.typed.begin(), session.typed.end(),
                       [&](const std::string& line) { return firstWord(line) == word; });
  };
  const auto before = o.out.begin() + static_cast<std::ptrdiff_t>(end);
  const std::string noMemory = "Error (out of memory): ";
  auto typedStart = [&](std::string start) {
    if (start.size() >= 3 && start.compare(start.size() - 3, 3, "...") == 0) start.resize(start.size() - 3);
    return std::any_of(session.typed.begin(), session.typed.end(),
                       [&](const std::string& line) { return line.compare(0, start.size(), start) == 0; });
  };
  const bool engine = std::any_of(o.out.begin() + 1, before, [&](const std::string& l) {
    return (StartsWith(l, unknown.c_str()) && typedWord(l.substr(unknown.size()))) ||
           (StartsWith(l, noMemory.c_str()) && typedStart(l.substr(noMemory.size())));
  });
  if (engine) {
    std::string garbled;
    bool said = false;
    for (size_t i = 1; i < end; ++i) {
      if (StartsWith(o.out[i], unknown.c_str())) {
        const std::string word = o.out[i].substr(unknown.size());
        if (word != "exit" && !typedWord(word)) garbled += "      \"" + o.out[i] + "\"\n";
      } else if (o.out[i].empty()) {
        garbled += "      an empty line\n";
      } else if (StartsWith(o.out[i], "# ") && !StartsWith(o.out[i], "# the archive")) {
        said = true;
      }
    }
    if (!garbled.empty()) {
      faults.Add("the engine printed a reply emptied or garbled (the console did not run)", label,
                 garbled.substr(0, 400) + shown());
    }
    if (said) {
      faults.Note("console said it could not start");
    } else {
      faults.Add("the console ended at its start without saying so", label, shown());
    }
    return false;
  }
  if (pong == o.out.rend()) return false;
  const size_t typed = 2 * session.typed.size();
  if (end < 1 + typed) {
    faults.Add("fewer lines than the session's answers", label, shown());
    return false;
  }
  // The console's start: comment lines (a save that failed), then the
  // fixed formulas.
  size_t first = 1;
  while (first < end - typed && StartsWith(o.out[first], "# ")) {
    faults.Note("console start said: " + o.out[first]);
    ++first;
  }
  CheckFixedFormulas(std::vector<std::string>(o.out.begin() + static_cast<std::ptrdiff_t>(first),
                                              before - static_cast<std::ptrdiff_t>(typed)),
                     label, faults);
  answers->clear();
  for (size_t i = end - typed; i < end; i += 2) answers->push_back({o.out[i], o.out[i + 1]});
  return true;
}

// ---- The session of the sweeps: variables and rows, old then new. ----

const Session kSession{{
    "FSET('v1','old1','v2','old2')",
    "FSCRIPT('query q as \"insert into ZSYSVARS(Name,Value) values(''r1'',''old'')\"')",
    "FSCRIPT('query q as \"insert into ZSYSVARS(Name,Value) values(''r2'',''old'')\"')",
    "FS(FSET('v1','new1'),FSCRIPT('query q as \"update ZSYSVARS set Value=''new'' where "
    "Name=''r1''\"'))",
    "FSCRIPT('query q as \"update ZSYSVARS set Value=''new'' where Name=''r2''\"')",
    "FSET('v2','new2')",
    "v1",
    "v2",
    "FGET('ZSYSVARS','Value',\"Name='r1'\")",
    "FGET('ZSYSVARS','Value',\"Name='r2'\")",
    "FRCOUNT('ZSYSVARS','Value=''new''')",
}};

// The states a variable or row may be in after the lines so far.
enum State : uint8_t { kAbsent = 1, kOld = 2, kNew = 4 };

struct Item {
  const char* name;
  const char* oldText;
  const char* newText;
  const char* absentError;  // what reading it answers when it is absent
  uint8_t possible;
};

// The typed lines' answers, against what each line that answered Ok must
// have done.
void CheckSessionValues(const std::vector<Answer>& a, const std::string& label, Faults& faults) {
  Item items[4] = {
      {"v1", "old1", "new1", "Unknown variable: v1", kAbsent},
      {"v2", "old2", "new2", "Unknown variable: v2", kAbsent},
      {"r1", "old", "new", "Error in Function: FGET('ZSYSVARS','Value',\"Name='r1'\")", kAbsent},
      {"r2", "old", "new", "Error in Function: FGET('ZSYSVARS','Value',\"Name='r2'\")", kAbsent},
  };
  auto said = [&](size_t line) {
    return "      " + kSession.typed[line] + "\n      answered \"" + a[line].result + "\", \"" +
           a[line].error + "\"\n";
  };
  // A failed line prints the blank result and the memory error.
  auto failed = [&](size_t line) {
    if (a[line].error == "Ok") return false;
    if (a[line].result != " ") faults.Add("a failed line printed a result", label, said(line));
    if (!StartsWith(a[line].error, kMemoryError)) {
      faults.Add("a write failed with an error other than the memory error", label, said(line));
    } else {
      faults.Note("lines refused for memory");
    }
    return true;
  };
  // A line that changes items: from the states in `from` to `to`, for
  // certain when it answered Ok, maybe when it failed.
  struct Change {
    int item;
    uint8_t from;
    State to;
  };
  auto write = [&](size_t line, const char* okResult, std::initializer_list<Change> changes) {
    const bool ok = !failed(line);
    if (ok && a[line].result != okResult) {
      faults.Add("a line answered Ok with a wrong result", label, said(line));
    }
    for (const Change& c : changes) {
      uint8_t& p = items[c.item].possible;
      const uint8_t moved = (p & c.from) != 0 ? c.to : 0;
      p = ok ? static_cast<uint8_t>((p & ~c.from) | moved) : static_cast<uint8_t>(p | moved);
    }
  };
  constexpr uint8_t kAny = kAbsent | kOld | kNew;
  write(0, "old2", {{0, kAbsent | kOld, kOld}, {1, kAbsent | kOld, kOld}});
  write(1, "0", {{2, kAbsent, kOld}});
  write(2, "0", {{3, kAbsent, kOld}});
  write(3, "new10", {{0, kAny, kNew}, {2, kOld, kNew}});
  write(4, "0", {{3, kOld, kNew}});
  write(5, "new2", {{1, kAny, kNew}});

  auto read = [&](size_t line, const Item& item) {
    const Answer& x = a[line];
    uint8_t state = 0;
    if (x.error == "Ok") {
      state = x.result == item.oldText ? kOld : x.result == item.newText ? kNew : 0;
      if (state == 0) {
        faults.Add("a read-back answered Ok a value that is neither old nor new", label,
                   said(line));
        return;
      }
    } else if (x.error == item.absentError && x.result == " ") {
      state = kAbsent;
    } else {
      if (x.result != " ") faults.Add("a failed line printed a result", label, said(line));
      if (!StartsWith(x.error, kMemoryError)) {
        faults.Add("a read-back failed with an error other than the memory error", label,
                   said(line));
      }
      return;
    }
    if ((item.possible & state) == 0) {
      std::string earlier;
      for (size_t i = 0; i < 6; ++i) earlier += said(i);
      const char* const kind =
          state == kAbsent ? "a value or row whose line answered Ok reads back as absent"
          : state == kOld  ? "a value or row reads back old although its change answered Ok"
                           : "a value or row reads back new although nothing made it so";
      faults.Add(kind, label,
                 said(line) + "      (" + item.name + " could be" +
                     ((item.possible & kAbsent) ? " absent" : "") +
                     ((item.possible & kOld) ? " old" : "") +
                     ((item.possible & kNew) ? " new" : "") + "; earlier answers:\n" + earlier +
                     "      )\n");
    }
  };
  read(6, items[0]);
  read(7, items[1]);
  read(8, items[2]);
  read(9, items[3]);
  // The rows that are new: each of r1 and r2 may or may not count.
  const Answer& count = a[10];
  if (count.error == "Ok") {
    int least = 0;
    int most = 0;
    for (int i = 2; i < 4; ++i) {
      if (items[i].possible == kNew) ++least;
      if (items[i].possible & kNew) ++most;
    }
    const std::string text = count.result;
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos || std::stoi(text) < least ||
        std::stoi(text) > most) {
      faults.Add("a count of new rows that no answers explain", label,
                 said(10) + "      (from " + std::to_string(least) + " to " +
                     std::to_string(most) + " rows can be new)\n");
    }
  } else if (!StartsWith(count.error, kMemoryError) || count.result != " ") {
    faults.Add("a read-back failed with an error other than the memory error", label, said(10));
  }
}

// Checks the answers of a session's typed lines.
using ValueCheck =
    std::function<void(const std::vector<Answer>&, const std::string& label, Faults&)>;

// The program once as it is, with the allocator counting: how many calls
// its session makes, and the archive it saves, which every other run's
// saved archive must equal. The run itself must pass every check.
struct Baseline {
  uint64_t calls = 0;
  std::string archive;  // the dump of the archive saved, its id left out
};

Baseline RunBaseline(const Session& session, const ValueCheck& values) {
  Baseline b;
  const std::string countDir = MakeTempDir();
  const std::string countFile = countDir + "/count";
  Faults faults;
  long long ms = 0;
  RunAll(
      session.Input(), {SessionLaunch{"the session as it is", 0, 0}}, 1,
      [&](const SessionLaunch& launch, const SessionOutcome& o) {
        ms = o.ms;
        for (const auto& [name, bytes] : o.files) {
          const auto decoded = ad::DecodeArchive(bytes);
          if (name == "test.dvx" && decoded.ok) b.archive = DumpWithoutId(decoded.value);
        }
        std::vector<Answer> answers;
        if (CheckRun(session, b.archive, launch, o, faults, &answers)) {
          values(answers, launch.label, faults);
        }
      },
      countFile);
  b.calls = std::strtoull(ReadFile(countFile).c_str(), nullptr, 10);
  RemoveDirTree(countDir);
  // Its time is a run's time alone, for kRunTimeoutMs.
  faults.Report("the session as it is", 1, ms, ms);
  return b;
}

// The baseline every sweep needs: an archive saved and the allocator's
// calls counted.
testing::AssertionResult Usable(const Baseline& b) {
  if (b.archive.empty()) return testing::AssertionFailure() << "the session saved no archive";
  if (b.calls < 1000) return testing::AssertionFailure() << "the allocator counted no session";
  return testing::AssertionSuccess();
}

// Runs the session once for each launch, `pool` at a time; every kind of
// fault found fails the test once, with its count and two samples.
void Sweep(const Session& session, const Baseline& baseline, const std::vector<SessionLaunch>& launches,
           size_t pool, const ValueCheck& values, const std::string& what) {
  Faults faults;
  const long long start = MonotonicMs();
  long long longest = 0;
  const size_t made = RunAll(session.Input(), launches, pool,
                             [&](const SessionLaunch& launch, const SessionOutcome& o) {
                               longest = std::max(longest, o.ms);
                               std::vector<Answer> answers;
                               if (CheckRun(session, baseline.archive, launch, o, faults,
                                            &answers)) {
                                 values(answers, launch.label, faults);
                               }
                             });
  faults.Report(what.c_str(), made, MonotonicMs() - start, longest);
}

size_t ManyChildren() {
  return std::max(1u, std::thread::hardware_concurrency()) * kChildrenPerCore;
}

// Fails every stride-th allocation of the session, from the stride-th on.
// Fails every allocation among the first and the last `edge` of the
// session, and every stride-th between them.
void SweepAllocations(uint64_t stride, uint64_t edge, const std::string& what) {
  const Baseline baseline = RunBaseline(kSession, CheckSessionValues);
  ASSERT_TRUE(Usable(baseline));
  std::vector<SessionLaunch> launches;
  for (uint64_t n = 1; n <= baseline.calls; ++n) {
    if (n > edge && n + edge <= baseline.calls && n % stride != 0) continue;
    launches.push_back(SessionLaunch{"allocation " + std::to_string(n), n, 0});
  }
  Sweep(kSession, baseline, launches, ManyChildren(), CheckSessionValues,
        what + " (" + std::to_string(baseline.calls) + " allocations)");
}

// Every allocation of the session, one in turn: some 7,000 runs.
TEST(SessionSweepTest, EveryAllocationFailedInTurn) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' allocator cannot be replaced";
  SweepAllocations(1, 0, "every allocation failed in turn");
}

// Every allocation of the program's start (before main, the greeting, the
// first command) and of its end (exit, ping, quit), and every 97th between
// them: some 370 runs over every part of the session.
TEST(SessionSweepTest, EveryNinetySeventhAllocationFailed) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' allocator cannot be replaced";
  SweepAllocations(97, 150, "the start, the end and every 97th allocation failed");
}

// The session under caps from 16 to 40 MB, stepKb apart: the range where
// the program's start and the console's start meet them.
void SweepCaps(long long stepKb, const std::string& what) {
  const Baseline baseline = RunBaseline(kSession, CheckSessionValues);
  ASSERT_TRUE(Usable(baseline));
  std::vector<SessionLaunch> launches;
  for (long long kb = 16 << 10; kb <= 40 << 10; kb += stepKb) {
    launches.push_back(SessionLaunch{"cap " + std::to_string(kb) + " KB", 0, kb << 10});
  }
  Sweep(kSession, baseline, launches, ManyChildren(), CheckSessionValues, what);
}

// Every 8 KB: a fault may show in a band of caps a few KB wide (the save's
// names failing while its file is written: 8 KB wide near 28,000 KB in the
// 64-bit build). Runs under the higher caps spend some 40 ms of system time
// each, mostly the C library's failing attempts to map arenas for threads:
// 4 KB steps would take twice the time.
TEST(SessionSweepTest, EveryCapFrom16To40MBIn8KBSteps) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory needs far more address space";
  SweepCaps(8, "caps from 16 to 40 MB, 8 KB apart");
}

// Every 32 KB: the bands where a fault showed were 8 to 64 KB wide (the
// unwinder that a cancelled thread loads, 64 KB wide near 26,150 KB in
// the 64-bit build, before the program loaded it at its start).
TEST(SessionSweepTest, CapsFrom16To40MBIn32KBSteps) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory needs far more address space";
  SweepCaps(32, "caps from 16 to 40 MB, 32 KB apart");
}

// ---- An UPDATE of eight rows to a long text under a cap. ----

// The rows are read back one a line: a line that held all eight long
// texts at once would itself meet the cap.
Session UpdateSession() {
  std::string inserts = "FSCRIPT(";
  std::vector<std::string> reads;
  for (int i = 0; i < 8; ++i) {
    const std::string row = std::to_string(i);
    if (i > 0) inserts += "&LF&";
    inserts.append("'query q").append(row).append(" as \"insert into ZSYSVARS(Name,Value) ");
    inserts.append("values(''r").append(row).append("'',''old'')\"'");
    reads.push_back(
        std::string("FLEN(FGET('ZSYSVARS','Value',\"Name='r").append(row).append("'\"))"));
  }
  Session session{{
      "FLEN(FSET('big',FFILL('',4000000,'x')))",
      inserts + ")",
      "FSCRIPT('query q as \"update ZSYSVARS set Value=big\"')",
      "FRCOUNT('ZSYSVARS','Value=''old''')",
  }};
  session.typed.insert(session.typed.end(), reads.begin(), reads.end());
  return session;
}

const Session kUpdateSession = UpdateSession();

// The update changes every row or none: refused with every row old, or Ok
// with every row holding the long text.
void CheckUpdateValues(const std::vector<Answer>& a, const std::string& label, Faults& faults) {
  auto said = [&](size_t line) {
    return "      " + kUpdateSession.typed[line].substr(0, 80) + "\n      answered \"" +
           a[line].result.substr(0, 80) + "\", \"" + a[line].error.substr(0, 120) + "\"\n";
  };
  if (a[0] != Answer{"4000000", "Ok"} || a[1] != Answer{"0", "Ok"}) {
    faults.Note("the rows or the long text could not be made");
    return;
  }
  const bool updated = a[2].error == "Ok";
  if (updated && a[2].result != "0") {
    faults.Add("the update answered Ok with a wrong result", label, said(2));
  }
  if (!updated && (!StartsWith(a[2].error, kMemoryError) || a[2].result != " ")) {
    faults.Add("the update failed with an error other than the memory error", label, said(2));
  }
  faults.Note(updated ? "update answered Ok" : "update refused for memory");
  // The count of old rows, then each row's length.
  std::string wrong;
  std::string lengths;
  for (size_t line = 3; line < a.size(); ++line) {
    const char* const expected = line == 3 ? (updated ? "0" : "8") : (updated ? "4000000" : "3");
    const std::string shown = a[line].error == "Ok" ? a[line].result : "?";
    if (line > 3) lengths += (line > 4 ? "," : "") + shown;
    if (a[line].error != "Ok") {
      faults.Note("rows that could not be read back");
    } else if (a[line].result != expected) {
      wrong += said(line);
    }
  }
  if (!wrong.empty()) {
    faults.Add(updated ? "the update answered Ok with rows left old"
                       : "the update refused with rows changed",
               label, said(2) + "      the rows' lengths: " + lengths + "\n" + wrong);
  }
}

// The caps where the copies of the long text meet the address space's end:
// about 150-170 MB in the 64-bit build, 75-105 MB in the 32-bit one.
constexpr long long kUpdateCapFromMb = sizeof(void*) == 8 ? 140 : 72;
constexpr long long kUpdateCapToMb = sizeof(void*) == 8 ? 175 : 110;

TEST(SessionSweepTest, AnUpdateUnderACapChangesEveryRowOrNone) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory needs far more address space";
  const Baseline baseline = RunBaseline(kUpdateSession, CheckUpdateValues);
  ASSERT_TRUE(Usable(baseline));
  std::vector<SessionLaunch> launches;
  for (long long mb = kUpdateCapFromMb; mb <= kUpdateCapToMb; ++mb) {
    launches.push_back(SessionLaunch{"cap " + std::to_string(mb) + " MB", 0, mb << 20});
  }
  // Each run holds some tens of megabytes: one a core.
  Sweep(kUpdateSession, baseline, launches, std::max(1u, std::thread::hardware_concurrency()),
        CheckUpdateValues, "an update of eight rows under caps");
}

}  // namespace
