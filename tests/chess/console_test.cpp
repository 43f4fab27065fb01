// End-to-end tests of the formula console: the real korvan program on pipes,
// in a fresh working directory, driven through "console" as a person at a
// terminal would, with its output compared line for line and the archive it
// saves read back by the independent test decoder. Its start with an
// allocation refused, one at a time, is run in process, where the
// sanitizers see it too.

#include "tests/velmora/throwing_new.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "archive_decoder.h"
#include "chess/korvan.h"
#include "child_process.h"
#include "console_bitboards.h"
#include "dovrbase/meter.h"
#include "dovrbase/stdin_thread.h"
#include "dovrbase/string_list.h"
#include "tests/dovrbase/forked_run.h"
#include "velmora/archive/archive.h"
#include "../sanitizers.h"
#include "../watchdog.h"

namespace {

namespace ad = archive_decoder;

// How long a reply may take before the program is taken to hang. Alone,
// every reply here comes within a fraction of a second (a line that copies
// hundreds of megabytes, or spends the whole work budget, in a quarter of
// a second optimised and a second or two under the sanitizers); a machine
// loaded many times over makes them slower, not red.
constexpr int kWaitMs = 30000 * kWatchdogScale;

// The console's first 72 lines: each result (eight lines of eight digits)
// followed by the console's own line end, an empty line.
std::vector<std::string> FixedLines() {
  std::vector<std::string> lines;
  for (const auto& board : kBitboards) {
    for (const char* group : board) lines.push_back(group);
    lines.push_back("");
  }
  return lines;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One korvan program in a new working directory, removed at the end.
class Korvan {
 public:
  Korvan() : dir_(MakeTempDir()) {}
  ~Korvan() { RemoveDirTree(dir_); }

  // Starts the program, its address space capped at addressSpaceBytes
  // when that is positive; false when it does not greet.
  bool Start(long long addressSpaceBytes = 0) {
    std::string first;
    return process_.Start(KORVAN_BINARY, dir_, addressSpaceBytes) &&
           process_.ReadLine(&first, kWaitMs) && first == "# Korvan is running";
  }

  ChildProcess& process() { return process_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Sends every line in one write, so that they reach the program together.
  void Send(const std::vector<std::string>& lines, const char* end = "\n") {
    std::string bytes;
    for (const std::string& l : lines) bytes += l + end;
    process_.Send(bytes);
  }

  // The next n lines (fewer on time-out).
  std::vector<std::string> Read(size_t n) {
    std::vector<std::string> lines;
    std::string line;
    while (lines.size() < n && process_.ReadLine(&line, kWaitMs)) lines.push_back(line);
    return lines;
  }

  // Every line up to the one equal to `last`, which ends the list; with
  // `found`, whether that line came.
  std::vector<std::string> ReadThrough(const std::string& last, bool* found = nullptr) {
    std::vector<std::string> seen;
    const bool ok = process_.ReadUntilLine(last, kWaitMs, &seen);
    EXPECT_TRUE(ok) << "no \"" << last << "\"; output:\n" << Join(seen);
    if (found != nullptr) *found = ok;
    return seen;
  }

  // Expects the farewell and a clean exit with status 0; returns the lines
  // read, the farewell included. A program that did not say goodbye is not
  // waited for a second time.
  std::vector<std::string> ExpectCleanEnd() {
    bool farewell = false;
    std::vector<std::string> seen = ReadThrough("# bye bye", &farewell);
    if (!farewell) return seen;
    int status = -1;
    const bool ended = process_.WaitExit(kWaitMs, &status);
    EXPECT_TRUE(ended) << "korvan did not end";
    if (ended) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    }
    return seen;
  }

  void Quit() {
    Send({"quit"});
    ExpectCleanEnd();
  }

 private:
  ChildProcess process_;
  std::string dir_;
};

// The typed lines below and the two lines the console prints for each:
// the result (one blank when it is empty) and the error text.
struct Typed {
  const char* line;
  const char* result;
  const char* error;
};

const Typed kTyped[] = {
    {"1+2", "3", "Ok"},
    {"2*3-1", "4", "Ok"},
    {"FOO", " ", "Unknown variable: FOO"},
    {"1/0", " ", "Error in Function: 1/0"},
    {"''", " ", "Ok"},  // an empty result that is no failure
    {"exit ", " ", "Unknown variable: exit "},
    {"exitx", " ", "Unknown variable: exitx"},
    {"BIT", "524288", "Ok"},  // the console's own masks
    {"FSET('a',6)", "6", "Ok"},
    {"a*7", "42", "Ok"},  // set on the line before
    {"F64(N#^S)",
     "11111111\n00000000\n00000000\n00000000\n00000000\n00000000\n00000000\n11111111\n", "Ok"},
    // Table functions over the system tables.
    {"FGET('ZSYSFOLDERS','Name','Code=4')", "System", "Ok"},
    {"FRCOUNT('ZSYSFOLDERS','')", "6", "Ok"},
    {"FLIST('ZSYSFOLDERS','Name','Parent=1',';')", "User;Application;System", "Ok"},
    {"FGET('ZSYSOPTIONS','Value',\"Name='BACKUP_ON_SAVING'\")", "true", "Ok"},
    {"FGET('ZSYSFOLDERS','Name','Code=99')", " ", "Error in Function: FGET('ZSYSFOLDERS','Name','Code=99')"},
};

// The lines the console prints for one typed line: the result text with
// its line end (a result that ends in a line feed leaves an empty line),
// then the error text.
std::vector<std::string> Answer(const Typed& t) {
  std::vector<std::string> lines(1);
  for (const char* c = t.result; *c != '\0'; ++c) {
    if (*c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += *c;
    }
  }
  lines.push_back(t.error);
  return lines;
}

std::vector<std::string> TypedLines() {
  std::vector<std::string> lines;
  for (const Typed& t : kTyped) {
    for (const std::string& l : Answer(t)) lines.push_back(l);
  }
  return lines;
}

std::vector<std::string> TypedInput() {
  std::vector<std::string> lines;
  for (const Typed& t : kTyped) lines.push_back(t.line);
  return lines;
}

// Typed one at a time, each waiting for its answer, as at a terminal.
TEST(ConsoleTest, PrintsTheBitboardsThenAnswersEveryTypedLine) {
  Korvan k;
  ASSERT_TRUE(k.Start());
  k.Send({"console"});
  EXPECT_EQ(k.Read(72), FixedLines());
  for (const Typed& t : kTyped) {
    k.Send({t.line});
    EXPECT_EQ(k.Read(Answer(t).size()), Answer(t)) << t.line;
  }
  // Capitals end the console too; the program then answers protocol
  // commands again, and only its own command lines were logged.
  k.Send({"EXIT", "ping 1"});
  EXPECT_EQ(k.ReadThrough("pong 1"), std::vector<std::string>{"pong 1"});
  k.Quit();
  EXPECT_EQ(ReadFile(k.Path("cmndlog.txt")), "new\r\nconsole\r\nping 1\r\nquit\r\n");
}

// Lines that arrive with "console" (or are queued behind it) belong to the
// console; the lines after "exit" go back to the command table.
TEST(ConsoleTest, LinesQueuedWithTheCommandGoToTheConsole) {
  Korvan k;
  ASSERT_TRUE(k.Start());
  std::vector<std::string> input = {"console"};
  for (const std::string& l : TypedInput()) input.push_back(l);
  input.push_back("exit");
  input.push_back("name");
  input.push_back("ping 2");
  k.Send(input);
  std::vector<std::string> expected = FixedLines();
  for (const std::string& l : TypedLines()) expected.push_back(l);
  expected.push_back("Korvan 2.0.6");
  expected.push_back("pong 2");
  EXPECT_EQ(k.ReadThrough("pong 2"), expected);
  k.Quit();
}

TEST(ConsoleTest, CrLfLinesAreReadAsTyped) {
  Korvan k;
  ASSERT_TRUE(k.Start());
  k.Send({"console", "2-1", "exit", "ping 3"}, "\r\n");
  std::vector<std::string> expected = FixedLines();
  expected.insert(expected.end(), {"1", "Ok", "pong 3"});
  EXPECT_EQ(k.ReadThrough("pong 3"), expected);
  k.Quit();
}

// The end of the input ends the console as "exit" does, then the program
// as "quit" does.
TEST(ConsoleTest, EndOfInputEndsTheConsoleAndTheProgram) {
  Korvan k;
  ASSERT_TRUE(k.Start());
  k.Send({"console"});
  EXPECT_EQ(k.Read(72), FixedLines());
  k.Send({"6*7"});
  EXPECT_EQ(k.Read(2), (std::vector<std::string>{"42", "Ok"}));
  k.process().CloseInput();
  EXPECT_EQ(k.ExpectCleanEnd(), std::vector<std::string>{"# bye bye"});
}

// A game search would write beside the console: it is stopped and its move
// played before the console's first line.
TEST(ConsoleTest, StopsARunningSearchAndPlaysItsMoveFirst) {
  Korvan k;
  ASSERT_TRUE(k.Start());
  k.Send({"post", "go", "console"});
  std::vector<std::string> before;
  ASSERT_TRUE(k.process().ReadUntil([](const std::string& l) { return l.rfind("move ", 0) == 0; },
                                    kWaitMs, nullptr, &before))
      << "no move before the console; output:\n" << Join(before);
  k.Send({"exit", "ping 4"});
  std::vector<std::string> expected = FixedLines();
  expected.push_back("pong 4");
  EXPECT_EQ(k.ReadThrough("pong 4"), expected);
  k.Quit();
}

// A decoder dump with its tables sorted by name, ignoring case.
std::string TablesByName(const std::string& dump) {
  std::istringstream in(dump);
  std::string head;
  std::vector<std::pair<std::string, std::string>> tables;  // upper-case name, block
  std::string tail;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("table ", 0) == 0) {
      std::string name = line.substr(0, line.find(" flags"));
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      tables.emplace_back(name, std::string());
    }
    std::string& to = line == "end" ? tail : tables.empty() ? head : tables.back().second;
    to += line + "\n";
  }
  std::sort(tables.begin(), tables.end());
  for (const auto& table : tables) head += table.second;
  return head + tail;
}

