// libFuzzer target: arbitrary text as a FEN, then perft 2 and a search to
// depth 2 of whatever position it gave.

#include <cstddef>
#include <cstdint>
#include <limits>

#include "chess/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One engine for the whole run: it is large and SetFEN clears it anyway.
  static clChess::clsEngine* engine = new clChess::clsEngine();
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
  dovrbase::clsString fen;
  fen.Set(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
  engine->SetFEN(fen);
  engine->ResetSearch();
  engine->PerftCount(1);
  engine->maxDepth = 2;
  engine->IterativeDeepening();
  engine->GetFEN();
  engine->BoardText();
  return 0;
}
