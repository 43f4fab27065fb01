#include "sweep_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <thread>

#include "child_process.h"
#include "../watchdog.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The environment of a child: this process's, with the preloaded allocator
// and its settings when asked for.
std::vector<std::string> ChildEnvironment(const Launch& launch, const std::string& countFile) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (StartsWith(entry, "LD_PRELOAD=") || StartsWith(entry, "KORVAN_")) continue;
    env.push_back(entry);
  }
  if (launch.failAt > 0 || launch.count) {
    env.push_back(std::string("LD_PRELOAD=") + FAILING_MALLOC);
    env.push_back("KORVAN_FAIL_ALLOCATION=" + std::to_string(launch.failAt));
    env.push_back("KORVAN_FAIL_COUNT=" +
                  (launch.failCount == 0 ? std::string("all") : std::to_string(launch.failCount)));
    env.push_back("KORVAN_FAIL_EVERY=" + std::to_string(launch.failEvery));
    if (launch.count) env.push_back("KORVAN_ALLOCATION_COUNT_FILE=" + countFile);
  }
  return env;
}

// A run being made.
struct Child {
  size_t index = 0;
  pid_t pid = -1;
  long long started = 0;
  long long timeoutMs = 0;
  std::string dir;
  int in = -1;             // the write end of the child's standard input
  int out = -1;            // the read end of its standard output
  size_t next = 0;         // the next input line to write
  std::string awaited;     // the "ping N" whose answer the input waits for
  std::string partial;     // output after its last line feed
  std::vector<std::string> lines;
  size_t scanned = 0;      // lines looked at for the awaited answer
  size_t bytes = 0;
};

// Whether line answers the ping awaited: its pong, or an error line that
// refuses it, named whole or by its start (a line the input reader could
// not hold whole).
bool Answers(const std::string& line, const std::string& ping) {
  if (line == "pong " + ping.substr(5)) return true;
  const size_t colon = line.find("): ");
  if (!StartsWith(line, "Error (") || colon == std::string::npos) return false;
  std::string subject = line.substr(colon + 3);
  if (subject.size() >= 3 && subject.compare(subject.size() - 3, 3, "...") == 0) {
    subject.resize(subject.size() - 3);
  }
  return !subject.empty() && StartsWith(ping, subject);
}

void CloseInput(Child& c) {
  if (c.in >= 0) close(c.in);
  c.in = -1;
}