// "test.dvx" is the new archive with its 17 system tables and their default
// rows, as the library saves one. The second round of system tables finds
// every table there and adds nothing, but its look-ups sort the table
// dictionary, so the file lists the tables by name. A second console moves
// the first file to its backup name.
TEST(ConsoleTest, SavesTheArchiveAndKeepsTheEarlierFileAsBackup) {
  Korvan k;
  ASSERT_TRUE(k.Start());
  k.Send({"console", "exit", "ping 5"});
  k.ReadThrough("pong 5");
  const std::string first = ReadFile(k.Path("test.dvx"));
  const auto decoded = ad::DecodeArchive(first);
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.offset;
  std::string dump = ad::DumpArchive(decoded.value);
  char id[16];
  std::snprintf(id, sizeof id, "0x%08X", decoded.value.id);
  const size_t at = dump.find(id);
  ASSERT_NE(at, std::string::npos);
  dump.replace(at, std::string(id).size(), "<id>");
  EXPECT_EQ(dump, TablesByName(ReadFile(std::string(ARCHIVE_TEST_DATA_DIR) + "/default_archive.txt")));

  k.Send({"console", "exit", "ping 6"});
  k.ReadThrough("pong 6");
  EXPECT_EQ(ReadFile(k.Path("test.~0_1")), first);
  EXPECT_TRUE(ad::DecodeArchive(ReadFile(k.Path("test.dvx"))).ok);
  k.Quit();
}

