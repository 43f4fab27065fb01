#include "protocol_checks.h"

#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "child_process.h"

namespace {

constexpr char kGreeting[] = "# Korvan is running";
// What the input reader says when it cannot hold a line even by its start:
// the input ends there, and the lines after it are never read.
constexpr char kInputLost[] = "no memory to hold a line of the standard input";
// Besides one refusal a line sent, the error lines a run may print once
// every allocation fails: the engine's move that cannot be played, a game
// or a tournament that cannot go on.
constexpr size_t kFewLines = 6;

bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of a move in coordinates (e2e4, e7e8q) that stands as a word
// at line[at], or 0.
size_t MoveAt(const std::string& line, size_t at) {
  auto file = [&](size_t i) { return i < line.size() && line[i] >= 'a' && line[i] <= 'h'; };
  auto rank = [&](size_t i) { return i < line.size() && line[i] >= '1' && line[i] <= '8'; };
  if (at > 0 && IsAlnum(line[at - 1])) return 0;
  if (!file(at) || !rank(at + 1) || !file(at + 2) || !rank(at + 3)) return 0;
  size_t end = at + 4;
  if (end < line.size() && line[end] != '\0' && std::strchr("qrbn", line[end]) != nullptr) ++end;
  return end < line.size() && IsAlnum(line[end]) ? 0 : end - at;
}

// Whether word is a FEN board: eight ranks of pieces and empty squares.
bool IsBoard(const std::string& word) {
  return std::count(word.begin(), word.end(), '/') == 7 &&
         word.find_first_not_of("pnbrqkPNBRQK12345678/") == std::string::npos;
}

}  // namespace

// The line with each move made <m>, each number (a sign, digits and a
// fraction after a point or comma) <n>, and each quoted name '<name>'; the
// marks of the learning mode's mutations ("+", written ahead of a line)
// left out; a list of moves, each followed by one blank, made <moves>; and
// a position, "# " and a FEN, made "# <fen>".
std::string Normalised(const std::string& raw) {
  const size_t first = raw.find_first_not_of('+');
  const std::string line = first == std::string::npos ? std::string() : raw.substr(first);
  const size_t board = line.find(' ', 2);
  if (StartsWith(line, "# ") && IsBoard(line.substr(2, board - 2)) && board != std::string::npos &&
      (line.compare(board, 2, " w") == 0 || line.compare(board, 2, " b") == 0) &&
      line.find_first_not_of("KQkq-0123456789abcdefgh ", board + 2) == std::string::npos) {
    return "# <fen>";
  }
  std::string text;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    const bool sign = c == '-' && i + 1 < line.size() && IsDigit(line[i + 1]) &&
                      (i == 0 || !IsAlnum(line[i - 1]));
    if (const size_t move = MoveAt(line, i); move > 0) {
      text += "<m>";
      i += move;
    } else if (IsDigit(c) || sign) {
      ++i;
      while (i < line.size() && IsDigit(line[i])) ++i;
      if (i + 1 < line.size() && (line[i] == '.' || line[i] == ',') && IsDigit(line[i + 1])) {
        for (++i; i < line.size() && IsDigit(line[i]); ++i) {
        }
      }
      text += "<n>";
    } else if (c == '\'' && line.find('\'', i + 1) != std::string::npos) {
      text += "'<name>'";
      i = line.find('\'', i + 1) + 1;
    } else {
      text += c;
      ++i;
    }
  }
  bool moves = !text.empty();
  for (size_t at = 0; moves && at < text.size(); at += 4) moves = text.compare(at, 4, "<m> ") == 0;
  return moves ? "<moves>" : text;
}

