// clsKorvan is the xboard protocol driver: it owns the game (the embedded
// engine's position, the clocks, the undo history and the protocol state)
// and runs the command loop on a thread of its own. Each pass of the loop
// watches the running search (deadline, thinking output), plays the engine's
// move once a search has ended, answers the pending pings, waits for input
// (at most 10 ms, 1 ms while a search runs) and carries out every command
// line the standard-input reader has queued. No pass waits for a running
// search to end by itself. All output goes through gOutput.
//
// Threads: the object is touched only by its own thread (Run and everything
// it calls) once started; the constructor and destructor run on the thread
// that owns the object, before Start and after the thread has been joined.
// The engine is shared with its search thread while a search runs (see
// clsEngine); every command that changes the position or searches stops the
// search first.
//
// The object is large (the engine's buffers are inline).

#ifndef CHESS_KORVAN_H_
#define CHESS_KORVAN_H_

#include <atomic>
#include <cstdint>
#include <span>

#include "chess/engine.h"
#include "dovrbase/pcollection.h"
#include "dovrbase/platform.h"
#include "dovrbase/string.h"
#include "dovrbase/string_list.h"
#include "dovrbase/thread.h"

namespace clChess {

class clsKorvan : public dovrbase::clsThread {
 public:
  // Codes of ExecuteCommand; only kQuit means something to the loop.
  static constexpr int32_t kDone = 0;
  static constexpr int32_t kRefused = 1;
  static constexpr int32_t kIgnored = 2;
  static constexpr int32_t kMaintenance = 3;
  static constexpr int32_t kQuit = 4;
  // "go": the search thread was started (kDone when it could not be).
  static constexpr int32_t kThinking = 1;

  explicit clsKorvan(const dovrbase::clsStrings& arguments);
  ~clsKorvan() override;

  // The command loop; true once "quit" (or the end of the input) ended it.
  // False at once when the loop cannot start: the first command could not
  // be queued or the standard-input reader's thread could not be created
  // (StartFailure then says which), since a loop without a reader would
  // wait for ever for input that nothing reads.
  bool Run() override;
  // What the last Run could not start, as a short text; null when it
  // started. Read once the driver's thread has ended.
  const char* StartFailure() const { return startFailure_.load(); }

  // Carries out one command line split into its first word and the rest.
  int32_t ExecuteCommand(const dovrbase::clsString& command,
                         const dovrbase::clsString& rest);

  // Computes the time budget, announces it and starts a search; returns
  // whether the search thread was created (its search may have ended
  // already).
  bool StartThinking();
  // Writes a thinking line when posting is on; with onlyIfChanged only when
  // the depth or the best move differs from the last line written.
  void PostThinking(bool onlyIfChanged);

  // Sets the position from FEN text and starts a new undo history. A
  // position in which a side has not exactly one king, in which a pawn
  // stands on the first or the last rank, or in which the side not to move
  // is in check, is refused: the previous position stays and the result is
  // false. So is any position when the process has no memory to keep the
  // previous one, which *noMemory then tells (when given).
  bool SetBoard(dovrbase::TextPiece fen, bool* noMemory = nullptr);
  // The engine's FEN text cached by the last SetBoard or StartThinking.
  FenText GetLastFen() const;
  // Answers the pending pings, oldest first.
  void SendPong();

  // The formula console over a new archive of the data library: saves the
  // archive as "test.dvx", prints the bitboard formulas' results, then
  // computes every typed line until "exit" (or the end of the input) and
  // prints its result and error text. Writes to standard output directly;
  // the loop takes no command meanwhile. Returns 0.
  int32_t FormulaConsole();

  // One game between two engines (PlayGame of match.h).
  static int32_t PlayGame(clsEngine& a, clsEngine& b, int32_t msPerMove, int32_t maxPlies);
  // The learning tournament (RunTournament of match.h) with the platform's
  // random generator and the results file "engine_values2.txt".
  static int32_t Learn(int32_t players, int32_t msPerMove, int32_t maxPlies);

 private:
  // Who moves for the engine (the state field).
  static constexpr int32_t kForce = 0;
  static constexpr int32_t kPlaysWhite = 2;
  static constexpr int32_t kPlaysBlack = 3;

  // One named command: its word and its handler, which takes the rest of
  // the line and returns ExecuteCommand's code.
  struct Command {
    const char* name;
    int32_t (clsKorvan::*run)(const dovrbase::clsString& rest);
  };
  static std::span<const Command> Commands();

