// clsEngine: the searcher. It holds the game position, a stack of search
// nodes and one buffer of move records, and chooses a move by iterative
// deepening (two plies at a time) with a negamax alpha-beta search over
// copy-made positions. Scores are signed 32-bit with a pawn = 0x100000;
// mate scores are odd and every other score is even.
//
// Threads: the object is a clsThread whose body (Run) is one search of the
// game position. While that search runs, the position, the node stack, the
// buffer, the counters, the engine values, the debug level and the maximum
// depth belong to the search thread; the controlling thread may then only
// call Stop, RequestStop, TakeBestMove, HasBestMove, GetPvText, ProgressText, NodeCount,
// IsRunning and Cancel. The best move and the texts are handed over under the engine
// lock; the stop flag and the node counter are atomics. SetFEN stops a
// running search before it touches the position. Everything else runs on
// the controlling thread while no search runs (or synchronously, as the
// diagnostic commands do).
//
// The object is large (the buffer and the stack are held inline) and holds
// no heap memory but its texts.

#ifndef CHESS_ENGINE_H_
#define CHESS_ENGINE_H_

#include <atomic>
#include <cstdint>

#include "chess/board.h"
#include "dovrbase/mutex.h"
#include "dovrbase/string.h"
#include "dovrbase/thread.h"

namespace clChess {

// Score constants (a pawn is 0x100000).
inline constexpr int32_t kPawnValue = 0x100000;
inline constexpr int32_t kMinusInfinity = static_cast<int32_t>(0x80001000u);
inline constexpr int32_t kAborted = static_cast<int32_t>(0x80010000u);
inline constexpr int32_t kIllegal = 0x7fff0000;
inline constexpr int32_t kMateBase = 0x6400001;

// The score of a side checkmated at the given ply (odd, as every mate
// score is).
constexpr int32_t MatedIn(int32_t ply) { return -((kMateBase - ply) | 1); }
// Mate scores are odd; every other score is even.
constexpr bool IsMateScore(int32_t score) { return (score & 1) != 0; }

// What capturing a piece of each kind adds to the material (a king counts
// as a mate, an odd score).
inline constexpr int32_t kKnightValue = 0x300000;
inline constexpr int32_t kBishopValue = 0x300000;
inline constexpr int32_t kRookValue = 0x500000;
inline constexpr int32_t kQueenValue = 0xa00000;
inline constexpr int32_t kKingValue = kMateBase;

// The 14 engine values by the term each weighs; value n is
// engineValues[n - 1] (clsEngine::Value). Values 2 and 10 weigh nothing.
enum EngineValue : int {
  kCentrePawns = 1,
  kUnweighedValue2 = 2,
  kSafeMobility = 3,
  kKingPlacement = 4,  // also what a castling move adds to the material
  kKingZone = 5,
  kPawnShield = 6,
  kPawnIslands = 7,
  kQueenAtHome = 8,
  kMinorsOnEdgeRanks = 9,
  kUnweighedValue10 = 10,
  kStackedPawns = 11,
  kFarHalf = 12,
  kRooksOnSeventh = 13,
  kPawnsOnSeventh = 14,
};

// Castling moves open to a node's side (Node::castling).
inline constexpr uint8_t kCastleShort = 1;
inline constexpr uint8_t kCastleLong = 2;

// One move: made by toggling `from | to` in the moving piece's set.
// The three set pointers point into the engine's `board`.
struct MoveRecord {
  uint64_t from;
  uint64_t to;
  uint64_t* captured;   // piece-kind set of the captured piece, or null
  uint64_t* moving;     // piece-kind set of the moving piece
  uint64_t* promotion;  // piece-kind set a pawn turns into, or null
  int32_t value;        // added to the running material when made
  int32_t score;        // ordering key of a new record, later its search score
  int32_t depth;        // depth at which it was last searched, -1 when new
};

// One ply of the search. Node 2 is the root; the parent of node k is k - 1.
// A node's list begins where its parent's list ends, so the buffer is a
// stack of lists.
struct Node {
  MoveRecord* pMove;   // record being searched from this node
  MoveRecord* pBegin;  // this node's list
  MoveRecord* pEnd;
  uint64_t* pMyPieces;     // boWhite or boBlack of the side to move here
  uint64_t* pOtherPieces;  // the opponent's set
  uint64_t boAttacks;      // targets of every move generated here
  uint64_t boEnPassant;    // set by a double push made from here,
  uint64_t boEnPassantPawn;  // read by the child's generation
  uint8_t side;            // 1 when White is to move here
  int32_t best;            // best score so far; the children's alpha
  int32_t ply;             // node k has ply k - 1
  // Ordering state of a list taken with NextMove(0): how many records with
  // a positive key are still untaken, where the scan for the next record
  // with key 0 resumes, and which piece kind's non-captures are still to
  // be generated (0 when the list is complete).
  int32_t captures;
  MoveRecord* pNextQuiet;
  uint8_t stage;
  uint8_t castling;  // castling moves open to the side (bit 0 short, 1 long)
  Board saved;  // the board as it was when this node's moves were generated
};

// Texts the engine makes without memory, so that the engine on move can
// always name its move and the position it leaves. A move in coordinates,
// promotion letter included:
using MoveName = dovrbase::FixedText<8>;
// "depth score 0 nodes move" and "move-nodes":
using SearchLine = dovrbase::FixedText<80>;
// GetFEN's short FEN (64 squares, 7 slashes, " w " and four letters):
using FenText = dovrbase::FixedText<96>;
// BoardText's picture:
using BoardPicture = dovrbase::FixedText<256>;

class clsEngine : public dovrbase::clsThread {
 public:
  static constexpr int32_t kMaxDepth = 64;
  static constexpr int kEngineValueCount = 14;
  // Nodes 0 and 1 lie above the root; an iteration at depth kMaxDepth uses
  // nodes up to root + kMaxDepth + 1, and generating there writes the list
  // begin of the node below it.
  static constexpr int kNodeCount = kMaxDepth + 5;
  // Room for lists of 256 records at every node of a line (no position of
  // a game has more than 218 moves). Generation never writes past the end:
  // in a position with far more pieces than a game has, a line that would
  // need more has its deepest lists cut short.
  static constexpr int kMoveBufferSize = kNodeCount * 256;

