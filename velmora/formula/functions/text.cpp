// Text functions: building, quoting, cutting, case, tokens, searching,
// choosing, conversions and FTEXT, which reads a whole file as text. They
// read their arguments as texts (ToString) and return texts (kind 0); the
// searches and comparisons ignore case, as the string operations do.
//
// Every function that makes a text longer than its arguments checks the
// length it would build first: a result beyond kMaxTextLength becomes an
// error value before anything is allocated. The searches charge the bytes
// they examine, the loops over matches, tokens and arguments a trip each
// (trips.h), and a function the meter stopped fails with its error.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dovrbase/platform.h"
#include "velmora/formula/functions/functions.h"

namespace velmora {

namespace {

// The first character of the value's text, or NUL for an empty text.
char OneChar(const clsFormulaValue& value) {
  const clsString text = value.ToString();
  return text.GetLength() > 0 ? text.GetBuffer()[0] : '\0';
}

bool Fits(int64_t length) { return length <= kMaxTextLength; }

// The result of a function whose text would pass kMaxTextLength.
int TooLong(clsCall& call) {
  call.Result().SetError(call.position);
  return 0;
}

int SetResult(clsCall& call, const clsString& text) {
  call.Result().SetString(text);
  return 0;
}

// The searches of FINSTR, FSUBST and FONLYONE ignore case as the string
// operations do (A to Z folded), but run on folded copies with memmem, in
// time linear in the text: comparing position by position takes the
// product of the two lengths, which for texts of some megabytes is hours.

// The first occurrence of what (folded, not empty) in text (folded) at or
// after from, or -1. memmem looks at windows that start at twice the
// length of what and double while nothing is found, so one search costs
// about the distance to its match: a text with a match every few
// characters is not read to its end once per match.
// A window the meter refuses to examine ends the search as if nothing
// were found; the meter is then spent.
int32_t NextMatch(const clsString& text, const clsString& what, int32_t from) {
  const int64_t length = text.GetLength();
  const int64_t whatLength = what.GetLength();
  if (from < 0 || text.GetBuffer() == nullptr || what.GetBuffer() == nullptr ||
      whatLength > length - from) {
    return -1;
  }
  // Matches often follow each other directly.
  if (!dovrbase::ChargeRead(whatLength)) return -1;
  if (std::memcmp(text.GetBuffer() + from, what.GetBuffer(), static_cast<size_t>(whatLength)) == 0) {
    return from;
  }
  int64_t at = from;
  int64_t window = 2 * whatLength + 64;
  for (;;) {
    const int64_t size = std::min(window, length - at);
    if (!dovrbase::ChargeRead(size)) return -1;
    const void* hit = ::memmem(text.GetBuffer() + at, static_cast<size_t>(size), what.GetBuffer(),
                               static_cast<size_t>(whatLength));
    if (hit != nullptr) {
      return static_cast<int32_t>(static_cast<const char*>(hit) - text.GetBuffer());
    }
    if (at + size >= length) return -1;
    at += size - whatLength + 1;  // the next window overlaps this one by all but a character
    window *= 2;
  }
}

// Every occurrence of what in text replaced by with, scanning left to
// right without overlaps, as clsString::Replace does. The matches are
// counted first, so the result is measured against the bound and built in
// one buffer of its exact size. False, nothing built, when it would pass
// kMaxTextLength or the meter stopped the search (the meter is then
// spent; the caller checks which).
bool ReplaceEvery(const clsString& text, const clsString& what, const clsString& with,
                  clsString& out) {
  const int32_t length = text.GetLength();
  const int32_t whatLength = what.GetLength();
  if (length == 0 || whatLength == 0) {
    out = text;
    return true;
  }
  const clsString folded = text.Lower();
  const clsString foldedWhat = what.Lower();
  int64_t matches = 0;
  for (int32_t at = NextMatch(folded, foldedWhat, 0); at >= 0;
       at = NextMatch(folded, foldedWhat, at + whatLength)) {
    if (!ChargeTrip(kCostMatch)) return false;
    ++matches;
  }
  if (dovrbase::MeterSpent()) return false;
  if (matches == 0) {
    out = text;
    return true;
  }
  const int64_t total = length + matches * (int64_t{with.GetLength()} - whatLength);
  if (!Fits(total)) return false;
  clsString result;
  result.Reserve(static_cast<int32_t>(total) + 1, false);
  const char* const p = text.GetBuffer();
  int32_t last = 0;
  for (int32_t at = NextMatch(folded, foldedWhat, 0); at >= 0;
       at = NextMatch(folded, foldedWhat, last)) {
    if (!ChargeTrip()) return false;
    result.Append(p + last, at - last);
    result.Append(with.GetBuffer(), with.GetLength());
    last = at + whatLength;
  }
  result.Append(p + last, length - last);
  if (dovrbase::MeterSpent()) return false;
  out = result;
  return true;
}

// The result of a replacement that ReplaceEvery refused: the meter's
// error, or an error value for a text too long.
int RefusedReplacement(clsCall& call) {
  if (dovrbase::MeterSpent()) return call.Refused();
  return TooLong(call);
}

}  // namespace

// FS (variant 0): the texts of all arguments in order; FSS: the items from
// a2 on with the separator a1 between them. An error argument adds
// nothing. The length is summed first and the text built in one buffer of
// that size.
int Join(clsCall& call) {
  const bool withSeparator = call.variant != 0;
  const int32_t first = withSeparator ? 1 : 0;
  const clsString separator = withSeparator ? call.Arg(0).ToString() : clsString();
  int64_t total = 0;
  for (int32_t i = first; i < call.argc; ++i) {
    if (!ChargeTrip()) return call.Refused();
    total += (i > first ? separator.GetLength() : 0) + int64_t{call.Arg(i).Length()};
  }
  if (!Fits(total)) return TooLong(call);
  clsString text;
  text.Reserve(static_cast<int32_t>(total) + 1, false);
  for (int32_t i = first; i < call.argc; ++i) {
    if (!ChargeTrip()) return call.Refused();
    if (i > first) text.Append(separator.GetBuffer(), separator.GetLength());
    call.Arg(i).AppendTo(text);
  }
  if (dovrbase::MeterSpent()) return call.Refused();
  return SetResult(call, text);
}

// FFILL: n >= 1 pads in front (or cuts at the front) to n characters;
// n < 1 pads at the end (or cuts) to exactly -n characters.
int Fill(clsCall& call) {
  clsString text = call.Arg(0).ToString();
  const int64_t n = call.Arg(1).ToInt();
  const char fill = OneChar(call.Arg(2));
  const int64_t length = n >= 1 ? n : -n;
  if (!Fits(length)) return TooLong(call);
  if (n >= 1) {
    text.PadLeft(fill, static_cast<int32_t>(length));
  } else {
    text.SetLength(fill, static_cast<int32_t>(length));
  }
  return SetResult(call, text);
}

// FMID: count a3 (or the rest) from position a2, counted from 1.
int Mid(clsCall& call) {
  const clsString text = call.Arg(0).ToString();
  const int64_t start = int64_t{call.Arg(1).ToInt()} - 1;
  if (start < 0 || start >= text.GetLength()) return SetResult(call, clsString());
  const int32_t count =
      call.argc == 3 ? call.Arg(2).ToInt() : text.GetLength() - static_cast<int32_t>(start);
  return SetResult(call, text.Substr(static_cast<int32_t>(start), count));
}

// FSUBST: every occurrence of a2 replaced by a3, ignoring case; an empty
// text stays empty.
int Substitute(clsCall& call) {
  clsString result;
  if (!ReplaceEvery(call.Arg(0).ToString(), call.Arg(1).ToString(), call.Arg(2).ToString(),
                    result)) {
    return RefusedReplacement(call);
  }
  return SetResult(call, result);
}

// FONLYONE: every run of the piece reduced to one piece, by replacing the
// doubled piece with the piece until the length stops changing.
int OnlyOne(clsCall& call) {
  clsString text = call.Arg(0).ToString();
  const clsString piece = call.Arg(1).ToString();
  const clsString doubled = piece + piece;
  int32_t length;
  do {
    if (!ChargeTrip()) return call.Refused();
    length = text.GetLength();
    clsString shorter;
    // Never longer than text: false only when the meter stopped it.
    if (!ReplaceEvery(text, doubled, piece, shorter)) return call.Refused();
    text = shorter;
  } while (text.GetLength() != length);
  if (dovrbase::MeterSpent()) return call.Refused();
  return SetResult(call, text);
}

// FINSTR: the position of a1 in a2 from a3 on, or -1; as clsString::Find,
// a match never starts at a NUL character.
int FindText(clsCall& call) {
  const clsString what = call.Arg(0).ToString();
  const clsString text = call.Arg(1).ToString();
  const int32_t start = call.argc == 3 ? call.Arg(2).ToInt() : 0;
  int32_t at = -1;
  if (what.GetLength() == 0) {
    at = text.Find(what, start, false);
  } else if (what.GetBuffer()[0] != '\0' && start >= 0) {
    at = NextMatch(text.Lower(), what.Lower(), start);
  }
  // A search the meter stopped, or a folded copy it refused, found
  // nothing.
  if (dovrbase::MeterSpent()) return call.Refused();
  call.Result().SetInt(at);
  return 0;
}

// FTRIM, FTRIML, FTRIMR: runs of one character removed at the ends.
int TrimChar(clsCall& call) {
  const clsString c = call.Arg(1).ToString();
  if (c.GetLength() != 1 || c.GetBuffer()[0] == '\0') return call.Fail(kErrParameter2);
  clsString text = call.Arg(0).ToString();
  const char ch = c.GetBuffer()[0];
  switch (call.code) {
    case clsParser::fnFTRIM: text.Trim(ch, true, false); break;
    case clsParser::fnFTRIML: text.Trim(ch, false, false); break;
    default: text.Trim(ch, false, true); break;
  }
  return SetResult(call, text);
}

// FTOKEN, FTOKENLW and FTOKENRW: the token with index a3 of the text cut at
// one character of a2, the text through it, or the text after it; a4 is
// the index of the default token that replaces an empty result.
int Token(clsCall& call) {
  const clsString text = call.Arg(0).ToString();
  const char separator = OneChar(call.Arg(1));
  const int32_t index = call.Arg(2).ToInt();
  const int32_t defaultIndex = call.argc >= 4 ? call.Arg(3).ToInt() : index;
  if (index < defaultIndex) return call.Fail(kErrTokenIndex);
  clsString result;
  clsString defaultToken;
  int32_t position = 0;
  for (int32_t k = 0; k <= index && position >= 0; ++k) {
    if (!ChargeTrip()) return call.Refused();
    const clsString token = text.GetToken(separator, position, false, false);
    if (k == defaultIndex) defaultToken = token;
    if (k == index) {
      if (call.code == clsParser::fnFTOKEN) {
        result = token;
      } else if (call.code == clsParser::fnFTOKENLW) {
        // After the last token the position is -1, and Substr(0, -2) is
        // the whole text.
        result = text.Substr(0, position - 1);
      } else {
        result = text.From(position);
      }
      if (defaultIndex != index && result.GetLength() == 0) result = defaultToken;
    }
  }
  return SetResult(call, result);
}

// FSELECT: the value of the first pair whose match equals the key.
int Select(clsCall& call) {
  const clsString key = call.Arg(0).ToString();
  for (int32_t i = 1; i + 1 < call.argc; i += 2) {
    if (!ChargeTrip()) return call.Refused();
    if (call.Arg(i).ToString().CompareNoCase(key) == 0) {
      return SetResult(call, call.Arg(i + 1).ToString());
    }
  }
  return SetResult(call, clsString());
}

// F64: 64 binary digits in eight lines of eight, most significant first.
int Binary64(clsCall& call) {
  const uint64_t value = call.Arg(0).ToUInt64();
  char digits[72];
  int32_t k = 0;
  for (int bit = 63; bit >= 0; --bit) {
    digits[k++] = ((value >> bit) & 1) != 0 ? '1' : '0';
    if (bit % 8 == 0) digits[k++] = '\n';
  }
  clsString text;
  text.Set(digits, k);
  return SetResult(call, text);
}

// The bytes of FTEXT's read buffer, held against the installed meter
// before the buffer grows to them and given back when it goes.
class clsHeldBytes {
 public:
  clsHeldBytes() = default;
  ~clsHeldBytes() {
    if (mMeter != nullptr) mMeter->Free(mBytes);
  }
  clsHeldBytes(const clsHeldBytes&) = delete;
  clsHeldBytes& operator=(const clsHeldBytes&) = delete;

