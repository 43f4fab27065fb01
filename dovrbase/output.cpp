#include "dovrbase/output.h"

#include <pthread.h>

#include <cstdio>

namespace dovrbase {

namespace {

// Holds gOutputMutex with the calling thread's cancellation held off: the
// stdio calls made under the lock are cancellation points, and a writer
// cancelled in one of them would leave its line half written, or collected
// lines written but still in the buffer.
class OutputLock {
 public:
  OutputLock() {
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState_);
    locked_ = gOutputMutex.Lock();
  }
  ~OutputLock() {
    if (locked_) gOutputMutex.Unlock();
    pthread_setcancelstate(cancelState_, nullptr);
  }

  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;

  bool locked() const { return locked_; }

 private:
  int cancelState_;
  bool locked_;
};

void WriteText(const TextPiece& text) {
  if (text.length > 0) std::fwrite(text.text, 1, static_cast<size_t>(text.length), stdout);
}

}  // namespace

clsTSafeOutput::clsTSafeOutput() : buffer_(true), immediate_(1) {}

clsTSafeOutput::~clsTSafeOutput() {
  OutputLock lock;
  if (lock.locked()) WriteCollected(true);
}

clsTSafeOutput& clsTSafeOutput::Write(const clsString& text, bool newline) {
  const TextPiece piece(text);
  return WritePieces(&piece, 1, newline);
}

clsTSafeOutput& clsTSafeOutput::Write(std::initializer_list<TextPiece> pieces, bool newline) {
  return WritePieces(pieces.begin(), pieces.size(), newline);
}

clsTSafeOutput& clsTSafeOutput::WritePieces(const TextPiece* pieces, size_t count, bool newline) {
  OutputLock lock;
  if (!lock.locked()) return *this;
  if (immediate_ == 0 && Collect(pieces, count, newline)) return *this;
  // Immediate, or no memory to collect the pieces: the lines collected so
  // far go first, the line still open among them without its end, so
  // that the text comes out as it would have been collected.
  WriteCollected(false);
  for (size_t i = 0; i < count; ++i) WriteText(pieces[i]);
  if (newline) std::fputc('\n', stdout);
  std::fflush(stdout);
  return *this;
}

bool clsTSafeOutput::Collect(const TextPiece* pieces, size_t count, bool newline) {
  if (buffer_.GetCount() == 0 && buffer_.AddCopies(clsString(), 1) < 0) return false;
  clsString* last = buffer_.ItemAt(buffer_.GetCount() - 1);
  if (last == nullptr) return false;
  const int32_t before = last->GetLength();
  bool whole = true;
  for (size_t i = 0; i < count && whole; ++i) {
    whole = pieces[i].length <= 0 || last->Append(pieces[i].text, pieces[i].length) >= 0;
  }
  // The next line's entry is made now: without it the next text would be
  // glued to this line.
  if (whole && newline) whole = buffer_.AddCopies(clsString(), 1) >= 0;
  if (!whole) last->SetLength(' ', before);
  return whole;
}

void clsTSafeOutput::Flush() {
  OutputLock lock;
  if (lock.locked()) WriteCollected(true);
}

void clsTSafeOutput::SetImmediate(bool immediate) {
  {
    OutputLock lock;
    if (!lock.locked()) return;
    immediate_ = immediate ? 1 : 0;
  }
  if (immediate) Flush();
}

void clsTSafeOutput::WriteCollected(bool endLast) {
  const int32_t count = buffer_.GetCount();
  if (count == 0) return;
  for (int32_t i = 0; i < count; ++i) {
    const clsString* line = buffer_.ItemAt(i);
    if (line == nullptr || line->GetLength() == 0) continue;
    WriteText(*line);
    if (endLast || i + 1 < count) std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  std::fflush(stdout);
  buffer_.DeleteAll();
}

}  // namespace dovrbase