// The save replaces nothing in the working directory but test.dvx itself,
// which goes to the first backup name that nothing has. The entries in the
// way hold for root as for anyone: a link that leads nowhere has the name
// test.~0_1, and the save's own temporary names are taken, one by the
// user's file and one by a link to another file, which must not be written
// through. (A file that only its permissions make unreadable does not stop
// root; the library's tests show those cases through its file calls.)
TEST(ConsoleTest, TheSaveKeepsEveryEntryInItsWay) {
  namespace fs = std::filesystem;
  Korvan k;
  std::ofstream(k.Path("test.dvx"), std::ios::binary) << "old archive";
  std::ofstream(k.Path("test.dvx.~tmp"), std::ios::binary) << "mine";
  std::ofstream(k.Path("victim"), std::ios::binary) << "theirs";
  fs::create_symlink("victim", k.Path("test.dvx.~tmp1"));
  fs::create_symlink("nowhere", k.Path("test.~0_1"));
  ASSERT_TRUE(k.Start());
  k.Send({"console", "exit", "ping 8"});
  std::vector<std::string> expected = FixedLines();
  expected.push_back("pong 8");
  EXPECT_EQ(k.ReadThrough("pong 8"), expected);
  k.Quit();

  EXPECT_TRUE(ad::DecodeArchive(ReadFile(k.Path("test.dvx"))).ok);
  EXPECT_EQ(ReadFile(k.Path("test.~0_2")), "old archive");
  EXPECT_TRUE(fs::is_symlink(k.Path("test.~0_1")));
  EXPECT_EQ(ReadFile(k.Path("test.dvx.~tmp")), "mine");
  EXPECT_TRUE(fs::is_symlink(k.Path("test.dvx.~tmp1")));
  EXPECT_EQ(ReadFile(k.Path("victim")), "theirs");
  EXPECT_FALSE(fs::exists(fs::symlink_status(k.Path("test.dvx.~tmp2"))));
}