  // Holds bytes more; false, nothing more held and the meter spent, when
  // they would pass its memory limit. Free without a meter.
  bool Add(int64_t bytes) {
    dovrbase::clsMeter* meter = dovrbase::CurrentMeter();
    if (meter == nullptr) return true;
    if (!meter->Hold(bytes)) return false;
    mMeter = meter;
    mBytes += bytes;
    return true;
  }

 private:
  dovrbase::clsMeter* mMeter = nullptr;
  int64_t mBytes = 0;
};

// FTEXT: reads a regular file to its end, checking every read, and keeps
// its text up to the first NUL byte. The size the file states is only
// where the buffer starts: kernel files state 0 or a whole page whatever
// they hold. A file that cannot be opened, is not a regular file (a
// directory, a pipe, a device), holds more than kMaxFileLength bytes or
// fails a read gives error 22. The buffer is held against the meter before
// it grows, and every read is charged the bytes it asks for (kCostFileByte
// a byte) before it runs; a file of a process's folder in the process file
// system is charged the kernel's walk over the process's pages before the
// first (dovrbase::ChargeKernelFile). A read the meter refuses ends FTEXT
// with its error.
int ReadFile(clsCall& call) {
  const clsString name = call.Arg(0).ToString();
  if (name.GetLength() == 0) return call.Fail(kErrFileNotFound);
  // Non-blocking, so that opening a pipe without writer does not wait.
  const int fd = ::open(name.GetBuffer(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return call.Fail(kErrFileNotFound);
  struct stat info;
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
            info.st_size <= kMaxFileLength;
  std::vector<char> buffer;
  clsHeldBytes held;
  bool refused = false;
  size_t done = 0;
  if (ok) {
    // One byte more than the stated size, so that the read which finds
    // the end of a file of that size needs no second buffer.
    const size_t first = std::max<size_t>(static_cast<size_t>(info.st_size) + 1, 4096);
    refused = !dovrbase::ChargeKernelFile(fd) || !held.Add(static_cast<int64_t>(first));
    if (!refused) buffer.resize(first);
    while (!refused) {
      if (done == buffer.size()) {
        if (done > static_cast<size_t>(kMaxFileLength)) {
          ok = false;
          break;
        }
        const size_t grown = std::min(done * 2, static_cast<size_t>(kMaxFileLength) + 1);
        if (!held.Add(static_cast<int64_t>(grown - done))) {
          refused = true;
          break;
        }
        buffer.resize(grown);
      }
      if (!dovrbase::ChargeFile(static_cast<int64_t>(buffer.size() - done))) {
        refused = true;
        break;
      }
      const ssize_t got = ::read(fd, buffer.data() + done, buffer.size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ok = got == 0;
        break;
      }
      done += static_cast<size_t>(got);
    }
  }
  ::close(fd);
  if (refused) return call.Refused();
  if (!ok) return call.Fail(kErrFileNotFound);
  const char* end = static_cast<const char*>(std::memchr(buffer.data(), '\0', done));
  clsString text;
  text.Set(buffer.data(), static_cast<int32_t>(end == nullptr ? done : end - buffer.data()));
  if (dovrbase::MeterSpent()) return call.Refused();
  return SetResult(call, text);
}

int PickArgument(clsCall& call) {
  if (call.argc == 0) return 0;
  const int32_t n = call.Arg(0).ToInt();
  return SetResult(call, n > 0 && n < call.argc ? call.Arg(n).ToString() : clsString());
}

int QuoteText(clsCall& call) {
  const clsString text = call.Arg(0).ToString();
  if (!dovrbase::ChargeRead(text.GetLength())) return call.Refused();
  int64_t quotes = 0;
  for (int32_t i = 0; i < text.GetLength(); ++i) quotes += text.GetBuffer()[i] == '\'';
  if (!Fits(text.GetLength() + quotes + 2)) return TooLong(call);
  return SetResult(call, text.Quote('\''));
}

int Character(clsCall& call) {
  const char c = static_cast<char>(call.Arg(0).ToInt() & 0xFF);
  return SetResult(call, c == '\0' ? clsString() : clsString(c));
}

int Length(clsCall& call) {
  call.Result().SetUInt64(static_cast<uint64_t>(call.Arg(0).Length()));
  return 0;
}

int ChangeCase(clsCall& call) {
  const clsString text = call.Arg(0).ToString();
  switch (call.Arg(1).ToInt()) {
    case 0: return SetResult(call, text.Upper());
    case 1: return SetResult(call, text.Lower());
    case 2: return SetResult(call, text.CapitalizeFirst());
    case 3: return SetResult(call, text.Proper());
    default: return 0;  // the first argument stays as it is
  }
}

int Reverse(clsCall& call) {
  clsString text = call.Arg(0).ToString();
  const int32_t block = call.Arg(1).ToInt();
  if (block >= 1) text.ReverseBlocks(block);
  return SetResult(call, text);
}

int TokenLeft(clsCall& call) {
  return SetResult(call, call.Arg(0).ToString().GetToken(OneChar(call.Arg(1))));
}

int TokenRight(clsCall& call) {
  return SetResult(call, call.Arg(0).ToString().AfterChar(OneChar(call.Arg(1))));
}

int FirstNotEmpty(clsCall& call) {
  for (int32_t i = 0; i < call.argc; ++i) {
    if (!ChargeTrip()) return call.Refused();
    const clsString text = call.Arg(i).ToString();
    if (text.GetLength() > 0) return SetResult(call, text);
  }
  return SetResult(call, clsString());
}

int EqualsAny(clsCall& call) {
  const clsString key = call.Arg(0).ToString();
  bool found = false;
  for (int32_t i = 1; i < call.argc && !found; ++i) {
    if (!ChargeTrip()) return call.Refused();
    found = call.Arg(i).ToString().CompareNoCase(key) == 0;
  }
  call.Result().SetText(found ? "1" : "0");
  return 0;
}

int Md5(clsCall& call) { return SetResult(call, call.Arg(0).ToString().MD5()); }

// FHEX: 16 hexadecimal digits; FBIN: the binary digits without leading zeros.
int Digits(clsCall& call) {
  clsString digits;
  if (call.code == clsParser::fnFHEX) {
    digits.FromUInt64(call.Arg(0).ToUInt64(), 16, 16);
  } else {
    digits.FromUInt64(call.Arg(0).ToUInt64(), 2, 0);
  }
  return SetResult(call, digits);
}

}  // namespace velmora
