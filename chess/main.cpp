// Korvan: a chess engine for xboard-protocol GUIs. The protocol driver runs
// on a thread of its own; main only starts it and waits for it to end.

#include <cstdint>
#include <ctime>
#include <memory>

#include "chess/korvan.h"
#include "dovrbase/platform.h"
#include "dovrbase/string.h"
#include "dovrbase/string_list.h"

int main(int argc, char** argv) {
  // The arguments are kept by the driver and have no effect.
  dovrbase::clsStrings arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.AddObject(new dovrbase::clsString(argv[i]));
  }
  dovrbase::SeedRand(static_cast<uint32_t>(std::time(nullptr)));
  // On the heap: the driver is large (the engine's buffers are inline) and
  // the stack limit is the user's to choose.
  auto korvan = std::make_unique<clChess::clsKorvan>(arguments);
  korvan->Start();
  korvan->Join();
  korvan.reset();
  return 0;
}