  clsEngine();
  ~clsEngine() override;

  clsEngine(const clsEngine&) = delete;
  clsEngine& operator=(const clsEngine&) = delete;

  // ---- Thread body and control ----
  // Starts a search of the game position on the engine's thread. A stop
  // request left from an earlier search is dropped here, on the calling
  // thread, so that a Stop that follows at once is never lost.
  bool Start() override;
  // One search of the game position; true when its score is not 0.
  bool Run() override;
  // Asks a running search to end and waits for it; returns the result of
  // Join. At debug level 2 and above a search is traced move by move and
  // is let finish by itself, unless force is set.
  bool Stop(bool force = false);
  // The request half of Stop, without the wait: the search ends at its
  // next move (below debug level 2, or with force) or when it is done.
  void RequestStop(bool force = false);

  // ---- Hand-over between the search and the controlling thread ----
  // The best move's name, delivered once; empty when there is none.
  MoveName TakeBestMove();
  // Whether a best move waits to be taken.
  bool HasBestMove();
  void SetBestMove(MoveRecord* move);
  // Rewrites the PV text from the best move and returns a copy of it.
  SearchLine UpdatePv();
  // "depth score 0 nodes move" of the last best move found.
  SearchLine GetPvText();
  // Makes move the root move being searched (none: keeps the last) and
  // returns its name.
  MoveName SetCurrentMoveText(MoveRecord* move);
  // "move-nodes": the root move being searched and the node counter.
  SearchLine ProgressText();

  // ---- Position and FEN ----
  // Sets the game position from FEN text; every text gives some position.
  void SetFEN(dovrbase::TextPiece fen);
  // Short FEN: placement, side, castling letters (no en passant, no clocks).
  FenText GetFEN() const;
  // Multi-line picture of the position, headed by its level and FEN.
  BoardPicture BoardText() const;
  // Letter of the piece on the square ('-' for none), upper case for White.
  char PieceLetter(uint64_t square) const;
  // Side to move at the current node (the game's side outside a search).
  bool WhiteToMove() const { return pNode->side != 0; }

  // ---- Moves ----
  void ResetSearch();
  // Fills the current node's list; true when the side to move could
  // capture the enemy king (the position is illegal for it).
  bool GenerateMoves();
  void MakeMove(MoveRecord* move);
  void RestoreBoard() { board = pNode->saved; }
  // Whether the opponent of the current node's side attacks the set.
  bool IsAttacked(uint64_t set) const;
  // Whether the king of the current node's side is attacked: the side to
  // move is in check or, after MakeMove of one of its records and before
  // the board is restored, that move left the mover's king attacked.
  bool InCheck() const { return IsAttacked(*pNode->pMyPieces & board.boKings); }
  // Makes a record of the current node's list, tests that the mover's king
  // is not left attacked, and restores the board.
  bool LeavesKingSafe(MoveRecord* move) {
    MakeMove(move);
    const bool safe = !InCheck();
    RestoreBoard();
    return safe;
  }
  // Plays a record of the root's list on the game position; false (and
  // nothing changed) when it leaves the mover's king attacked.
  bool PlayMove(MoveRecord* move);
  bool PlayCoordinates(uint64_t from, uint64_t to, char letter);
  // Plays a move in coordinate text ("e2e4", "e7e8q", "e7e8=q").
  bool PlayMoveText(dovrbase::TextPiece text);
  // Coordinate text of a record; empty for none.
  MoveName MoveText(const MoveRecord* move) const;