namespace {

// The lines a search prints, whichever position it has: the thinking line
// (before the search has a best move, an empty head and the move searched,
// none before the first; then the depth, the best move and the move
// searched), a list of moves (a game's), and a mate found, with its
// position.
const std::set<std::string> kSearchShapes = {
    "  (<n> nodes <n>s left)",
    "  (<m>-<n> nodes <n>s left)",
    "<n> <m> (<m>-<n> nodes <n>s left)",
    "<moves>",
    "# mate",
    "# mate in <n>",
    "# <fen>",
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A line that says something could not be done.
bool SaysFailure(const std::string& line) {
  const std::string lower = Lower(line);
  for (const char* words : {"cannot", "could not", "not enough", "no memory", "out of memory",
                            "failed", "not be "}) {
    if (lower.find(words) != std::string::npos) return true;
  }
  return false;
}

// The subject of an error line (what follows "Error (...): " or "Illegal
// move: "), or empty for another line.
std::string ErrorSubject(const std::string& line) {
  const size_t colon = line.find("): ");
  if (StartsWith(line, "Error (") && colon != std::string::npos) return line.substr(colon + 3);
  if (StartsWith(line, "Illegal move: ")) return line.substr(14);
  return std::string();
}

}  // namespace

// An error line, or a comment that says something could not be done.
bool IsErrorLine(const std::string& line) {
  if (StartsWith(line, "Error (unknown command): ")) return false;
  return !ErrorSubject(line).empty() || (StartsWith(line, "#") && SaysFailure(line));
}

namespace {

// Whether line refuses the line sent: names it whole (with "usermove" for
// a move), or by its start followed by "..." (a line the input reader
// could not hold whole).
bool Refuses(const std::string& line, const std::string& sent) {
  std::string subject = ErrorSubject(line);
  if (subject == sent || subject == "usermove " + sent) return true;
  if (subject.size() <= 3 || subject.compare(subject.size() - 3, 3, "...") != 0) return false;
  subject.resize(subject.size() - 3);
  return StartsWith(sent, subject);
}

// A line that says the engine on move cannot play.
bool SaysCannotMove(const std::string& line) {
  return (StartsWith(line, "Error") || StartsWith(line, "#")) &&
         Lower(line).find("move") != std::string::npos && SaysFailure(line);
}

bool IsMoveLine(const std::string& line) {
  return StartsWith(line, "move ") && MoveAt(line, 5) == line.size() - 5;
}

// The kind of fault a line that no unfailed run prints shows.
std::string KindOfStrayLine(const std::string& line) {
  if (line.empty()) return "an empty line where a reply belongs";
  if (line == "Error (unknown command): ") return "an empty command taken as unknown";
  if (StartsWith(line, "Error (unknown command): ")) {
    return "an unknown command: a line garbled or glued to another";
  }
  if (StartsWith(line, "Error (")) return "an error line with its subject missing";
  if (StartsWith(line, "feature")) return "a feature line with pieces missing";
  if (StartsWith(line, "move")) return "a move line with its move missing";
  if (StartsWith(line, "pong")) return "a pong with its id missing";
  if (line.find("nodes") != std::string::npos) return "a thinking line with a piece missing";
  if (line.find_first_not_of("abcdefgh12345678qrn ") == std::string::npos) {
    return "a list of moves with a move missing";
  }
  return "a line that no unfailed run prints";
}

std::string Quoted(const std::string& line) { return "      \"" + line.substr(0, 200) + "\"\n"; }

// The bytes of the file `name` after the run, and whether it is there.
bool FileAfter(const Outcome& o, const std::string& name, std::string* bytes) {
  for (const auto& [n, b] : o.files) {
    if (n == name) {
      *bytes = b;
      return true;
    }
  }
  return false;
}

// The lines of a file written in CR LF lines after `earlier`, and whether
// its last line has its end.
std::vector<std::string> CrLfLines(const std::string& bytes, size_t from, bool* whole) {
  std::vector<std::string> lines;
  size_t start = from;
  while (start < bytes.size()) {
    const size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  *whole = bytes.size() < 2 || bytes.size() <= from || bytes.compare(bytes.size() - 2, 2, "\r\n") == 0;
  return lines;
}

// Engine values and scores as the results file writes them: pawns with six
// decimals after a comma.
bool IsDecimalComma(const std::string& field) {
  const size_t digits = field[0] == '-' ? 1 : 0;
  const size_t comma = field.find(',');
  if (comma == std::string::npos || comma == digits || field.size() != comma + 7) return false;
  for (size_t i = digits; i < field.size(); ++i) {
    if (i != comma && !IsDigit(field[i])) return false;
  }
  return true;
}

// A line of the results file: generation, rank, quoted name, score and the
// 14 values, each followed by a tab; the generation and rank as numbers.
bool ParseValuesLine(const std::string& line, int* generation, int* rank) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  if (start != line.size() || fields.size() != 18) return false;
  for (int i : {0, 1}) {
    if (fields[i].empty() || fields[i].size() > 3 ||
        fields[i].find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
  }
  const std::string& name = fields[2];
  if (name.size() < 3 || name.front() != '\'' || name.back() != '\'' ||
      name.find('\'', 1) != name.size() - 1) {
    return false;
  }
  for (size_t i = 3; i < fields.size(); ++i) {
    if (!IsDecimalComma(fields[i])) return false;
  }
  *generation = std::stoi(fields[0]);
  *rank = std::stoi(fields[1]);
  return true;
}

}  // namespace

Baseline BaselineOf(const Outcome& o) {
  Baseline b;
  b.allocations = o.allocations;
  for (const std::string& line : o.out) b.shapes.insert(Normalised(line));
  b.shapes.insert(kSearchShapes.begin(), kSearchShapes.end());
  return b;
}

std::string Shown(const Outcome& o) {
  std::string text = "      wait status " + std::to_string(o.status) + " after " +
                     std::to_string(o.ms) + " ms";
  if (o.timedOut) text += " (killed)";
  if (o.flooded) text += " (killed for flooding its output)";
  if (!o.timedOut && !o.flooded && WIFSIGNALED(o.status)) {
    text += std::string(" (") + strsignal(WTERMSIG(o.status)) + ")";
  }
  text += ", " + std::to_string(o.linesSent) + " lines sent, standard output ends:\n" +
          Tail(o.out, 8);
  if (!o.err.empty()) text += "      standard error:\n" + Tail(Lines(o.err), 3);
  return text;
}

void CheckRun(const Session& session, const Baseline& baseline, const Launch& launch,
              const Outcome& o, Faults& faults) {
  const std::string& label = launch.label;
  const bool exited = !o.timedOut && !o.flooded && WIFEXITED(o.status);
  const bool greeted = !o.out.empty() && o.out[0] == kGreeting;
  const bool running = greeted || (exited && WEXITSTATUS(o.status) == 0 && !o.out.empty());
  if (o.flooded) {
    faults.Add("floods its output", label, Shown(o));
  } else if (o.timedOut) {
    faults.Add(o.waitingFor.empty() ? "hangs once its input has ended"
                                    : "hangs: no answer to a ping",
               label, "      waiting for the answer to " + o.waitingFor + "\n" + Shown(o));
  } else if (WIFSIGNALED(o.status)) {
    faults.Add(std::string("killed by SIG") + sigabbrev_np(WTERMSIG(o.status)), label, Shown(o));
  } else if (running && WEXITSTATUS(o.status) != 0) {
    faults.Add("exit status " + std::to_string(WEXITSTATUS(o.status)) + " once running", label,
               Shown(o));
  } else if (!running && (WEXITSTATUS(o.status) != 1 ||
                          o.err.find("Korvan cannot start: ") == std::string::npos)) {
    faults.Add("ends before running without a clean refusal", label, Shown(o));
  } else if (!running) {
    faults.Note("start refused cleanly");
  }
  if (running && !greeted) faults.Add("the greeting is lost: another first line", label, Shown(o));

  // Files: those there before keep their bytes; the log and the results
  // file gain whole lines only.
  std::set<std::string> sent = {"new"};  // the driver's first command
  for (size_t i = 0; i < o.linesSent; ++i) sent.insert(session.script.lines[i]);
  for (const auto& [name, earlier] : session.script.files) {
    std::string bytes;
    if (!FileAfter(o, name, &bytes) || !StartsWith(bytes, earlier)) {
      faults.Add("an earlier file lost or changed: " + name, label, Shown(o));
    }
  }
  for (const auto& [name, bytes] : o.files) {
    const auto before = std::find_if(session.script.files.begin(), session.script.files.end(),
                                     [&](const FileBytes& f) { return f.first == name; });
    const std::string earlier = before == session.script.files.end() ? "" : before->second;
    if (name != kLogFile && (name != kValuesFile || session.learners == 0)) {
      faults.Add("an unexpected file " + name, label, Shown(o));
      continue;
    }
    if (!StartsWith(bytes, earlier)) continue;
    bool whole = true;
    const std::vector<std::string> lines = CrLfLines(bytes, earlier.size(), &whole);
    if (!whole) {
      faults.Add(name + ": a last line without its line end", label, Quoted(lines.back()));
    }
    if (name == kLogFile) {
      for (const std::string& line : lines) {
        if (sent.count(line) == 0) {
          faults.Add(std::string(kLogFile) + ": a line that is no whole command sent", label,
                     Quoted(line));
          break;
        }
      }
      continue;
    }
    // The results: generation by generation, each player's line by rank.
    int expectGeneration = 0;
    int expectRank = 1;
    for (size_t i = 0; i < lines.size(); ++i) {
      int generation = -1;
      int rank = -1;
      if (!ParseValuesLine(lines[i], &generation, &rank)) {
        if (i + 1 < lines.size() || whole) {
          faults.Add(std::string(kValuesFile) + ": a line with a piece missing", label,
                     Quoted(lines[i]));
        }
        break;
      }
      if (generation != expectGeneration || rank != expectRank) {
        faults.Add(std::string(kValuesFile) + ": lines lost while the run went on", label,
                   Quoted(lines[i]) + "      (expected generation " +
                       std::to_string(expectGeneration) + ", rank " +
                       std::to_string(expectRank) + ")\n");
        break;
      }
      if (++expectRank > session.learners) {
        expectRank = 1;
        ++expectGeneration;
      }
    }
  }
  if (!running || o.flooded) return;

  // Lines: each one the baseline prints (masked) or an error line; the
  // reply to "xboard", an empty line, only first.
  bool feature = false;
  size_t strays = 0;
  for (size_t i = 1; i < o.out.size(); ++i) {
    const std::string& line = o.out[i];
    if (IsErrorLine(line)) {
      if (StartsWith(line, "#")) faults.Note("a comment that says something could not be done");
      continue;
    }
    if (StartsWith(line, "feature ")) feature = true;
    const bool xboardReply =
        line.empty() && !feature &&
        std::all_of(o.out.begin() + 1, o.out.begin() + static_cast<std::ptrdiff_t>(i),
                    [](const std::string& l) { return IsErrorLine(l); });
    if (xboardReply || (!line.empty() && baseline.shapes.count(Normalised(line)) > 0)) continue;
    if (strays++ == 0) {
      faults.Add(KindOfStrayLine(line), label,
                 Quoted(line) + "      (line " + std::to_string(i + 1) + ")\n" + Shown(o));
    }
  }

  // The replies a GUI waits for: given, or their command refused.
  const auto sentEnd = session.script.lines.begin() + static_cast<std::ptrdiff_t>(o.linesSent);
  for (const Reply& reply : session.replies) {
    const bool sent = std::find(session.script.lines.begin(), sentEnd, reply.command) != sentEnd;
    const bool given = std::any_of(o.out.begin(), o.out.end(), [&](const std::string& l) {
      return StartsWith(l, reply.start) || Refuses(l, reply.command);
    });
    if (sent && !given && o.err.find(kInputLost) == std::string::npos) {
      faults.Add("no reply to " + std::string(reply.command) + " and no refusal", label, Shown(o));
    }
  }

  // The pings: each answered once, by its pong or its refusal, unless the
  // input ended before the program read it.
  const bool inputLost = o.err.find(kInputLost) != std::string::npos;
  for (size_t i = 0; i < o.linesSent; ++i) {
    const std::string& line = session.script.lines[i];
    if (!StartsWith(line, "ping ")) continue;
    const std::string pong = "pong " + line.substr(5);
    const auto answers = std::count_if(o.out.begin(), o.out.end(), [&](const std::string& l) {
      return l == pong || Refuses(l, line);
    });
    if (answers == 0 && inputLost) {
      faults.Note("a ping lost with the input's end");
    } else if (answers != 1) {
      faults.Add(answers == 0 ? "a ping neither answered nor refused" : "a ping answered twice",
                 label, "      " + line + "\n" + Shown(o));
    }
  }

  // The engine on move: between the answer to the ping before the command
  // that put it there and the pong after it (which waits for the engine's
  // move), a move or a line that says it cannot play. A turn whose second
  // ping was refused is not checked: the move may come after the refusal,
  // or never when "quit" comes first.
  for (const EngineTurn& turn : session.turns) {
    const auto from = std::find_if(o.out.begin(), o.out.end(), [&](const std::string& l) {
      return l == "pong " + std::string(turn.before + 5) || Refuses(l, turn.before);
    });
    const auto to = std::find(from, o.out.end(), "pong " + std::string(turn.after + 5));
    if (to == o.out.end()) {
      faults.Note("an engine turn not checked: a ping around it refused");
      continue;
    }
    if (std::any_of(from, to, [&](const std::string& l) { return Refuses(l, turn.command); })) {
      faults.Note("the command that puts the engine on move refused");
      continue;
    }
    if (!std::any_of(from, to, [](const std::string& l) {
          return IsMoveLine(l) || SaysCannotMove(l);
        })) {
      faults.Add("the engine on move stays silent", label,
                 "      after " + std::string(turn.command) + ":\n" +
                     Tail(std::vector<std::string>(from, to + 1), 10));
    }
  }

  // The learning mode: stopped short of its generations, it says why.
  if (session.learners > 0 && o.linesSent > 0) {
    std::string bytes;
    bool whole = true;
    const size_t written =
        FileAfter(o, kValuesFile, &bytes) && StartsWith(bytes, kEarlierValues)
            ? CrLfLines(bytes, sizeof kEarlierValues - 1, &whole).size()
            : 0;
    const bool refused = std::any_of(o.out.begin(), o.out.end(), [&](const std::string& l) {
      return Refuses(l, session.script.lines[0]);
    });
    const bool said = std::any_of(o.out.begin(), o.out.end(), [](const std::string& l) {
      return IsErrorLine(l) && StartsWith(l, "#");
    });
    if (written < 100u * static_cast<size_t>(session.learners) && !refused && !said) {
      faults.Add("learn ends short of its generations without a word", label,
                 "      " + std::to_string(written) + " lines written\n" + Shown(o));
    }
  }

  // Memory gone for good: from the first line that shows it, one refusal
  // a line sent at most, and a few more error lines; the lines a plain run
  // prints too (a search's, from memory it holds) are not counted.
  if (launch.failAt > 0 && launch.failCount == 0) {
    auto plain = [&](const std::string& l) {
      return !IsErrorLine(l) && baseline.shapes.count(Normalised(l)) > 0;
    };
    size_t refusals = 0;
    size_t others = 0;
    for (auto line = std::find_if_not(o.out.begin(), o.out.end(), plain); line != o.out.end();
         ++line) {
      if (std::any_of(session.script.lines.begin(), session.script.lines.end(),
                      [&](const std::string& s) { return Refuses(*line, s); })) {
        ++refusals;
      } else if (!plain(*line)) {
        ++others;
      }
    }
    if (refusals > o.linesSent + 1 || others > kFewLines) {
      faults.Add("more than a few lines once memory is gone", label,
                 "      " + std::to_string(others) + " error lines and " +
                     std::to_string(refusals) + " refusals from the first that shows it\n" +
                     Shown(o));
    }
  }
}

Baseline RunBaseline(const Session& session) {
  Baseline baseline;
  Faults faults;
  RunAll(session.script, {Launch{.label = "as it is", .count = true}}, 1,
         [&](const Launch& launch, const Outcome& o) {
           baseline = BaselineOf(o);
           CheckRun(session, baseline, launch, o, faults);
         });
  faults.Report(std::string(session.name) + " as it is", 1, 0);
  return baseline;
}

testing::AssertionResult Usable(const Baseline& b) {
  if (b.allocations == 0) return testing::AssertionFailure() << "the allocator counted no session";
  return testing::AssertionSuccess();
}

uint64_t StartAllocations() {
  return RunBaseline(Session{"a session that only quits", Script{{"quit"}, {}, 10000}, {}, {}, 0})
      .allocations;
}

void Sweep(const Session& session, const Baseline& baseline, const std::vector<Launch>& launches,
           size_t pool, const std::string& what) {
  Faults faults;
  const long long start = MonotonicMs();
  const size_t made = RunAll(session.script, launches, pool, [&](const Launch& l, const Outcome& o) {
    CheckRun(session, baseline, l, o, faults);
  });
  faults.Report(std::string(session.name) + ", " + what + " (" +
                    std::to_string(baseline.allocations) + " allocations)",
                made, MonotonicMs() - start);
}

std::string Added(const Outcome& o, const std::string& name, const std::string& earlier) {
  std::string bytes;
  if (!FileAfter(o, name, &bytes)) return "(the file is gone)";
  if (!StartsWith(bytes, earlier)) return "(the earlier bytes changed)";
  return bytes.substr(earlier.size());
}