// Writes the input lines up to the next ping, and closes the input after
// the last one. The whole input is a few hundred bytes: it never fills the
// pipe, so a write never blocks.
void Feed(Child& c, const Script& script) {
  while (c.in >= 0 && c.awaited.empty() && c.next < script.lines.size()) {
    const std::string& line = script.lines[c.next];
    const std::string bytes = line + "\n";
    if (write(c.in, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      CloseInput(c);  // the program has ended
      return;
    }
    ++c.next;
    if (StartsWith(line, "ping ")) c.awaited = line;
  }
  if (c.next == script.lines.size()) CloseInput(c);
}

// Reads what the child has written so far; true at the end of its output.
bool ReadOutput(Child& c) {
  char buffer[1 << 14];
  for (;;) {
    const ssize_t n = read(c.out, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) return errno != EAGAIN && errno != EINTR;
    c.bytes += static_cast<size_t>(n);
    c.partial.append(buffer, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t end; (end = c.partial.find('\n', start)) != std::string::npos; start = end + 1) {
      c.lines.push_back(c.partial.substr(start, end - start));
    }
    c.partial.erase(0, start);
    if (c.bytes > kMaxOutputBytes) return false;
  }
}

// Starts one run in dir/work, which holds the script's files; the
// allocator counts into dir/count. False when it could not start.
bool Spawn(const Script& script, const Launch& launch, Child& c) {
  const std::string work = c.dir + "/work";
  std::error_code failed;
  fs::create_directories(work, failed);
  if (failed) return false;
  for (const auto& [name, bytes] : script.files) {
    if (!WriteFile(work + "/" + name, bytes)) return false;
  }
  std::vector<std::string> env = ChildEnvironment(launch, c.dir + "/count");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  const int err = open((c.dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const bool piped = pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0;
  const rlimit limit{static_cast<rlim_t>(launch.fileSizeLimit),
                     static_cast<rlim_t>(launch.fileSizeLimit)};
  c.pid = piped && err >= 0 ? fork() : -1;
  if (c.pid == 0) {
    // Only calls that are safe after a fork: the test has threads. The
    // test ignores SIGPIPE, which a program would inherit.
    if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || dup2(err, 2) < 0) _exit(127);
    if (chdir(work.c_str()) != 0) _exit(127);
    if (launch.fileSizeLimit > 0 && setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    signal(SIGPIPE, SIG_DFL);
    char* const argv[] = {const_cast<char*>(KORVAN_BINARY), nullptr};
    execve(KORVAN_BINARY, argv, envp.data());
    _exit(127);
  }
  for (const int fd : {in[0], out[1], err}) {
    if (fd >= 0) close(fd);
  }
  c.in = in[1];
  c.out = out[0];
  if (c.out >= 0) fcntl(c.out, F_SETFL, O_NONBLOCK);
  if (c.pid < 0) {
    CloseInput(c);
    if (c.out >= 0) close(c.out);
    return false;
  }
  return true;
}

}  // namespace

size_t RunAll(const Script& script, const std::vector<Launch>& launches, size_t pool,
              const RunCheck& check) {
  // A write to a program that has ended fails with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);
  const std::string base = MakeTempDir();
  if (base.empty()) {
    ADD_FAILURE() << "no folder for the runs";
    return 0;
  }
  std::list<Child> running;
  size_t next = 0;
  while (next < launches.size() || !running.empty()) {
    while (next < launches.size() && running.size() < pool) {
      Child& c = running.emplace_back();
      c.index = next;
      c.dir = base + "/" + std::to_string(next);
      c.started = MonotonicMs();
      const int timeoutMs = launches[next].timeoutMs > 0 ? launches[next].timeoutMs : script.timeoutMs;
      c.timeoutMs = static_cast<long long>(timeoutMs) * kWatchdogScale;
      if (!Spawn(script, launches[next], c)) {
        ADD_FAILURE() << launches[next].label << ": the run could not start: " << strerror(errno);
        running.pop_back();
        next = launches.size();
        break;
      }
      Feed(c, script);
      ++next;
    }
    // Sleeps until some child writes, at most 2 ms: a child's end and its
    // watchdog are looked at in each pass.
    std::vector<pollfd> fds;
    for (const Child& c : running) fds.push_back({c.out, POLLIN, 0});
    poll(fds.data(), fds.size(), 2);
    for (auto it = running.begin(); it != running.end();) {
      Child& c = *it;
      Outcome outcome;
      bool ended = ReadOutput(c);
      outcome.flooded = c.bytes > kMaxOutputBytes;
      for (; c.scanned < c.lines.size(); ++c.scanned) {
        if (!c.awaited.empty() && Answers(c.lines[c.scanned], c.awaited)) c.awaited.clear();
      }
      Feed(c, script);
      const pid_t r = waitpid(c.pid, &outcome.status, WNOHANG);
      if (r == 0 && (outcome.flooded || MonotonicMs() - c.started > c.timeoutMs)) {
        outcome.timedOut = !outcome.flooded;
        kill(c.pid, SIGKILL);
        waitpid(c.pid, &outcome.status, 0);
      } else if (r != c.pid) {
        ++it;
        continue;
      }
      outcome.ms = MonotonicMs() - c.started;
      // Its output to the end: no writer is left.
      while (!ended && !outcome.flooded) ended = ReadOutput(c);
      if (!c.partial.empty()) c.lines.push_back(c.partial);
      outcome.waitingFor = outcome.timedOut ? c.awaited : std::string();
      outcome.linesSent = c.next;
      outcome.out = std::move(c.lines);
      CloseInput(c);
      close(c.out);
      outcome.err = ReadFile(c.dir + "/err");
      outcome.allocations = std::strtoull(ReadFile(c.dir + "/count").c_str(), nullptr, 10);
      for (const auto& entry : fs::directory_iterator(c.dir + "/work")) {
        outcome.files.emplace_back(entry.path().filename().string(),
                                   ReadFile(entry.path().string()));
      }
      std::sort(outcome.files.begin(), outcome.files.end());
      check(launches[c.index], outcome);
      RemoveDirTree(c.dir);
      it = running.erase(it);
    }
  }
  RemoveDirTree(base);
  return next;
}

size_t ChildrenPerCore(size_t perCore) {
  return std::max<size_t>(1, std::thread::hardware_concurrency()) * perCore;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out.flush());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string Tail(const std::vector<std::string>& lines, size_t n) {
  std::string text;
  for (size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); ++i) {
    text += "      | " + lines[i].substr(0, 160) + "\n";
  }
  return text;
}

void Faults::Add(const std::string& kind, const std::string& label, const std::string& detail) {
  Kind& k = kinds_[kind];
  ++k.count;
  if (k.samples.size() < 2) k.samples.push_back("    " + label + ":\n" + detail);
}

void Faults::Note(const std::string& kind) { ++notes_[kind]; }

void Faults::Report(const std::string& what, size_t runs, long long ms, long long longestRunMs) const {
  if (longestRunMs >= 0) {
    std::printf("%s: %zu runs in %lld ms, the longest %lld ms\n", what.c_str(), runs, ms,
                longestRunMs);
  } else {
    std::printf("%s: %zu runs in %lld ms\n", what.c_str(), runs, ms);
  }
  for (const auto& [kind, count] : notes_) std::printf("  seen: %s: %d\n", kind.c_str(), count);
  for (const auto& [kind, k] : kinds_) {
    std::string samples;
    for (const std::string& s : k.samples) samples += s;
    ADD_FAILURE() << what << ": " << kind << ": " << k.count << " of " << runs << " runs\n"
                  << samples;
  }
}