  // ---- Search ----
  // Searches the game position; returns the best move's score (0 without
  // one) and leaves the move to TakeBestMove.
  int32_t IterativeDeepening();
  int32_t AlfaVal();
  // Searches the node below the current one after a move has been made on
  // the board, with the material seen from that side; returns its score
  // from the current side's point of view.
  int32_t SearchChild();
  MoveRecord* NextMove(int32_t depth);
  void TraceMove(const MoveRecord* move);
  void PrintMoves();
  // Positional score of the current node for its side to move.
  int32_t Evaluate() const;

  // ---- Diagnostics ----
  // Counts the legal move sequences of length depth (perft); with divide,
  // one line per root move. Always 0.
  int32_t Perft(int32_t depth, bool divide);
  int64_t PerftCount(int32_t depth);
  void DumpPosition();

  // ---- Read access ----
  const Board& GetBoard() const { return board; }
  const Node& CurrentNode() const { return *pNode; }
  uint64_t NodeCount() const { return nodeCount.load(std::memory_order_relaxed); }

  // ---- Settings and counters the driver and the players use ----
  // The 14 weights of the evaluation (value 1 is engineValues[0]).
  int32_t engineValues[kEngineValueCount];
  int32_t Value(EngineValue v) const { return engineValues[v - 1]; }
  int32_t maxDepth;
  int32_t debugLevel;
  int32_t fullMoveCounter;  // one more after each move of Black
  int32_t plyCounter;       // one more after each move

 private:
  // PerftCount's result for a line in which the side to move could capture
  // the enemy king. No count is negative, so it is never taken for one.
  static constexpr int64_t kIllegalLine = -1;

  // Generators; Mode picks all records or all but the captures.
  template <int Mode> void GenPawnMoves();
  template <int Mode> void GenKnightMoves();
  template <int Mode, int... D> void GenSliderMoves(uint64_t pieces);
  template <int Mode> void GenDiagonalMoves(uint64_t pieces);
  template <int Mode> void GenStraightMoves(uint64_t pieces);
  template <int Mode> void GenKingMoves();
  template <int Mode, int D> void GenRay(int bit, uint64_t occupied, uint64_t other);
  template <int Mode> void GenPieceMoves();
  void GenCastling();
  // Castling moves open to the side to move (the attack tests included).
  uint8_t CastlingOptions() const;
  // The union of the targets of every record of a full generation.
  uint64_t TargetSet() const;
  // Appends the captures and returns that union.
  uint64_t GenCapturesAndTargets();
  // GenerateMoves for a node inside the tree: the captures now, the rest
  // stage by stage from NextMove (GenerateNextStage, false when complete).
  // Positions with more than one king a side, or a buffer short of room,
  // get the whole list at once.
  bool GenerateCaptures();
  void StartList();
  bool GenerateNextStage();
  MoveRecord* AddMove(uint64_t from, uint64_t to);
  MoveRecord* AddCapture(uint64_t from, uint64_t to);
  MoveRecord* AddQuiet(uint64_t from, uint64_t to);
  void AddPromotions(uint64_t from, uint64_t to);
  void AddPawnCaptures(uint64_t from, uint64_t to, uint64_t lastRank);
  MoveRecord* AppendRecord();
  MoveRecord* BestRootRecord() const;
  int64_t PerftLeaves();

  MoveRecord* bestMove;
  MoveName bestMoveText;
  MoveName currentMoveText;
  SearchLine pvText;
  Board board;
  Node* pNode;     // current node
  Node* pRoot;     // always &nodes[2]
  Node* pHorizon;  // the node that takes a single move
  uint64_t* pMoving;  // piece-kind set of the pieces being generated
  std::atomic<uint64_t> nodeCount;
  uint64_t executeCount;
  int32_t pieceCount;  // non-pawn pieces of both sides at the root
  uint8_t divideFlag;
  std::atomic<uint8_t> stopFlag;
  // At most one king a side in the searched position: every square then
  // holds at most one piece, as staged lists and counted leaves require.
  bool regularKings;
  bool onSearchThread;  // Run is searching: the stop flag belongs to Start
  dovrbase::clsThreadMutex engineLock;
  Node nodes[kNodeCount];
  MoveRecord moves[kMoveBufferSize];
};

}  // namespace clChess

#endif  // CHESS_ENGINE_H_
