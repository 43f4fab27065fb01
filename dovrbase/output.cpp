#include "dovrbase/output.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>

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

TextPiece::TextPiece(const char* piece)
    : text(piece), length(piece == nullptr ? 0 : static_cast<int32_t>(std::strlen(piece))) {}
TextPiece::TextPiece(const clsString& piece) : text(piece.GetBuffer()), length(piece.GetLength()) {}

clsTSafeOutput::clsTSafeOutput() : immediate_(1) {}

clsTSafeOutput::~clsTSafeOutput() {
  OutputLock lock;
  if (lock.locked()) WriteCollected();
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
  if (immediate_ != 0) {
    for (size_t i = 0; i < count; ++i) WriteText(pieces[i]);
    if (newline) {
      std::fputc('\n', stdout);
      std::fflush(stdout);
    }
    return *this;
  }
  if (buffer_.GetCount() == 0) buffer_.AddCopies(clsString(), 1);
  clsString* last = buffer_.ItemAt(buffer_.GetCount() - 1);
  for (size_t i = 0; i < count && last != nullptr; ++i) last->Append(pieces[i].text, pieces[i].length);
  if (newline) buffer_.AddCopies(clsString(), 1);
  return *this;
}

void clsTSafeOutput::Flush() {
  OutputLock lock;
  if (lock.locked()) WriteCollected();
}

void clsTSafeOutput::SetImmediate(bool immediate) {
  {
    OutputLock lock;
    if (!lock.locked()) return;
    immediate_ = immediate ? 1 : 0;
  }
  if (immediate) Flush();
}

void clsTSafeOutput::WriteCollected() {
  const int32_t count = buffer_.GetCount();
  if (count == 0) return;
  for (int32_t i = 0; i < count; ++i) {
    const clsString* line = buffer_.ItemAt(i);
    if (line == nullptr || line->GetLength() == 0) continue;
    WriteText(*line);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  std::fflush(stdout);
  buffer_.DeleteAll();
}

}  // namespace dovrbase
