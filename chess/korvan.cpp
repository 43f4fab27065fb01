#include "chess/korvan.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

#include "chess/board.h"
#include "chess/match.h"
#include "dovrbase/ascii.h"
#include "dovrbase/meter.h"
#include "dovrbase/output.h"
#include "dovrbase/platform.h"
#include "dovrbase/stdin_thread.h"

namespace clChess {

using dovrbase::clsString;
using dovrbase::gOutput;
using dovrbase::WriteLine;

namespace {

// The position "setdebug" sets up for a look at the search.
const char kDebugPosition[] = "7r/k7/p5N1/3R4/4Pp2/3n1P2/6PK/8 w - - 0 51";

const char kFeatures[] =
    "feature ping=1 setboard=1 done=1 san=0 usermove=1 time=1 draw=1 "
    "sigint=0 sigterm=0 reuse=1 analyze=0 myname=\"Korvan 2.0.7\" "
    "variants=\"normal\" colors=0 ics=1 name=1 nps=0 debug=1 memory=0 smp=1";

const char kLogFile[] = "cmndlog.txt";

constexpr int64_t kDefaultClockMs = 300000;
constexpr int64_t kMovesLeftWithoutControl = 40;
// Kept back from every move's budget for what the move costs on the
// interface's clock beyond the search: reading the command lines, starting
// and ending the search thread, writing the move, and the pipes both ways.
constexpr int64_t kMoveReserveMs = 5;
// How long one pass of the loop waits for input: while a search runs the
// loop also watches its end and its deadline.
constexpr int32_t kIdleWaitMs = 10;
constexpr int32_t kSearchWaitMs = 1;
// Iterative deepening starts at depth 2: a search for a game move needs at
// least that maximum depth to score any move.
constexpr int32_t kFirstIteration = 2;

// A number at the start of text, read as the C library's atoi reads it
// (white space skipped, an optional sign, decimal digits up to the first
// other character, 0 without digits), except that a value beyond the 32-bit
// range saturates instead of overflowing.
int32_t ToNumber(const char* p, const char* end) {
  while (p < end && dovrbase::IsAsciiSpace(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = (*p++ == '-');
  const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
  int64_t value = 0;
  for (; p < end && dovrbase::IsAsciiDigit(*p); ++p) {
    value = value * 10 + (*p - '0');  // value <= 2^31 before: no overflow
    if (value > limit) value = limit;
  }
  return static_cast<int32_t>(negative ? -value : value);
}
int32_t ToNumber(const clsString& text) {
  return ToNumber(text.CharAt(0), text.CharAt(0) + text.GetLength());
}

// The number of the blank-separated word of text at position, which then
// moves past the word and its blank: read in place, as a copy of the word
// that failed for want of memory would read as 0.
int32_t NextNumber(const clsString& text, int32_t& position) {
  const int32_t length = text.GetLength();
  const int32_t start = position < length ? position : length;
  int32_t end = start;
  while (end < length && *text.CharAt(end) != ' ') ++end;
  position = end < length ? end + 1 : length;
  return ToNumber(text.CharAt(0) + start, text.CharAt(0) + end);
}

// Whole-word command match, ignoring case.
bool Is(const clsString& command, const char* name) {
  return command.GetLength() > 0 &&
         clsString::CompareN(command.GetBuffer(), name, -1) == 0;
}

}  // namespace

clsKorvan::clsKorvan(const dovrbase::clsStrings& arguments)
    : clsThread("Korvan"),
      state_(kForce),
      hard_(0),
      post_(0),
      defaultClock_(kDefaultClockMs),
      mps_(0),
      base_(0),
      increment_(0),
      ownClock_(kDefaultClockMs),
      opponentClock_(kDefaultClockMs),
      searchStart_(0),
      deadline_(0),
      lastPostTime_(0),
      timeExpired_(false),
      awaitingMove_(false),
      startFailure_(nullptr),
      lastThinkingLine_(),
      historyLost_(false) {
  arguments_.Assign(arguments);
  SetBoard(kStartFen);
}

clsKorvan::~clsKorvan() {
  // The reader would otherwise stay blocked in its read until the process
  // exits.
  dovrbase::gStdIn.CancelAndJoin();
  WriteLine("# bye bye");
}

bool clsKorvan::Run() {
  // Queued before the reader starts, so that it is the first command. The
  // program says it is running only once it can read its input.
  startFailure_.store(nullptr);
  if (!dovrbase::gStdIn.AddLine("new")) {
    startFailure_.store("out of memory");
    return false;
  }
  if (!dovrbase::gStdIn.Start()) {
    startFailure_.store("no thread for the standard-input reader");
    return false;
  }
  WriteLine("# Korvan is running");
  bool done = false;
  while (!done) {
    const int64_t now = dovrbase::Clock();
    if (engine_.IsRunning()) {
      if (deadline_ > 0 && now > deadline_) {
        if (!timeExpired_) {
          timeExpired_ = true;
          WriteLine("# time has expired");
          RequestMove();
        }
      } else if ((now - lastPostTime_) / 1000 >= 1) {
        lastPostTime_ = now;
        PostThinking(false);
      }
    } else {
      if (awaitingMove_) {
        // The game search has ended (by itself, at the deadline or on "?").
        awaitingMove_ = false;
        MoveName move = engine_.TakeBestMove();
        if (move.IsEmpty()) move = FirstLegalMove();
        if (!move.IsEmpty()) {
          PlayEngineMove(move, now);
        } else {
          // Checkmated or stalemated: the interface is told rather than
          // left waiting for a move.
          WriteLine("# the engine has no legal move");
        }
      }
      // Pings wait only for the engine's move, whatever the state.
      SendPong();
    }
    // A search that ended in this pass has its move played in the next one,
    // without a wait.
    int32_t waitMs = kIdleWaitMs;
    if (engine_.IsRunning()) {
      waitMs = kSearchWaitMs;
    } else if (awaitingMove_) {
      waitMs = 0;
    }
    dovrbase::gStdIn.WaitForLine(waitMs);
    // Every line already queued: the interface sends its clocks and its move
    // together, and each of them waiting for a pass of its own would cost
    // the engine's clock.
    clsString line;
    bool tooLong = false;
    bool noMemory = false;
    while (!done &&
           dovrbase::gStdIn.GetLine(line, false, &tooLong, &noMemory).GetLength() > 0) {
      // Refused by the reader, its start only: no command is run.
      if (tooLong) {
        WriteLine({"Error (line too long): ", line, "..."});
        continue;
      }
      if (noMemory) {
        WriteLine({"Error (out of memory): ", line, "..."});
        continue;
      }
      done = TakeLine(line) == kQuit;
    }
    if (!done && dovrbase::gStdIn.InputEnded()) {
      // No command will ever come: end as on "quit", which needs no
      // memory, once the engine has played a move it owes and answered the
      // pings that waited for it (the input may have ended for want of
      // memory to read it, the interface still waiting for that move).
      PlayPendingMove();
      SendPong();
      done = Quit(clsString()) == kQuit;
    }
    if (engine_.IsRunning()) PostThinking(true);
  }
  return true;
}

int32_t clsKorvan::TakeLine(const clsString& line) {
  // Whole or not at all: a failure only loses the line from the log.
  dovrbase::AppendToFile(kLogFile, {line, "\r\n"});
  const int32_t length = line.GetLength();
  int32_t blank = 0;
  while (blank < length && *line.CharAt(blank) != ' ') ++blank;
  const clsString command = line.Left(blank);
  const clsString rest = line.Mid(blank + 1);
  // A part the process had no memory to copy would run another command,
  // or this one on a cut argument: the line is refused whole instead.
  if (command.GetLength() != blank || rest.GetLength() != std::max(length - blank - 1, 0)) {
    WriteLine({"Error (out of memory): ", line});
    return kRefused;
  }
  return ExecuteCommand(command, rest);
}

int32_t clsKorvan::ExecuteCommand(const clsString& command,
                                  const clsString& rest) {
  if (Is(command, "usermove")) return UserMove(rest);
  const char second = *command.CharAt(1);
  if (command.GetLength() >= 2 && second >= '1' && second <= '8') {
    return UserMove(command);
  }
  if (command.GetLength() > 0) {
    for (const Command& entry : Commands()) {
      if (Is(command, entry.name)) return (this->*entry.run)(rest);
    }
  }
  WriteLine({"Error (unknown command): ", command});
  return kMaintenance;
}

// The named commands, in the order in which they are tested.
std::span<const clsKorvan::Command> clsKorvan::Commands() {
  static constexpr Command kCommands[] = {
      {"xboard", &clsKorvan::Xboard},
      {"?", &clsKorvan::MoveNow},
      {"protover", &clsKorvan::Protover},
      {"ping", &clsKorvan::Ping},
      {"new", &clsKorvan::NewGame},
      {"quit", &clsKorvan::Quit},
      {"force", &clsKorvan::Force},
      {"go", &clsKorvan::Go},
      {"white", &clsKorvan::White},
      {"black", &clsKorvan::Black},
      {"level", &clsKorvan::Level},
      {"sd", &clsKorvan::SetDepth},
      {"time", &clsKorvan::Time},
      {"otim", &clsKorvan::Otim},
      {"draw", &clsKorvan::Ignore},
      {"result", &clsKorvan::Result},
      {"setboard", &clsKorvan::Setboard},
      {"edit", &clsKorvan::Ignore},
      {"hint", &clsKorvan::Ignore},
      {"ics", &clsKorvan::Ics},
      {"bk", &clsKorvan::Book},
      {"undo", &clsKorvan::Undo},
      {"remove", &clsKorvan::Remove},
      {"easy", &clsKorvan::Easy},
      {"hard", &clsKorvan::Hard},
      {"post", &clsKorvan::Post},
      {"nopost", &clsKorvan::NoPost},
      {"analyze", &clsKorvan::Ignore},
      {"name", &clsKorvan::Name},
      {"rating", &clsKorvan::Rating},
      {"computer", &clsKorvan::Computer},
      {"memory", &clsKorvan::Accept},
      {"option", &clsKorvan::Accept},
      {"cores", &clsKorvan::Accept},
      {"eval", &clsKorvan::Eval},
      {"setdebug", &clsKorvan::SetDebug},
      {"learn", &clsKorvan::LearnCommand},
      {"playgame", &clsKorvan::PlayGameCommand},
      {"console", &clsKorvan::Console},
      {"perft", &clsKorvan::Perft},
      {"divide", &clsKorvan::Divide},
  };
  return kCommands;
}

int32_t clsKorvan::Xboard(const clsString&) { return Reply(""); }

int32_t clsKorvan::MoveNow(const clsString&) {
  RequestMove();
  return kDone;
}

int32_t clsKorvan::Protover(const clsString&) { return Reply(kFeatures); }

int32_t clsKorvan::Ping(const clsString& rest) {
  // A ping with no id is never answered.
  if (rest.GetLength() == 0) return kDone;
  // With nothing to wait for, the answer needs no copy of the id.
  if (!MovePending() && pingIds_.GetCount() == 0) {
    WriteLine({"pong ", rest});
    return kDone;
  }
  // An id that could not be kept whole would be answered by another pong.
  const int32_t index = pingIds_.AddCopies(rest, 1);
  if (index < 0 || pingIds_.ItemAt(index)->GetLength() != rest.GetLength()) {
    if (index >= 0) pingIds_.RemoveAt(index);
    WriteLine({"Error (out of memory): ping ", rest});
    return kRefused;
  }
  if (!MovePending()) SendPong();
  return kDone;
}

int32_t clsKorvan::NewGame(const clsString&) {
  state_ = kForce;
  StopSearch();
  engine_.maxDepth = clsEngine::kMaxDepth;
  if (!SetBoard(kStartFen)) {
    WriteLine("Error (out of memory): new");
    return kRefused;
  }
  state_ = kPlaysBlack;
  ownClock_ = defaultClock_;
  opponentClock_ = defaultClock_;
  return kDone;
}

int32_t clsKorvan::Quit(const clsString&) {
  state_ = kForce;
  StopSearch();
  return kQuit;
}

int32_t clsKorvan::Force(const clsString&) {
  state_ = kForce;
  StopSearch();
  return kDone;
}

int32_t clsKorvan::Go(const clsString&) {
  StopSearch();
  state_ = engine_.WhiteToMove() ? kPlaysWhite : kPlaysBlack;
  return StartThinking() ? kThinking : kDone;
}

int32_t clsKorvan::White(const clsString&) {
  state_ = kForce;
  StopSearch();
  state_ = kPlaysBlack;
  return kDone;
}

int32_t clsKorvan::Black(const clsString&) {
  state_ = kForce;
  StopSearch();
  state_ = kPlaysWhite;
  return kDone;
}

int32_t clsKorvan::Level(const clsString& rest) {
  int32_t position = 0;
  mps_ = NextNumber(rest, position);
  // The base is read in whole minutes: "0:30" counts 0.
  base_ = static_cast<int64_t>(NextNumber(rest, position)) * 60000;
  increment_ = static_cast<int64_t>(NextNumber(rest, position)) * 1000;
  ownClock_ = base_;
  opponentClock_ = base_;
  char line[128];
  std::snprintf(line, sizeof line, "# mps=%lld base=%lld inc=%lld ms", static_cast<long long>(mps_),
                static_cast<long long>(base_), static_cast<long long>(increment_));
  WriteLine(line);
  return kMaintenance;
}

int32_t clsKorvan::SetDepth(const clsString& rest) {
  // The depth belongs to a running search; the loop then plays the move
  // found so far, as after "?".
  if (engine_.IsRunning()) engine_.Stop(true);
  const int32_t depth = rest.GetLength() == 0 ? 2 : ToNumber(rest);
  engine_.maxDepth = depth < clsEngine::kMaxDepth ? depth : clsEngine::kMaxDepth;
  return kDone;
}

int32_t clsKorvan::Time(const clsString& rest) {
  ownClock_ = static_cast<int64_t>(ToNumber(rest)) * 10;
  return kDone;
}

int32_t clsKorvan::Otim(const clsString& rest) {
  opponentClock_ = static_cast<int64_t>(ToNumber(rest)) * 10;
  return kDone;
}

int32_t clsKorvan::Ignore(const clsString&) { return kIgnored; }

int32_t clsKorvan::Result(const clsString& rest) {
  state_ = kForce;
  StopSearch();
  WriteLine({"# result ", rest});
  return kMaintenance;
}

int32_t clsKorvan::Setboard(const clsString& rest) {
  // A new position makes the move of a running search void; a refused one
  // leaves the position as it was, and the engine plays what it found.
  const MoveName pending = StopKeepingMove();
  bool noMemory = false;
  if (!SetBoard(rest, &noMemory)) {
    if (noMemory) {
      WriteLine({"Error (out of memory): setboard ", rest});
    } else {
      WriteLine("tellusererror Illegal position");  // the protocol's refusal
    }
    if (!pending.IsEmpty()) PlayEngineMove(pending, dovrbase::Clock());
  }
  return kDone;
}

int32_t clsKorvan::Ics(const clsString& rest) {
  ics_ = rest;
  return kDone;
}

int32_t clsKorvan::Book(const clsString&) { return Reply("\tbooks are not supported by Korvan\n"); }

int32_t clsKorvan::Undo(const clsString&) {
  if (history_.GetCount() >= 1) {
    state_ = kForce;
    StopSearch();
    TakeBack(1);
  } else if (historyLost_) {
    WriteLine("Error (out of memory): undo");
    return kRefused;
  }
  return kDone;
}

int32_t clsKorvan::Remove(const clsString&) {
  // One move of each side; the engine keeps its colour and waits for the
  // user's move.
  if (history_.GetCount() >= 2) {
    StopSearch();
    TakeBack(2);
  } else if (historyLost_) {
    WriteLine("Error (out of memory): remove");
    return kRefused;
  }
  return kDone;
}

int32_t clsKorvan::Easy(const clsString&) { return SetFlag(hard_, 0); }

int32_t clsKorvan::Hard(const clsString&) { return SetFlag(hard_, 1); }

int32_t clsKorvan::Post(const clsString&) { return SetFlag(post_, 1); }

int32_t clsKorvan::NoPost(const clsString&) { return SetFlag(post_, 0); }

int32_t clsKorvan::Reply(dovrbase::TextPiece line) {
  WriteLine(line);
  return kDone;
}

int32_t clsKorvan::SetFlag(uint8_t& flag, uint8_t value) {
  flag = value;
  return kDone;
}

int32_t clsKorvan::Name(const clsString&) { return Reply("Korvan 2.0.6"); }

int32_t clsKorvan::Rating(const clsString&) { return Reply("1350 1350"); }

int32_t clsKorvan::Computer(const clsString&) { return Reply("# hello my peer!"); }

int32_t clsKorvan::Accept(const clsString&) { return kDone; }

int32_t clsKorvan::Eval(const clsString& rest) {
  state_ = kForce;
  StopSearch();
  const int32_t depth = ToNumber(rest);
  engine_.debugLevel = 1;
  engine_.maxDepth = depth < clsEngine::kMaxDepth ? depth : clsEngine::kMaxDepth;
  engine_.IterativeDeepening();
  engine_.PrintMoves();
  engine_.debugLevel = 0;
  return kDone;
}

int32_t clsKorvan::SetDebug(const clsString& rest) {
  // The debug level belongs to a running search, which is stopped first;
  // the position set below makes any move it found void.
  if (engine_.IsRunning()) StopSearch();
  awaitingMove_ = false;
  const int32_t level = ToNumber(rest);
  engine_.debugLevel = level;
  gOutput.SetImmediate(level > 0);
  WriteLine({"# warning: direct output is ", level > 0 ? "on" : "off"});
  Post(clsString());
  // The position is a legal one: only memory to keep the one before it
  // can be missing.
  if (!SetBoard(kDebugPosition)) {
    WriteLine("Error (out of memory): setdebug");
    return kRefused;
  }
  return kDone;
}

int32_t clsKorvan::LearnCommand(const clsString& rest) {
  int32_t position = 0;
  const int32_t players = NextNumber(rest, position);
  const int32_t ms = NextNumber(rest, position);
  const int32_t plies = NextNumber(rest, position);
  // Every player but the best breeds from a better one: two at least.
  if (players >= 2 && ms >= 1 && plies >= 1) {
    // The tournament's engines are its own; a game search of the driver's
    // would run on beside it, so it is stopped and its move played first.
    PlayPendingMove();
    Learn(players, ms, plies);
  } else {
    WriteLine("# learn engines_count ms_per_move max_moves");
  }
  return kMaintenance;
}

int32_t clsKorvan::PlayGameCommand(const clsString& rest) {
  int32_t position = 0;
  const int32_t ms = NextNumber(rest, position);
  const int32_t plies = NextNumber(rest, position);
  if (ms >= 1 && plies >= 1) {
    PlayPendingMove();
    // On the heap, as the driver is: the engines are large.
    const std::unique_ptr<clsEngine> white(dovrbase::NewObject<clsEngine>());
    const std::unique_ptr<clsEngine> black(dovrbase::NewObject<clsEngine>());
    if (white == nullptr || black == nullptr) {
      WriteLine("Error (out of memory): playgame");
      return kRefused;
    }
    PlayGame(*white, *black, ms, plies);
  } else {
    WriteLine("# playgame ms_per_move max_moves");
  }
  return kMaintenance;
}

int32_t clsKorvan::Console(const clsString&) {
  // The console writes to standard output without the channel's lock: a
  // game search must not write beside it, so it is stopped and its move
  // played first.
  PlayPendingMove();
  FormulaConsole();
  return kMaintenance;
}

int32_t clsKorvan::Perft(const clsString& rest) { return Count(rest, false); }

int32_t clsKorvan::Divide(const clsString& rest) { return Count(rest, true); }

int32_t clsKorvan::Count(const clsString& rest, bool divide) {
  // The count is taken on the game position; a search it interrupts has
  // its move played afterwards, as after "?".
  const MoveName pending = StopKeepingMove();
  engine_.Perft(ToNumber(rest), divide);
  if (!pending.IsEmpty()) PlayEngineMove(pending, dovrbase::Clock());
  return kMaintenance;
}

int32_t clsKorvan::PlayGame(clsEngine& a, clsEngine& b, int32_t msPerMove, int32_t maxPlies) {
  return clChess::PlayGame(a, b, msPerMove, maxPlies);
}

int32_t clsKorvan::Learn(int32_t players, int32_t msPerMove, int32_t maxPlies) {
  return RunTournament(players, msPerMove, maxPlies, dovrbase::Rand, kResultsFile);
}

int32_t clsKorvan::UserMove(const clsString& move) {
  WriteLine({"# received move ", move});
  // The move must land on the game position, never on a board a search is
  // using. A legal move makes the search's move void; a refused one leaves
  // the position as it was, and the engine plays what it found, as after
  // "?".
  const MoveName pending = StopKeepingMove();
  // The position before the move is kept first, so that "undo" finds it:
  // a move it could not be kept for is refused, as an illegal one is.
  const bool kept = KeepPosition();
  if (!kept || !engine_.PlayMoveText(move)) {
    if (kept) history_.RemoveAt(history_.GetCount() - 1);
    WriteLine({kept ? "Illegal move: " : "Error (out of memory): usermove ", move});
    if (!pending.IsEmpty()) PlayEngineMove(pending, dovrbase::Clock());
    return kRefused;
  }
  if (state_ == kForce) {
    WriteLine("# I'm not thinking");
  } else {
    StartThinking();
  }
  return kDone;
}

void clsKorvan::PlayEngineMove(const MoveName& move, int64_t now) {
  PostThinking(false);
  const bool kept = KeepPosition();
  if (!engine_.PlayMoveText(move)) {
    if (kept) history_.RemoveAt(history_.GetCount() - 1);
    // Never announce a move the position does not allow.
    WriteLine({"# the engine's move ", move, " cannot be played"});
    return;
  }
  // The engine's move is played all the same: without the position before
  // it, the moves before it can no longer be taken back either.
  if (!kept) {
    history_.Clear(true);
    historyLost_ = true;
  }
  ownClock_ = ownClock_ - (now - searchStart_) + increment_;
  WriteLine({"move ", move});
  if (engine_.debugLevel > 0) engine_.DumpPosition();
}

// The stops below are forced: at debug level 2 and above a plain Stop would
// wait for the search to end by itself, which may take until depth 64, and
// the loop would read no command meanwhile.
void clsKorvan::StopSearch() {
  awaitingMove_ = false;
  engine_.Stop(true);
}

void clsKorvan::RequestMove() {
  if (engine_.debugLevel >= 2) {
    engine_.RequestStop();
  } else {
    engine_.Stop();
  }
}

bool clsKorvan::MovePending() const { return awaitingMove_ || engine_.IsRunning(); }

MoveName clsKorvan::StopKeepingMove() {
  if (!awaitingMove_) return MoveName();
  engine_.Stop(true);
  awaitingMove_ = false;
  const MoveName move = engine_.TakeBestMove();
  return !move.IsEmpty() ? move : FirstLegalMove();
}

void clsKorvan::PlayPendingMove() {
  const MoveName pending = StopKeepingMove();
  if (!pending.IsEmpty()) PlayEngineMove(pending, dovrbase::Clock());
}

MoveName clsKorvan::FirstLegalMove() {
  engine_.ResetSearch();
  MoveName text;
  if (!engine_.GenerateMoves()) {
    const Node& root = engine_.CurrentNode();
    const MoveRecord* first = nullptr;
    for (MoveRecord* move = root.pBegin; move < root.pEnd; ++move) {
      if (first != nullptr && move->score <= first->score) continue;
      if (engine_.LeavesKingSafe(move)) first = move;
    }
    text = engine_.MoveText(first);
  }
  engine_.ResetSearch();
  return text;
}

bool clsKorvan::StartThinking() {
  engine_.Stop();
  // Time control reached: the clock gets the base again and the moves of
  // the next control are counted from 0.
  if (engine_.fullMoveCounter >= 1 && mps_ == engine_.fullMoveCounter) {
    ownClock_ += base_;
    engine_.fullMoveCounter = 0;
  }
  const int64_t moves = engine_.fullMoveCounter;
  cachedFen_ = engine_.GetFEN();
  const int64_t now = dovrbase::Clock();
  searchStart_ = now;
  lastPostTime_ = now;
  timeExpired_ = false;
  // Past the control (moves entered in force mode) one move is left; the
  // budget is at least 1 ms, so that every search has a deadline.
  int64_t movesLeft = mps_ != 0 ? mps_ - moves + 2 : kMovesLeftWithoutControl;
  if (movesLeft < 1) movesLeft = 1;
  int64_t budget = ownClock_ / movesLeft - kMoveReserveMs;
  if (budget < 1) budget = 1;
  deadline_ = now + budget;
  char line[128];
  std::snprintf(line, sizeof line, "# moves %lld/%lld - time %lld/%lld ms", static_cast<long long>(moves),
                static_cast<long long>(mps_), static_cast<long long>(deadline_ - searchStart_),
                static_cast<long long>(ownClock_));
  WriteLine(line);
  // "sd", "eval" or "perft" may have left a depth too shallow for a move.
  if (engine_.maxDepth < kFirstIteration) engine_.maxDepth = kFirstIteration;
  // Set whatever Start says: a search that ends at once (a forced mate) may
  // be over before Start can see it running, and a search that could not
  // start leaves the first legal move to play.
  awaitingMove_ = true;
  return engine_.Start();
}

void clsKorvan::PostThinking(bool onlyIfChanged) {
  if (post_ == 0) return;
  const int64_t now = dovrbase::Clock();
  // The head is the PV text's first word (the depth) and its last (the
  // best move), all made in buffers: a line is whole or not written.
  const SearchLine pv = engine_.GetPvText();
  const char* text = pv.c_str();
  const int32_t length = pv.GetLength();
  int32_t depthEnd = 0;
  while (depthEnd < length && text[depthEnd] != ' ') ++depthEnd;
  int32_t bestStart = length;
  while (bestStart > 0 && text[bestStart - 1] != ' ') --bestStart;
  char head[sizeof lastThinkingLine_];
  const int n = std::snprintf(head, sizeof head, "%.*s %.*s", static_cast<int>(depthEnd), text,
                              static_cast<int>(length - bestStart), text + bestStart);
  if (n < 0 || n >= static_cast<int>(sizeof head)) return;
  if (onlyIfChanged && dovrbase::clsString::CompareN(head, lastThinkingLine_, -1) == 0) return;
  std::memcpy(lastThinkingLine_, head, static_cast<size_t>(n) + 1);
  const SearchLine progress = engine_.ProgressText();
  if (progress.IsEmpty()) return;
  const dovrbase::NumberText seconds(static_cast<double>(deadline_ - now) / 1000.0, 2);
  WriteLine({head, " (", progress, " nodes ", seconds, "s left)"});
}

bool clsKorvan::SetBoard(dovrbase::TextPiece fen, bool* noMemory) {
  // The position to go back to, were fen refused; without it nothing is set.
  const clsString previous = PositionText();
  if (noMemory != nullptr) *noMemory = previous.GetLength() == 0;
  if (previous.GetLength() == 0) return false;
  engine_.SetFEN(fen);
  const Board& board = engine_.GetBoard();
  bool playable = PopCount(board.boKings & board.boWhite) == 1 &&
                  PopCount(board.boKings & board.boBlack) == 1 &&
                  (board.boPawns & (kRank1 | kRank8)) == 0;
  // The side to move must not be able to take the enemy king.
  if (playable) playable = !engine_.GenerateMoves();
  if (!playable) {
    RestorePosition(previous);
    return false;
  }
  engine_.ResetSearch();
  cachedFen_ = engine_.GetFEN();
  history_.Clear(true);
  historyLost_ = false;
  return true;
}

FenText clsKorvan::GetLastFen() const { return cachedFen_; }

void clsKorvan::SendPong() {
  for (int32_t k = 0; k < pingIds_.GetCount(); ++k) {
    WriteLine({"pong ", *pingIds_.ItemAt(k)});
  }
  pingIds_.Clear(true);
}

clsString clsKorvan::PositionText() const {
  // Made in a buffer and checked whole: a position cut short for want of
  // memory would be restored as another one.
  const FenText fen = engine_.GetFEN();
  const uint64_t ep = engine_.GetBoard().boEnPassant;
  // GetFEN ends with the blank after the side letter when no side may castle.
  const bool noRights = fen.GetLength() > 0 && fen.c_str()[fen.GetLength() - 1] == ' ';
  char text[160];
  const int n = std::snprintf(text, sizeof text, "%s%s %s 0 %lld", fen.c_str(),
                              noRights ? "-" : "", ep != 0 ? SquareName(ep).c_str() : "-",
                              static_cast<long long>(engine_.fullMoveCounter) + 1);
  const clsString position(text);
  return n > 0 && position.GetLength() == n ? position : clsString();
}

bool clsKorvan::KeepPosition() {
  const clsString position = PositionText();
  const int32_t index = position.GetLength() > 0 ? history_.AddCopies(position, 1) : -1;
  if (index < 0) return false;
  if (history_.ItemAt(index)->GetLength() == position.GetLength()) return true;
  history_.RemoveAt(index);
  return false;
}

void clsKorvan::RestorePosition(const clsString& text) {
  engine_.SetFEN(text);
  // The move number is the last word, read in place.
  int32_t last = text.GetLength();
  while (last > 0 && *text.CharAt(last - 1) != ' ') --last;
  engine_.fullMoveCounter = ToNumber(text.CharAt(0) + last, text.CharAt(0) + text.GetLength()) - 1;
  cachedFen_ = engine_.GetFEN();
}

void clsKorvan::TakeBack(int32_t count) {
  // The position is restored from its entry, not from a copy that could
  // fail; the entries after it go.
  const int32_t index = history_.GetCount() - count;
  RestorePosition(*history_.ItemAt(index));
  while (history_.GetCount() > index) history_.RemoveAt(history_.GetCount() - 1);
}

}  // namespace clChess