// Programs that open the console in one folder at the same moment: each
// one's archive is kept, under test.dvx or a backup name, and so is the
// test.dvx that was there before. The checks count files, whatever order
// the saves took.
TEST(ConsoleTest, ConsolesOpenedTogetherInOneFolderKeepEveryArchive) {
  namespace fs = std::filesystem;
  constexpr int kPrograms = 4;
  for (int round = 0; round < 5; ++round) {
    const std::string dir = MakeTempDir();
    std::ofstream(dir + "/test.dvx", std::ios::binary) << "old archive";
    std::vector<std::unique_ptr<ChildProcess>> programs;
    for (int i = 0; i < kPrograms; ++i) {
      programs.push_back(std::make_unique<ChildProcess>());
      std::string greeting;
      ASSERT_TRUE(programs.back()->Start(KORVAN_BINARY, dir) &&
                  programs.back()->ReadLine(&greeting, kWaitMs));
    }
    for (auto& p : programs) p->Send("console\nexit\nping 9\n");
    for (auto& p : programs) {
      std::vector<std::string> seen;
      EXPECT_TRUE(p->ReadUntilLine("pong 9", kWaitMs, &seen)) << Join(seen);
      EXPECT_EQ(std::count(seen.begin(), seen.end(), "# the archive could not be saved as test.dvx"),
                0);
      p->SendLine("quit");
      int status = -1;
      EXPECT_TRUE(p->WaitExit(kWaitMs, &status));
    }
    int archives = 0;
    int old = 0;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      names.push_back(name);
      if (name == "cmndlog.txt") continue;
      EXPECT_TRUE(name == "test.dvx" || name.rfind("test.~0_", 0) == 0) << name;
      const std::string bytes = ReadFile(entry.path().string());
      if (bytes == "old archive") {
        ++old;
      } else if (ad::DecodeArchive(bytes).ok) {
        ++archives;
      }
    }
    EXPECT_EQ(old, 1) << "round " << round << ": " << Join(names);
    EXPECT_EQ(archives, kPrograms) << "round " << round << ": " << Join(names);
    RemoveDirTree(dir);
  }
}

// A save that fails is reported with one comment line; the console goes on.
TEST(ConsoleTest, AFailedSaveIsReportedWithOneCommentLine) {
  Korvan k;
  // No file of the program may grow beyond 100 bytes: the archive cannot
  // be written (the command log can). The child inherits the limit, and
  // the ignored signal, so that a write beyond it fails instead of ending
  // the program.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 100;
  auto* previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool started = k.Start();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  ASSERT_TRUE(started);

  k.Send({"console", "1+1", "exit", "ping 7"});
  std::vector<std::string> expected = {"# the archive could not be saved as test.dvx"};
  for (const std::string& l : FixedLines()) expected.push_back(l);
  expected.insert(expected.end(), {"2", "Ok", "pong 7"});
  EXPECT_EQ(k.ReadThrough("pong 7"), expected);
  EXPECT_FALSE(std::filesystem::exists(k.Path("test.dvx")));
  k.Quit();
}

// A line longer than the reader's bound (1 MiB) is answered as a failed
// line, with an error that shows its start, and not computed; the next
// line is computed as usual. A formula of exactly the bound goes through.
TEST(ConsoleTest, ALineOverTheBoundIsAnsweredWithOneError) {
  constexpr size_t kBound = 1 << 20;
  Korvan k;
  ASSERT_TRUE(k.Start());
  k.Send({"console"});
  EXPECT_EQ(k.Read(72), FixedLines());
  k.Send({"1+2" + std::string(kBound - 3, ' ')});
  EXPECT_EQ(k.Read(2), (std::vector<std::string>{"3", "Ok"}));
  k.Send({"FSET('a',1)+" + std::string(kBound, '1'), "2*3"});
  EXPECT_EQ(k.Read(4), (std::vector<std::string>{
                           " ", "Line longer than 1048576 bytes: FSET('a',1)+11111111111111111111...",
                           "6", "Ok"}));
  k.Send({"a"});  // the refused line set nothing
  EXPECT_EQ(k.Read(2), (std::vector<std::string>{" ", "Unknown variable: a"}));
  k.Send({"exit"});
  k.Quit();
}

// A line whose nested evaluations would never end (a macro that calls
// itself twice) is cut short at the work budget; the console prints the
// empty result and the budget's error, and goes on.
TEST(ConsoleTest, ALineThatWouldNeverEndIsCutShort) {
  Korvan k;
  ASSERT_TRUE(k.Start());
  k.Send({"console", "FMACROADD('r2','FMACRO(^^r2^^)&FMACRO(^^r2^^)')", "FMACRO('r2')", "1+2"});
  EXPECT_EQ(k.Read(72), FixedLines());
  EXPECT_EQ(k.Read(2), (std::vector<std::string>{"r2", "Ok"}));
  EXPECT_EQ(k.Read(4), (std::vector<std::string>{
                           " ", "Too much work for one formula: FMACRO('r2')", "3", "Ok"}));
  k.Send({"exit"});
  k.Quit();
}

// The resident bytes of a running process (VmRSS), or -1.
int64_t ResidentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      int64_t kb = -1;
      status >> kb;
      return kb * 1024;
    }
    status.ignore(4096, '\n');
  }
  return -1;
}

