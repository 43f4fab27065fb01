// clsTSafeOutput is the one output channel of the process (gOutput): every
// line of the protocol, the thinking output and the comment lines go through
// it to standard output.  In immediate mode a Write goes straight out (the
// stream is flushed after each one); in buffered mode the text is
// collected as lines until Flush, which writes the non-empty ones (a text
// there is no memory to collect goes out at once, after the lines
// collected before it, so that none is lost or garbled).  The
// channel starts immediate; whatever is still collected when the process
// ends normally is written by the destructor.
//
// Threads: any thread may call Write, Flush and SetImmediate.  Each call
// holds gOutputMutex for its whole work, so the text and line end of one
// Write are never interleaved with another thread's.  None of them is a
// cancellation point: a cancelled writer never leaves a write half done or
// the channel locked.

#ifndef DOVRBASE_OUTPUT_H_
#define DOVRBASE_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "dovrbase/mutex.h"
#include "dovrbase/pcollection.h"
#include "dovrbase/string.h"

namespace dovrbase {

class clsTSafeOutput {
 public:
  // An immediate channel with an empty buffer.
  clsTSafeOutput();
  // Flushes, then releases the buffer.
  virtual ~clsTSafeOutput();

  clsTSafeOutput(const clsTSafeOutput&) = delete;
  clsTSafeOutput& operator=(const clsTSafeOutput&) = delete;

  // Writes text, followed by a line feed when newline is set (a line end is
  // a single line feed).  Returns the channel, so that writes chain.
  clsTSafeOutput& Write(const clsString& text, bool newline);
  // Writes the pieces one after the other as one text. In immediate mode
  // no text is made of them, so that a line goes out whole even when the
  // process has no memory left to make it.
  clsTSafeOutput& Write(std::initializer_list<TextPiece> pieces, bool newline);
  // Writes the collected lines, each non-empty one with a line feed, and
  // empties the buffer.
  void Flush();
  // Switches modes; switching to immediate writes the collected lines at
  // once, before any later text.
  void SetImmediate(bool immediate);

 private:
  // Writes count pieces as one text, as Write does.
  clsTSafeOutput& WritePieces(const TextPiece* pieces, size_t count, bool newline);
  // Adds the pieces to the collected lines, whole; false, the lines as
  // they were, when there is no memory for them. gOutputMutex held.
  bool Collect(const TextPiece* pieces, size_t count, bool newline);
  // Writes the collected lines and empties the buffer, the last one with
  // its line end only when endLast is set; gOutputMutex held.
  void WriteCollected(bool endLast);

  // The last line is the one still being written. Made empty, with no
  // memory: the channel is made before main, where a failed allocation
  // could not be told.
  clsC<clsString> buffer_;
  uint8_t immediate_;   // 1 immediate, 0 buffered; guarded by gOutputMutex
};

// The output channel of the process, and its lock.
extern clsThreadMutex gOutputMutex;
extern clsTSafeOutput gOutput;

// Writes one whole line of pieces through gOutput, or a single text (a
// literal, a string, a number), without making a text of them: the
// protocol's answers ("pong 7", "move e2e4") go out whole however little
// memory is left.
inline void WriteLine(std::initializer_list<TextPiece> pieces) { gOutput.Write(pieces, true); }
inline void WriteLine(TextPiece line) { gOutput.Write({line}, true); }

}  // namespace dovrbase

#endif  // DOVRBASE_OUTPUT_H_
