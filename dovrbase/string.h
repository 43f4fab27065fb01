// clsString: the one text type of the system. An owned, growable,
// NUL-terminated buffer of 8-bit characters with value semantics.
//
// Buffer model: a held buffer always has size + 2 bytes and the character
// at index length is NUL. A string without buffer is empty; shrinking keeps
// the buffer and only moves the NUL. Allocation failures never propagate:
// a text whose new buffer cannot be had (memory, or the installed meter's
// refusal) keeps what it held, and appends return -1.
//
// Comparisons and searches are case-insensitive in the "C" locale (A to Z
// folded); searches (CompareEx's contains and LIKE, Find, Replace) take
// time linear in text and pattern. Index arguments outside their range are
// refused (empty result, -1 or no change), never asserted.
//
// Metering: every function whose work grows with its input charges the
// installed meter (meter.h) once a call for the bytes it examines
// (ChargeRead; the costlier kinds weighted as dovrbase/limits.h says);
// bytes copied into a text are charged by its buffer or append. A file
// read charges its bytes before it reads them (ChargeFile). A function
// that changes the text leaves it as it was or as it should become, never
// empty or half made, when the meter refuses a buffer or a charge.
//
// Thread safety: a clsString is not synchronised; one string is used by one
// thread at a time. gEmptyString and gEmptyText are only read after
// start-up and may be read from any thread.

#ifndef DOVRBASE_STRING_H_
#define DOVRBASE_STRING_H_

#include <cstdint>
#include <cstdio>
#include <initializer_list>

namespace dovrbase {

class clsDateTime;
class clsCStrings;
class clsStrings;

class clsString {
 public:
  // Longest text a string can hold: its buffer of length + 3 bytes must
  // still be counted by a signed 32-bit size.
  static constexpr int32_t kMaxLength = INT32_MAX - 3;
  // Counted strings longer than this are refused by ReadCounted.
  static constexpr uint32_t kMaxCountedLength = 0xA00000;
  // A varint of a 32-bit value takes at most this many bytes.
  static constexpr int kMaxVarintBytes = 5;

  // ---- Construction and destruction ----
  constexpr clsString() noexcept : mBuffer(nullptr), mLength(0), mSize(0) {}
  clsString(const char* text);  // NOLINT: implicit, texts stand for strings
  clsString(const clsString& other);
  explicit clsString(int value);
  explicit clsString(char c);
  clsString(char c, int n);
  clsString(const char* text, const clsString& tail);
  explicit clsString(const clsDateTime& value);  // defined with clsDateTime
  virtual ~clsString();

  // ---- Assignment ----
  // Core assignment. len < 0 means up to the NUL. options bit 0 flattens
  // line ends (LF dropped, CR stored as a blank), bit 1 trims blanks at
  // both ends. p may point into this string's own buffer.
  clsString& Set(const char* p, int32_t len, unsigned options = 0);
  clsString& operator=(const char* text);
  clsString& operator=(const clsString& other);
  // Ensures room for n characters. Without keep the string is left empty.
  // Returns whether a buffer of that room is held; when none could be had
  // a kept text stays as it was.
  bool Reserve(int32_t n, bool keep);
  // Pads on the right with fill or cuts to exactly max(n, 0) characters.
  clsString& SetLength(char fill, int32_t n);
  // Gives the buffer back: empty, without a buffer, afterwards. Emptying
  // by the setters keeps the buffer for the next text; a buffer kept for
  // reuse past the computation that made it is given back so.
  void Release();
  // Exchanges the texts of two strings, buffers and all: a text made
  // aside takes the place of this one without a copy.
  void Swap(clsString& other) noexcept;

  // ---- Concatenation ----
  clsString operator+(const char* text) const;
  clsString operator+(const clsString& other) const;
  // Appends len characters of p (on an empty string: Set(p, len)). p may
  // point into this string's own buffer. A buffer that must grow grows
  // by half its length at least. Returns the new length, or -1 when the
  // room could not be allocated.
  int32_t Append(const char* p, int32_t len);
  // Puts c in front of the text. Returns the new length or -1.
  int32_t Prepend(char c);

  // ---- Access ----
  int32_t GetLength() const { return (mBuffer == nullptr || mLength < 0) ? 0 : mLength; }
  // The buffer itself (the C string of the text), or null when none is held.
  char* GetBuffer() const { return mBuffer; }
  // Capacity in characters of the held buffer (0 without buffer).
  int32_t GetSize() const { return mBuffer == nullptr ? 0 : mSize; }
  // Pointer to character i for 0 <= i <= length (length gives the NUL);
  // otherwise an empty C string. Never null. Through the writable form a
  // character may be changed in place; its out-of-range result is a
  // scratch NUL of the calling thread, so a stray write harms nothing.
  const char* CharAt(int32_t i) const;
  char* CharAt(int32_t i);

