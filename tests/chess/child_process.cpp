/*
 * Runs a program as a child process whose standard input and output are pipes. Start forks the
 * child; Send writes to it; ReadLine, ReadUntil and Drain collect reply lines against deadlines
 * taken from MonotonicMs. Bytes read past a line feed stay in pending_, so every reader goes
 * through ReadLine and sees the lines in order. WaitExit reaps the child and marks it exited, so
 * the destructor does not kill it. The free helpers build failure messages and manage the tests'
 * working folders.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

ChildProcess::ChildProcess()
    : pid_(-1), to_child_(-1), from_child_(-1), eof_(false), exited_(false) {}

// Closing input first lets the child read end of input. A child that WaitExit never reaped is then
// killed and waited for, so no zombie remains.
ChildProcess::~ChildProcess() {
  CloseInput();
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (from_child_ >= 0) close(from_child_);
}

bool ChildProcess::Start(const std::string& path, const std::string& workdir,
                         long long address_space_bytes) {
  // A child that stops reading must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  int in[2];
  int out[2];
  // Close-on-exec, so that a second child does not inherit the first one's
  // pipe ends and keep its input open.
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  // If the second pipe fails, both ends of the first are closed so no descriptor leaks.
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  pid_t pid = fork();
  if (pid < 0) {
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    return false;
  }
  // Any failure here or at exec ends the child with status 127. The parent still returns true and
  // sees that status only through WaitExit.
  if (pid == 0) {
    // dup2 clears close-on-exec on the new descriptors.
    if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0) _exit(127);
    if (chdir(workdir.c_str()) != 0) _exit(127);
    if (address_space_bytes > 0) {
      const rlimit cap{static_cast<rlim_t>(address_space_bytes),
                       static_cast<rlim_t>(address_space_bytes)};
      if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(127);
    }
    execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent must close its copy of out[1]; otherwise the read end never reports end of output,
  // even after the child exits.
  close(in[0]);
  close(out[1]);
  pid_ = pid;
  to_child_ = in[1];
  from_child_ = out[0];
  return true;
}

bool ChildProcess::Send(const std::string& bytes) {
  if (to_child_ < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop resumes at done. EINTR retries, while
    // zero or an error (EPIPE, since SIGPIPE is ignored) fails.
    ssize_t n = write(to_child_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void ChildProcess::CloseInput() {
  if (to_child_ >= 0) close(to_child_);
  to_child_ = -1;
}

bool ChildProcess::ReadLine(std::string* line, int timeout_ms) {
  // The deadline is fixed once, so every poll and read in the loop shares one limit.
  const long long end = MonotonicMs() + timeout_ms;
  for (;;) {
    // A line already buffered is returned without polling, even when timeout_ms is zero.
    size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      line->assign(pending_, 0, nl);
      pending_.erase(0, nl + 1);
      return true;
    }
    // At end of output, a trailing fragment without a line feed stays in pending_ and is never
    // returned.
    if (eof_ || from_child_ < 0) return false;
    long long left = end - MonotonicMs();
    if (left <= 0) return false;
    pollfd p{from_child_, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buf[4096];
    ssize_t n = read(from_child_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 bytes means end of output, and errors are treated the same way. Looping back
    // then returns false at the end-of-input check above.
    if (n <= 0) {
      eof_ = true;
      continue;
    }
    pending_.append(buf, static_cast<size_t>(n));
  }
}

bool ChildProcess::ReadUntil(
    const std::function<bool(const std::string&)>& match, int timeout_ms,
    std::string* line, std::vector<std::string>* seen) {
  const long long end = MonotonicMs() + timeout_ms;
  std::string got;
  for (;;) {
    long long left = end - MonotonicMs();
    // A negative remainder is clamped to 0. After the deadline, only lines already buffered can
    // still be read.
    if (!ReadLine(&got, left > 0 ? static_cast<int>(left) : 0)) return false;
    if (seen != nullptr) seen->push_back(got);
    if (match(got)) {
      if (line != nullptr) *line = got;
      return true;
    }
  }
}

bool ChildProcess::ReadUntilLine(const std::string& text, int timeout_ms,
                                 std::vector<std::string>* seen) {
  return ReadUntil([&](const std::string& l) { return l == text; }, timeout_ms,
                   nullptr, seen);
}

std::vector<std::string> ChildProcess::Drain(int ms) {
  std::vector<std::string> lines;
  const long long end = MonotonicMs() + ms;
  std::string got;
  for (;;) {
    long long left = end - MonotonicMs();
    // Stops at the deadline or at the first failed read, such as end of output.
    if (left <= 0 || !ReadLine(&got, static_cast<int>(left))) break;
    lines.push_back(got);
  }
  return lines;
}

bool ChildProcess::WaitExit(int timeout_ms, int* status) {
  if (pid_ <= 0) return false;
  const long long end = MonotonicMs() + timeout_ms;
  for (;;) {
    // Polls every 5 ms without blocking; a result of 0 means the child is still running.
    pid_t r = waitpid(pid_, status, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      return true;
    }
    if (r < 0 && errno != EINTR) return false;
    if (MonotonicMs() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

double ChildProcess::CpuSeconds() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  // The command name in parentheses may hold blanks: count fields after it.
  size_t close_paren = text.rfind(')');
  if (close_paren == std::string::npos) return -1;
  std::istringstream fields(text.substr(close_paren + 1));
  std::string field;
  long long utime = 0;
  long long stime = 0;
  // Fields 3 onwards follow the name; utime is field 14, stime field 15.
  for (int k = 3; k <= 15 && (fields >> field); ++k) {
    if (k == 14) utime = std::stoll(field);
    if (k == 15) stime = std::stoll(field);
  }
  // Ticks are summed and divided by ticks per second: 250 ticks at 100 per second give 2.5
  // seconds. An unreadable stat file gives -1.
  return static_cast<double>(utime + stime) /
         static_cast<double>(sysconf(_SC_CLK_TCK));
}

long long MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Join(const std::vector<std::string>& lines) {
  constexpr size_t kShown = 40;
  std::ostringstream out;
  const size_t first = lines.size() > kShown ? lines.size() - kShown : 0;
  if (first > 0) out << "  (" << first << " earlier lines left out)\n";
  for (size_t i = first; i < lines.size(); ++i) out << "  | " << lines[i] << "\n";
  return out.str();
}

std::string MakeTempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "korvan-test-XXXXXX").string();
  // mkdtemp rewrites the X's inside pattern's own buffer; on failure an empty string is returned.
  if (mkdtemp(pattern.data()) == nullptr) return std::string();
  return pattern;
}

void RemoveDirTree(const std::string& dir) {
  std::error_code ignored;
  // Errors are ignored, so removing a missing directory is not a failure.
  std::filesystem::remove_all(dir, ignored);
}