// FS of n texts of 16 MB, each made by FFILL; quoted once more for a
// macro's text.
std::string Fills(int n, bool quoted) {
  const std::string fill = quoted ? "FFILL('''',16000000,''x'')" : "FFILL('',16000000,'x')";
  std::string text = "FS(" + fill;
  for (int i = 1; i < n; ++i) text += "," + fill;
  return text + ")";
}

// Lines that store nothing leave no memory behind: the text buffers a line
// left in the parser's value slots, a set for each nesting depth it
// reached, were once kept for the next line and never counted, so that a
// chain of macros ten deep grew the process by about 229 MB a line.
TEST(ConsoleTest, LinesThatStoreNothingLeaveNoMemoryBehind) {
  Korvan k;
  ASSERT_TRUE(k.Start());
  std::vector<std::string> lines = {"console", "FMACROADD('m0','FLEN(" + Fills(15, true) + ")')"};
  for (int i = 1; i < 10; ++i) {
    lines.push_back("FMACROADD('m" + std::to_string(i) + "','FLEN(FMACRO(''m" +
                    std::to_string(i - 1) + "''))')");
  }
  k.Send(lines);
  EXPECT_EQ(k.Read(72), FixedLines());
  EXPECT_EQ(k.Read(20).size(), 20u);
  // The join of the fills passes the longest text, so m0 answers 0, and
  // each macro above it the length of that answer.
  for (int i = 0; i < 10; ++i) {
    k.Send({"FMACRO('m" + std::to_string(i) + "')"});
    EXPECT_EQ(k.Read(2), (std::vector<std::string>{i == 0 ? "0" : "1", "Ok"})) << "m" << i;
  }
  const int64_t resident = ResidentBytes(k.process().pid());
  EXPECT_GT(resident, 0);
  EXPECT_LT(resident, int64_t{1} << 30) << "after ten lines that store nothing";
  k.Send({"exit"});
  k.Quit();
}

// A line's answer does not depend on the lines before it: twelve sets of
// 16 MB pass the memory budget on a fresh console, and once passed it
// within the budget after a line of fills, whose buffers, left in the value
// slots, the sets then filled uncounted.
TEST(ConsoleTest, ALineMeetsTheMemoryLimitWhateverRanBefore) {
  Korvan k;
  ASSERT_TRUE(k.Start());
  std::string sets = "FLEN(FS(";
  for (int i = 1; i <= 12; ++i) {
    if (i > 1) sets += ",";
    sets += "FLEN(FSET('g1_" + std::to_string(i) + "',FFILL('',16000000,'x')))";
  }
  sets += "))";
  const std::vector<std::string> refused = {" ", "Too much memory for one formula: " + sets};
  k.Send({"console", sets, "FLEN(" + Fills(14, false) + ")", sets});
  EXPECT_EQ(k.Read(72), FixedLines());
  EXPECT_EQ(k.Read(2), refused) << "on a fresh console";
  EXPECT_EQ(k.Read(2).size(), 2u);
  EXPECT_EQ(k.Read(2), refused) << "after a line of fills";
  k.Send({"exit"});
  k.Quit();
}

// The sanitizers reserve terabytes of address space for their shadow
// memory, so a program of theirs cannot start under a cap of a few hundred
// megabytes.
constexpr bool kShadowMemory = kSanitized;

// The MD5 digest of bytes (RFC 1321) in upper-case hexadecimal, as FMD5
// writes it, worked out apart from the library.
std::string Md5Hex(const std::string& bytes) {
  static constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23},
                                       {6, 10, 15, 21}};
  uint32_t sines[64];
  for (int i = 0; i < 64; ++i) {
    sines[i] = static_cast<uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
  }
  std::string message = bytes;
  message += '\x80';
  while (message.size() % 64 != 56) message += '\0';
  const uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
  for (int i = 0; i < 8; ++i) message += static_cast<char>((bits >> (8 * i)) & 0xFF);
  uint32_t h[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  for (size_t block = 0; block < message.size(); block += 64) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) {
      w[i] = 0;
      for (int b = 3; b >= 0; --b) {
        w[i] = (w[i] << 8) | static_cast<unsigned char>(message[block + 4 * i + b]);
      }
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      const uint32_t sum = a + f + sines[i] + w[g];
      const int shift = kShift[i / 16][i % 4];
      a = d;
      d = c;
      c = b;
      b += (sum << shift) | (sum >> (32 - shift));
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
  }
  std::string hex;
  for (const uint32_t word : h) {
    for (int i = 0; i < 4; ++i) {
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>((word >> (8 * i)) & 0xFF));
      hex += digits;
    }
  }
  return hex;
}