  // ---- Comparison (case-insensitive, characters as signed 8-bit) ----
  static int CompareN(const char* a, const char* b, int32_t n);
  int CompareNoCase(const clsString& other) const;
  int Compare(const char* text) const;
  // Mode bits of CompareEx; callers name them, never their numbers.
  static constexpr unsigned kCompareOrder = 1;       // <0, 0 or >0
  static constexpr unsigned kCompareEqual = 2;       // 1 when equal
  static constexpr unsigned kCompareContains = 16;   // 1 when other is inside
  static constexpr unsigned kCompareStartsWith = 32; // 1 when this starts with other
  static constexpr unsigned kCompareEndsWith = 64;   // 1 when this ends with other
  static constexpr unsigned kCompareLike = 128;      // '%' cuts the pattern
  static constexpr unsigned kCompareTrimmed = 256;   // ignore trailing spaces
  static constexpr unsigned kCompareExact = 512;     // byte for byte
  // The general comparison with the mode bits above (Trimmed combines with
  // the others). otherLength -1: up to NUL.
  int CompareEx(const char* other, unsigned mode, int32_t otherLength = -1) const;

  // ---- Number conversions ----
  // Reads an unsigned number: base 10, or 16 / 2 after "0x" / "0b" at
  // position 0 or 1. Stops at the first character that is not a digit of
  // the base; *end (when given) receives that position.
  static uint64_t ParseUInt(const char* text, const char** end = nullptr);
  int64_t ToInt64() const;
  double ToDouble(double defaultValue = 0.0) const;
  static double ParseDouble(const char* text);
  // Every character counts as a decimal digit, a '-' anywhere makes the
  // value negative. Stores the value in out and returns it.
  int64_t ToLong(int64_t& out) const;
  // Digits of value in base (2 to 36), left-padded or cut to width when
  // width > 0. A base outside 2..36 is refused: false, string unchanged.
  bool FromUInt64(uint64_t value, int base = 10, int32_t width = 0);
  clsString& FromInt64(int64_t value);
  // The decimal text of a number, as FromInt64 and FromUInt64 write it.
  static clsString DecimalText(int64_t value);
  static clsString UnsignedText(uint64_t value);
  // decimals -1: at most 10 decimals, trailing zeros and point removed.
  clsString& FromDouble(double value, int decimals);
  clsString& FromHex8(uint32_t value);
  clsString& SetRaw8(const void* bytes);

  // ---- Varints: 7 bits a byte, lowest group first, 0x80 while more ----
  // Writes v to dst (room for kMaxVarintBytes) and returns the byte count.
  static int EncodeVarint(char* dst, uint32_t v);
  // Decodes a varint from [p, limit). Returns the position behind it, or
  // null when the input ends inside it, it has more than kMaxVarintBytes
  // bytes or its value does not fit 32 bits.
  static const char* DecodeVarint(const char* p, const char* limit, uint32_t& value);
  static bool WriteVarint(FILE* stream, uint32_t v);
  // Returns the number of bytes read (1..5), 0 when the stream ended before
  // the first byte, -1 for a malformed varint, one cut off by the end or a
  // byte the meter refused (each byte is charged before it is read).
  static int ReadVarint(FILE* stream, uint32_t& value);

  // ---- Reading from files ----
  // Every read charges the installed meter for the bytes it will read
  // before it reads them (ChargeFile), and reads nothing once refused: the
  // string then stays as it was and the read reports failure.
  // Reads n bytes; the string is n characters long afterwards (unread ones
  // NUL). Returns false for a negative n or when fewer bytes arrived.
  bool Read(FILE* stream, int32_t n);
  // A varint length followed by that many bytes. A stream already at its
  // end gives the empty string and true; a stream that ends inside the
  // length or the text gives the empty string and false. Throws the C
  // string "clsString: length overflow!" above kMaxCountedLength.
  bool ReadCounted(FILE* stream);
  // Reads the whole file; returns the new length (0 when it cannot be read
  // or the meter refuses it). The size a file states is only where the
  // read starts: a file that goes on past it (kernel files state 0 or a
  // page) is read on in chunks, each charged before it is read; a file of
  // a process's folder in the process file system is charged its
  // process's resident pages first (ChargeKernelFile, platform.h).
  int32_t LoadFromFile(const clsString& fileName);
  // Appends the string's bytes to the file, whole or not at all, as the
  // free AppendToFile below does.
  bool AppendToFile(const char* fileName) const;

  // ---- Substrings and characters ----
  clsString Substr(int32_t start, int32_t count = -1) const;
  clsString From(int32_t index) const;
  clsString Mid(int32_t start) const;
  clsString Left(int32_t n) const;
  clsString LastChar() const;
  clsString AfterChar(char c) const;
  clsString LastWord() const;
  int32_t KeepLastWord();
  clsString& DeleteFirst();
  clsString& DeleteLeft(int32_t n);
  // Exchanges blocks of n characters from both ends towards the middle;
  // a middle rest shorter than two blocks stays in place. n < 1 is refused.
  clsString& ReverseBlocks(int32_t n);

  // ---- Trimming and padding ----
  clsString& Trim(char c = ' ', bool both = false, bool rightOnly = false);
  clsString& TrimRight();
  // Left-pads with fill, or drops characters at the front, to n
  // characters. A negative n is refused.
  clsString& PadLeft(char fill, int32_t n);