  // The handlers of the command table.
  int32_t Xboard(const dovrbase::clsString& rest);
  int32_t MoveNow(const dovrbase::clsString& rest);
  int32_t Protover(const dovrbase::clsString& rest);
  int32_t Ping(const dovrbase::clsString& rest);
  int32_t NewGame(const dovrbase::clsString& rest);
  int32_t Quit(const dovrbase::clsString& rest);
  int32_t Force(const dovrbase::clsString& rest);
  int32_t Go(const dovrbase::clsString& rest);
  int32_t White(const dovrbase::clsString& rest);
  int32_t Black(const dovrbase::clsString& rest);
  int32_t Level(const dovrbase::clsString& rest);
  int32_t SetDepth(const dovrbase::clsString& rest);
  int32_t Time(const dovrbase::clsString& rest);
  int32_t Otim(const dovrbase::clsString& rest);
  int32_t Ignore(const dovrbase::clsString& rest);
  int32_t Result(const dovrbase::clsString& rest);
  int32_t Setboard(const dovrbase::clsString& rest);
  int32_t Ics(const dovrbase::clsString& rest);
  int32_t Book(const dovrbase::clsString& rest);
  int32_t Undo(const dovrbase::clsString& rest);
  int32_t Remove(const dovrbase::clsString& rest);
  int32_t Easy(const dovrbase::clsString& rest);
  int32_t Hard(const dovrbase::clsString& rest);
  int32_t Post(const dovrbase::clsString& rest);
  int32_t NoPost(const dovrbase::clsString& rest);
  // Writes a command's one-line reply.
  int32_t Reply(dovrbase::TextPiece line);
  // "easy", "hard", "post" and "nopost".
  int32_t SetFlag(uint8_t& flag, uint8_t value);
  int32_t Name(const dovrbase::clsString& rest);
  int32_t Rating(const dovrbase::clsString& rest);
  int32_t Computer(const dovrbase::clsString& rest);
  int32_t Accept(const dovrbase::clsString& rest);
  int32_t Eval(const dovrbase::clsString& rest);
  int32_t SetDebug(const dovrbase::clsString& rest);
  int32_t LearnCommand(const dovrbase::clsString& rest);
  int32_t PlayGameCommand(const dovrbase::clsString& rest);
  int32_t Console(const dovrbase::clsString& rest);
  int32_t Perft(const dovrbase::clsString& rest);
  int32_t Divide(const dovrbase::clsString& rest);
  // "perft" and "divide".
  int32_t Count(const dovrbase::clsString& rest, bool divide);

  int32_t UserMove(const dovrbase::clsString& move);
  // Plays the move the engine found, charges the clock and announces it.
  void PlayEngineMove(const MoveName& move, int64_t now);
  // Ends a running search at once, at every debug level; its move will not
  // be played.
  void StopSearch();
  // Asks the game search for its move ("?", the deadline) without waiting:
  // below debug level 2 the search ends at its next move, from 2 on it is
  // let finish by itself. The loop plays the move once it has ended.
  void RequestMove();
  // Whether the engine owes a move: a game search runs, or has ended and
  // its move is not played yet. A ping then waits for that move.
  bool MovePending() const;
  // Takes one command line: logs it, splits it and carries it out; returns
  // ExecuteCommand's code.
  int32_t TakeLine(const dovrbase::clsString& line);
  // Ends the search for a game move, if one runs, and returns the move to
  // play (empty otherwise); the caller plays it afterwards.
  MoveName StopKeepingMove();
  // Stops the search for a game move, if one runs, and plays its move.
  void PlayPendingMove();
  // The first legal move of the game position in the order the search
  // takes root moves (highest ordering key first, list order among equals):
  // what a search stopped before it scored any move plays. Empty when the
  // side to move has no legal move.
  MoveName FirstLegalMove();
  // The full FEN of the game position, with its en-passant square and the
  // engine's full-move counter (plus one) as move number; empty when the
  // process had no memory to make it whole.
  dovrbase::clsString PositionText() const;
  // Appends the game position to the history, whole; false, the history
  // as it was, when the process has no memory for it.
  bool KeepPosition();
  // Sets a position written by PositionText, counter included.
  void RestorePosition(const dovrbase::clsString& text);
  // Takes back `count` moves; the history holds at least that many.
  void TakeBack(int32_t count);

  dovrbase::clsStrings arguments_;  // the program's arguments; unused
  clsEngine engine_;
  int32_t state_;
  uint8_t hard_;
  uint8_t post_;
  int64_t defaultClock_;
  int64_t mps_;
  int64_t base_;
  int64_t increment_;
  int64_t ownClock_;
  int64_t opponentClock_;
  int64_t searchStart_;
  int64_t deadline_;
  int64_t lastPostTime_;
  // "# time has expired" was written for the running search.
  bool timeExpired_;
  // A search for a game move was started and its move is still to be
  // played; cleared by every command that stops it for good.
  bool awaitingMove_;
  // Set by Run when its start failed; read by the owner after the join.
  std::atomic<const char*> startFailure_;
  // The head ("depth move") of the last thinking line written.
  char lastThinkingLine_[96];
  FenText cachedFen_;
  // PositionText of the position before each move played since the last
  // SetBoard, oldest first.
  dovrbase::clsCStrings history_;
  // An engine's move was played whose position before it could not be
  // kept: the history was cleared, and "undo" is refused until SetBoard.
  bool historyLost_;
  // Ids of the pings that wait for the engine's move, oldest first.
  dovrbase::clsCStrings pingIds_;
  dovrbase::clsString ics_;
};

}  // namespace clChess

#endif  // CHESS_KORVAN_H_