// Under a cap on its address space the program's allocations fail beneath
// the meter's limits, as they do where the 32-bit address space ends. A
// failed one once answered Ok with a wrong value: a set of a long text
// stored an empty one, FLEN of it answered 0 and FMD5 the hash of the
// empty text. Every answer is the true one with Ok, or an empty result
// with the memory error; the program goes on and ends cleanly.
TEST(ConsoleTest, UnderAnAddressSpaceCapEveryAnswerIsTrueOrRefusedForMemory) {
  if (kShadowMemory) {
    GTEST_SKIP() << "a sanitizer's shadow memory needs far more address space than the cap";
  }
  constexpr int kSets = 40;
  const std::string length = "16000000";
  const std::string digest = Md5Hex(std::string(16000000, 'x'));
  const std::string memoryError = "Too much memory for one formula: ";
  for (const long long megabytes : {500LL, 700LL}) {
    SCOPED_TRACE(std::to_string(megabytes) + " MB");
    // A run takes a few seconds alone, most of it the program's fills and
    // copies of 16 MB texts; its reads wait kWaitMs each, but a write of
    // many long lines to a program that reads none would wait for ever.
    Watchdog dog(120, "the console under an address-space cap");
    Korvan k;
    ASSERT_TRUE(k.Start(megabytes << 20));
    k.Send({"console"});
    ASSERT_EQ(k.Read(72), FixedLines());
    std::vector<bool> stored(kSets, false);
    int refused = 0;
    for (int i = 0; i < kSets; ++i) {
      const std::string line =
          "FLEN(FSET('v" + std::to_string(i) + "',FFILL('',16000000,'x')))";
      k.Send({line});
      const std::vector<std::string> answer = k.Read(2);
      ASSERT_EQ(answer.size(), 2u) << line << ": no answer";
      stored[i] = answer[1] == "Ok";
      if (stored[i]) {
        EXPECT_EQ(answer[0], length) << line;
      } else {
        ++refused;
        EXPECT_EQ(answer, (std::vector<std::string>{" ", memoryError + line}));
      }
    }
    // 40 texts of 16 MB do not fit in 500 MB.
    if (megabytes == 500) {
      EXPECT_GT(refused, 0);
    }
    // The first texts, the last ones and one whose set was refused: each
    // holds the whole text, or none when its set was refused, never an
    // empty one.
    std::vector<int> read = {0, 1, 2, 20, kSets - 2, kSets - 1};
    const auto first = std::find(stored.begin(), stored.end(), false);
    if (first != stored.end()) read.push_back(static_cast<int>(first - stored.begin()));
    for (const int i : read) {
      const std::string name = "v" + std::to_string(i);
      for (const auto& [formula, truth] : {std::pair{"FLEN(" + name + ")", length},
                                           std::pair{"FMD5(" + name + ")", digest}}) {
        k.Send({formula});
        const std::vector<std::string> answer = k.Read(2);
        ASSERT_EQ(answer.size(), 2u) << formula << ": no answer";
        if (answer[1] == "Ok") {
          EXPECT_TRUE(stored[i]) << formula << " of a refused set answered " << answer[0];
          EXPECT_EQ(answer[0], truth) << formula;
        } else if (stored[i] || answer[1] != "Unknown variable: " + name + ")") {
          EXPECT_EQ(answer, (std::vector<std::string>{" ", memoryError + formula}));
        }
      }
    }
    // What is left filled with ever shorter texts, then a burst of long
    // lines at once: each is answered, computed or refused for memory.
    // Lines the reader had no memory to hold were once lost unanswered,
    // or ended the program.
    int filled = 0;
    for (int size = 8 << 20; size >= 64 << 10; size /= 2) {
      for (;;) {
        k.Send({"FLEN(FSET('w" + std::to_string(filled) + "',FFILL(''," + std::to_string(size) +
                ",'w')))"});
        const std::vector<std::string> answer = k.Read(2);
        ASSERT_EQ(answer.size(), 2u) << "no answer to a fill of " << size;
        if (answer[1] != "Ok") break;
        ++filled;
      }
    }
    const std::string longLine = "FLEN('" + std::string(100000, 'b') + "')";
    k.Send(std::vector<std::string>(100, longLine));
    for (int i = 0; i < 100; ++i) {
      const std::vector<std::string> answer = k.Read(2);
      ASSERT_EQ(answer.size(), 2u) << "long line " << i << ": no answer";
      if (answer[1] != "Ok") {
        EXPECT_EQ(answer[0], " ") << "long line " << i;
        EXPECT_EQ(answer[1].rfind(memoryError, 0), 0u) << "long line " << i << ": " << answer[1];
      } else {
        EXPECT_EQ(answer[0], "100000") << "long line " << i;
      }
    }
    k.Send({"FLEN('abc')"});
    EXPECT_EQ(k.Read(2), (std::vector<std::string>{"3", "Ok"}));
    k.Send({"exit"});
    k.Quit();
  }
}

