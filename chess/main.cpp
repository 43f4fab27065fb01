// Korvan: a chess engine for xboard-protocol GUIs. The protocol driver runs
// on a thread of its own; main only starts it and waits for it to end.
//
// A start that cannot be made whole (memory for the driver or its
// arguments, the driver's thread, the standard-input reader's thread) ends
// the program at once with one line on standard error and status 1: never
// a wait for input that no thread reads, never an abort.

#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>

#include "chess/korvan.h"
#include "dovrbase/meter.h"
#include "dovrbase/platform.h"
#include "dovrbase/string.h"
#include "dovrbase/string_list.h"

namespace {

// Writes "Korvan cannot start: <why>" on standard error, made without the
// heap, which may be what is missing; returns the exit status.
int CannotStart(const char* why) {
  char line[160];
  const int n = std::snprintf(line, sizeof line, "Korvan cannot start: %s\n", why);
  if (n > 0) {
    const size_t length = std::min(static_cast<size_t>(n), sizeof line - 1);
    if (::write(STDERR_FILENO, line, length) < 0) return 1;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit (ulimit -f) would end the program by
  // SIGXFSZ; ignored, it fails with EFBIG as a write to a full disk does,
  // and every writer handles that: the command log drops its line, a save
  // says it failed and leaves every file as it was.
  std::signal(SIGXFSZ, SIG_IGN);
  // The C library loads the unwinder that ends a cancelled thread (the
  // reader's, the search's) the first time it needs it, and aborts the
  // program when that load fails for want of memory. A backtrace loads it
  // now, while failing is still a clean start failure.
  void* frame = nullptr;
  if (backtrace(&frame, 1) < 1) return CannotStart("the unwinder could not be loaded");
  // The arguments are kept by the driver and have no effect.
  dovrbase::clsStrings arguments;
  for (int i = 1; i < argc; ++i) {
    dovrbase::clsString* argument = dovrbase::NewObject<dovrbase::clsString>(argv[i]);
    if (argument == nullptr || arguments.AddObject(argument) < 0) {
      delete argument;
      return CannotStart("out of memory");
    }
  }
  dovrbase::SeedRand(static_cast<uint32_t>(std::time(nullptr)));
  // On the heap: the driver is large (the engine's buffers are inline) and
  // the stack limit is the user's to choose.
  const std::unique_ptr<clChess::clsKorvan> korvan(dovrbase::NewObject<clChess::clsKorvan>(arguments));
  if (korvan == nullptr) return CannotStart("out of memory");
  if (!korvan->Start()) return CannotStart("no thread for the protocol driver");
  korvan->Join();
  const char* failure = korvan->StartFailure();
  if (failure != nullptr) return CannotStart(failure);
  return 0;
}