  // ---- Case ----
  clsString Upper() const;
  clsString Lower() const;
  clsString CapitalizeFirst() const;
  clsString Proper() const;

  // ---- Searching ----
  // First occurrence of what at or after start, or -1 (also for a negative
  // start). With skipQuoted, matches inside single quotes are passed over.
  int32_t Find(const clsString& what, int32_t start = 0, bool skipQuoted = false) const;
  clsString Between(const clsString& a, const clsString& b) const;

  // ---- Tokens ----
  clsString GetToken(char separator, int32_t& position, bool quoteAware = false,
                     bool skipEmpty = false) const;
  clsString GetToken(char separator) const;
  clsString Word(int32_t& position, int32_t n) const;
  int32_t CutAtSeparator(char separator, bool quoteAware = false);

  // ---- Replacing and quoting ----
  clsString Replace(const clsString& what, const clsString& with) const;
  clsString& ReplaceAll(const clsString& what, const clsString& with);
  clsString Quote(char q) const;
  clsString& Unquote();
  clsString Normalized() const;
  clsString& NormalizeInPlace();

  // ---- Splitting ----
  int32_t SplitFields(const char* separators, clsCStrings& out) const;
  int32_t SplitBy(const clsCStrings& keywords, clsStrings& out) const;

  // ---- Paths and cells ----
  // directory, a '\\' and name (without a separator doubled); the empty
  // text when a buffer for it was refused, never the folder alone.
  static clsString PathCombine(const clsString& directory, const clsString& name);
  // Removes one trailing '\' or '/'.
  clsString& NormalizePath();
  void ParseCellRef(int32_t& row, int32_t& column) const;

  // ---- MD5 text and scrambling ----
  clsString MD5() const;
  static void Scramble(uint8_t* buffer, int32_t length, int32_t seed);
  static void Unscramble(uint8_t* buffer, int32_t length, int32_t seed);
  int32_t KeyHash(const clsString& key) const;
  clsString& Encrypt(const clsString& key);
  clsString& Decrypt(const clsString& key);

 private:
  // Empties the string, keeping a held buffer.
  void MakeEmpty() {
    mLength = 0;
    if (mBuffer != nullptr) mBuffer[0] = '\0';
  }
  // Replace's result into out (empty before); false when a buffer for it
  // was refused, out then holding only part of it.
  bool ReplaceInto(const clsString& what, const clsString& with, clsString& out) const;
  // Read's work: -1, the text as it was, when the meter refuses the bytes
  // or their buffer; otherwise the number of bytes that arrived.
  int32_t ReadBytes(FILE* stream, int32_t n);
  // Stores the cut length len with its NUL.
  void SetEnd(int32_t len) {
    mLength = len;
    mBuffer[len] = '\0';
  }

  char* mBuffer;
  int32_t mLength;
  int32_t mSize;
};

extern clsString gEmptyString;
extern clsString gEmptyText;

// A piece of a line: a text and its length, taken from a literal, a string
// or a number printed in place, never copied, so that writing pieces needs
// no memory.
struct TextPiece {
  TextPiece(const char* text);  // NOLINT: pieces are written as literals
  TextPiece(const clsString& text);  // NOLINT
  TextPiece(const char* text, int32_t length) : text(text), length(length) {}
  const char* text;
  int32_t length;
};

// A number printed into a buffer of its own, as FromInt64 (an integer) or
// FromDouble with 0 to 9 decimals (a double) print it; used as a piece.
class NumberText {
 public:
  explicit NumberText(int64_t value);
  NumberText(double value, int decimals);

  operator TextPiece() const { return TextPiece(text_, length_); }  // NOLINT
  const char* c_str() const { return text_; }
  int32_t GetLength() const { return length_; }

 private:
  // Any finite double with 9 decimals: a sign, 309 digits, the point.
  char text_[328];
  int32_t length_;
};

// A short text held inline, of at most N - 1 characters: made, kept and
// written without memory. A text that does not fit whole is not set.
template <int32_t N>
class FixedText {
 public:
  FixedText() { text_[0] = '\0'; }
  // The first length bytes of text; empty when they do not fit whole.
  void Set(const char* text, int32_t length) {
    length_ = length > 0 && length < N ? length : 0;
    for (int32_t i = 0; i < length_; ++i) text_[i] = text[i];
    text_[length_] = '\0';
  }
  const char* c_str() const { return text_; }
  int32_t GetLength() const { return length_; }
  bool IsEmpty() const { return length_ == 0; }
  operator TextPiece() const { return TextPiece(text_, length_); }  // NOLINT

 private:
  char text_[N];
  int32_t length_ = 0;
};

// Appends the pieces to the file (created when missing) in one write, whole
// or not at all: a write cut short by a full disk or a file-size limit is
// taken back, so that the file never ends in a part of them. False when
// the file cannot be opened or the pieces not written whole.
bool AppendToFile(const char* fileName, std::initializer_list<TextPiece> pieces);

}  // namespace dovrbase

#endif  // DOVRBASE_STRING_H_