// Under a cap on its address space that leaves the program room to run but
// not to build the console's archive, the console once died of an uncaught
// std::bad_alloc, taking the engine with it, or ran on a half-built archive
// and saved that over test.dvx. It now says in one line that it could not
// start, leaves every file as it was, and the engine answers again.
TEST(ConsoleTest, AConsoleWithoutMemoryToStartSaysSoAndTheEngineGoesOn) {
  if (kShadowMemory) {
    GTEST_SKIP() << "a sanitizer's shadow memory needs far more address space than the cap";
  }
  if (sizeof(void*) == 4) {
    // There a thread's heap costs little address space, and any cap under
    // which the program runs leaves room for the console's archive.
    GTEST_SKIP() << "no cap lets the 32-bit program run but not build the archive";
  }
  const std::string couldNotStart = "# the console could not start: out of memory";
  // Whether the console starts under a cap: the program greets, answers
  // and prints a first bitboard line (a program that cannot start ends at
  // once, or is taken to hang after kWaitMs).
  const auto consoleStarts = [](long long cap) {
    const std::string dir = MakeTempDir();
    bool started = false;
    {
      ChildProcess p;
      std::string line;
      started = p.Start(KORVAN_BINARY, dir, cap) && p.ReadLine(&line, kWaitMs) &&
                p.Send("ping 0\nconsole\n") && p.ReadLine(&line, kWaitMs) &&
                line == "pong 0" && p.ReadLine(&line, kWaitMs) && line == FixedLines()[0];
    }
    RemoveDirTree(dir);
    return started;
  };
  // The lowest cap, to 64 KB, under which the console starts.
  long long low = 4LL << 20;
  long long high = 256LL << 20;
  ASSERT_FALSE(consoleStarts(low));
  ASSERT_TRUE(consoleStarts(high));
  while (high - low > (64LL << 10)) {
    const long long middle = (low + high) / 2;
    (consoleStarts(middle) ? high : low) = middle;
  }
  // Below it, where the program runs but its console's archive does not
  // fit (the thread it runs on gets no heap of its own under such a cap,
  // and the C library gives each of the archive's thousands of allocations
  // a page of its own), the console says that it cannot start.
  for (const long long below : {512LL << 10, 1LL << 20, 2LL << 20}) {
    const long long cap = low - below;
    SCOPED_TRACE(std::to_string(cap >> 10) + " KB");
    Korvan k;
    std::ofstream(k.Path("test.dvx"), std::ios::binary) << "old archive";
    ASSERT_TRUE(k.Start(cap));
    k.Send({"console"});
    ASSERT_EQ(k.Read(1), std::vector<std::string>{couldNotStart});
    k.Send({"ping 1"});
    EXPECT_EQ(k.ReadThrough("pong 1"), std::vector<std::string>{"pong 1"});
    k.Quit();
    EXPECT_EQ(ReadFile(k.Path("test.dvx")), "old archive");
    EXPECT_FALSE(std::filesystem::exists(k.Path("test.~0_1")));
  }
}

// ---- The console's start with an allocation refused, in process ----

constexpr char kOldArchive[] = "old archive";
constexpr char kCouldNotStart[] = "# the console could not start: out of memory";

// What a call made in a child process printed, with the failAt-th
// allocation made where no meter runs refused while it ran (throwing_new.h
// extends the refusal to the standard containers; -1: none), and how many
// such allocations it made.
struct Refused {
  bool exited = false;             // with status 0: no crash, no leak report
  std::vector<std::string> lines;  // what the call printed
  int64_t allocations = -1;
  bool oldArchiveKept = false;     // test.dvx as it was, and no backup of it
};

// The line after which a child prints its count: its lines after that
// (the program's farewell) are not the call's.
constexpr char kCountMark[] = "@ allocations made: ";

// Runs body in a child process, in a new folder that holds an old
// test.dvx. Body makes what the call needs, then hands the call to
// `counted`, which runs it with the refusal and prints the count.
template <class Body>
Refused RunRefusing(int64_t failAt, Body body) {
  const std::string dir = MakeTempDir();
  std::ofstream(dir + "/test.dvx", std::ios::binary) << kOldArchive;
  const dovrbase::ChildRun run = dovrbase::RunInChild([&] {
    if (chdir(dir.c_str()) != 0) return;
    body([failAt](const auto& call) {
      std::fflush(stdout);
      dovrbase::CountUnmeteredAllocations(failAt);
      call();
      const long long made = dovrbase::StopCountingUnmeteredAllocations();
      std::printf("%s%lld\n", kCountMark, made);
      std::fflush(stdout);
    });
  });
  Refused refused;
  refused.exited = dovrbase::ExitedNormally(run);
  std::istringstream out(run.output);
  for (std::string line; std::getline(out, line);) {
    if (line.rfind(kCountMark, 0) == 0) {
      refused.allocations = std::stoll(line.substr(sizeof kCountMark - 1));
      break;
    }
    refused.lines.push_back(line);
  }
  refused.oldArchiveKept = ReadFile(dir + "/test.dvx") == kOldArchive &&
                           !std::filesystem::exists(dir + "/test.~0_1");
  RemoveDirTree(dir);
  return refused;
}

// An archive made alone in a fresh process: whether it is whole.
Refused MakeArchive(int64_t failAt) {
  return RunRefusing(failAt, [](const auto& counted) {
    std::optional<velmora::clsArchivio> archive;
    counted([&] {
      archive.emplace();
      std::printf("%s\n", archive->IsWhole() ? "whole" : "not whole");
    });
  });
}

// The console of a program, "exit" waiting as its input. Its archive is
// the first thing it makes, as MakeArchive makes one.
Refused StartConsole(int64_t failAt) {
  return RunRefusing(failAt, [](const auto& counted) {
    clChess::clsKorvan korvan{dovrbase::clsStrings()};
    if (!dovrbase::gStdIn.AddLine(dovrbase::clsString("exit"))) return;
    counted([&] { korvan.FormulaConsole(); });
  });
}

// The allocations where no meter runs of an archive made alone and of a
// whole console's start, each in a fresh process.
class ConsoleStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Refused archive = MakeArchive(-1);
    ASSERT_TRUE(archive.exited);
    ASSERT_EQ(archive.lines, std::vector<std::string>{"whole"});
    const Refused console = StartConsole(-1);
    ASSERT_TRUE(console.exited);
    ASSERT_EQ(console.lines, FixedLines());
    archiveAllocations_ = archive.allocations;
    consoleAllocations_ = console.allocations;
    ASSERT_GT(consoleAllocations_, archiveAllocations_);
  }

  int64_t archiveAllocations_ = 0;
  int64_t consoleAllocations_ = 0;
};

// An archive that an allocation refused while it was made left short (one
// made alone with the same refusal is not whole) is never used: the
// console says in one line that it could not start and leaves test.dvx as
// it was. Used, the console ran on it and saved it over the file. The
// first and the last kEdge of the archive's allocations are refused, and
// every kStride-th between them (a run is a fork and a new archive: tens
// of milliseconds under the sanitizers).
TEST_F(ConsoleStartTest, AnArchiveLeftShortIsNeverUsed) {
  constexpr int64_t kEdge = 32;
  constexpr int64_t kStride = 128;
  int leftShort = 0;
  for (int64_t n = 0; n < archiveAllocations_; ++n) {
    if (n >= kEdge && n + kEdge < archiveAllocations_ && n % kStride != 0) continue;
    const Refused made = MakeArchive(n);
    ASSERT_TRUE(made.exited) << "allocation " << n;
    if (made.lines == std::vector<std::string>{"whole"}) continue;
    ++leftShort;
    const Refused r = StartConsole(n);
    SCOPED_TRACE("allocation " + std::to_string(n) + ", printed:\n" + Join(r.lines));
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.lines, std::vector<std::string>{kCouldNotStart});
    EXPECT_TRUE(r.oldArchiveKept);
  }
  EXPECT_GT(leftShort, 0) << "no refusal left an archive short";
}

// The last allocations of the console's start are its own formulas' texts,
// the masks' first, after the save's last. Masks that could not be set
// make every fixed formula fail as they did, rather than be computed
// without them and print other bitboards or errors of their own.
TEST_F(ConsoleStartTest, FixedFormulasFailAsTheirMasksDid) {
  constexpr int64_t kLast = 64;
  int masksFailed = 0;
  for (int64_t n = consoleAllocations_ - kLast; n < consoleAllocations_; ++n) {
    const Refused r = StartConsole(n);
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " +
                 std::to_string(consoleAllocations_) + ", printed:\n" + Join(r.lines));
    ASSERT_TRUE(r.exited);
    // After a comment line that says the save failed, if any.
    const size_t at = !r.lines.empty() && r.lines[0].rfind("# ", 0) == 0 ? 1 : 0;
    if (!MasksFailedAt(r.lines, at)) continue;
    ++masksFailed;
    std::vector<std::string> expected(r.lines.begin(),
                                      r.lines.begin() + static_cast<std::ptrdiff_t>(at + 2));
    for (const std::string& l : FailedAsTheMasks()) expected.push_back(l);
    EXPECT_EQ(r.lines, expected);
  }
  EXPECT_GT(masksFailed, 0) << "no refusal met the masks";
}

}  // namespace
