// clsFormulaValue: the one value type of the formula language. Operands,
// results, variables and bound row cells are all held in one.
//
// A plain record with value semantics: a kind, a text, a double, an
// unsigned 64-bit integer and, for an error, the position in the formula
// of the operator or function that failed. Kinds 1, 2 and 5 always have an
// empty text. No operation fails or throws: failures become error values
// (kind 5), which taint the arithmetic they meet.
//
// A text the meter refuses (dovrbase/meter.h) leaves the value whole: an
// assignment or text setter whose copy is refused keeps the value's old
// kind, text and numbers and answers false, so a stored value is always
// either what it held or what it was given.
//
// Result types: comparisons and logic follow the left operand's kind;
// arithmetic on two unsigned integers stays unsigned (wrapping modulo
// 2^64), any other pair goes through doubles and gives a number.
//
// Thread safety: not synchronised; a value belongs to one thread.

#ifndef VELMORA_FORMULA_VALUE_H_
#define VELMORA_FORMULA_VALUE_H_

#include <cstdint>

#include "dovrbase/string.h"

namespace velmora {

using dovrbase::clsString;

class clsFormulaValue {
 public:
  enum Kind : int32_t {
    kText = 0,     // a literal, a concatenation, a text result
    kNumber = 1,   // a double with its integer image
    kUInt64 = 2,   // an unsigned integer with its double image
    kNumeric = 3,  // produced by nothing here; converts to 0
    kRange = 4,    // an operand holding ':', read as a range of cells
    kError = 5,    // a failed application, with its error position
  };

  clsFormulaValue() = default;
  clsFormulaValue(const clsFormulaValue& other) { Assign(other); }
  explicit clsFormulaValue(const clsString& text) : mText(text) {}
  clsFormulaValue& operator=(const clsFormulaValue& other) {
    Assign(other);
    return *this;
  }
  // This value becomes a copy of other; false, and this value unchanged,
  // when the copy of other's text was refused.
  bool Assign(const clsFormulaValue& other);

  // ---- Setters (each keeps: kinds 1, 2 and 5 have an empty text) ----
  // The text setters answer false, the value unchanged, when the copy of
  // the text was refused.
  bool SetText(const char* text);
  bool SetString(const clsString& text);
  // The integer image truncates toward zero: below 2^63 (negatives
  // included) the signed truncation as a bit pattern, from 2^63 below
  // 2^64 the unsigned truncation; 2^64 and above, below -2^63 and NaN
  // saturate to 2^63.
  void SetDouble(double d);
  void SetUInt64(uint64_t n);
  void SetInt(int n);
  void SetError(int32_t position);
  // A text value of kind 4 (a range of cells).
  bool SetRange(const clsString& text);
  // Exchanges two values, text buffers and all: nothing is copied, so
  // nothing can be refused.
  void Swap(clsFormulaValue& other) noexcept;
  // Empties the text and gives its buffer back (the setters keep it for
  // the next text); the kind and numbers stay.
  void ReleaseText() {
    if (mText.GetBuffer() != nullptr) mText.Release();
  }

  // ---- Conversions (none changes the value) ----
  clsString ToString() const;
  // Appends the text form to out; the fast path of ToString.
  void AppendTo(clsString& out) const;
  double ToDouble() const;
  uint64_t ToUInt64() const;
  // 32-bit truncation; out of range or NaN gives -2^31.
  int ToInt() const;

  // ---- Arithmetic in place on this value (the left operand) ----
  clsFormulaValue& operator+=(const clsFormulaValue& b);
  clsFormulaValue& operator-=(const clsFormulaValue& b);
  clsFormulaValue& operator*=(const clsFormulaValue& b);
  // A zero divisor makes this value an error.
  clsFormulaValue& operator/=(const clsFormulaValue& b);
  // This text followed by b's; an error on the left stays, one on the
  // right adds nothing.
  void Concat(const clsFormulaValue& b);
  // Rounds a number (or a text read as one) toward minus infinity; kinds
  // 2 and 5 stay as they are.
  void Floor();

  // ---- Comparison and logic ----
  // By this value's kind: text ignoring case against b's text; number as
  // the sign of the difference of the doubles; unsigned against
  // b.ToUInt64(); an error is always less.
  int Compare(const clsFormulaValue& b) const;
  // Both false when either side is an error.
  bool operator==(const clsFormulaValue& b) const;
  bool operator!=(const clsFormulaValue& b) const;
  // False when either side is an error; NaN counts as non-zero.
  bool And(const clsFormulaValue& b) const;
  bool Or(const clsFormulaValue& b) const;
  int Length() const;

  // ---- Access ----
  Kind GetKind() const { return mKind; }
  bool IsError() const { return mKind == kError; }
  const clsString& GetText() const { return mText; }
  double GetNumber() const { return mNumber; }
  uint64_t GetInteger() const { return mInteger; }
  int32_t GetErrorPosition() const { return mErrorPosition; }

 private:
  // Kind 5 with the given position, numbers 0 and the text emptied.
  void MakeError(int32_t position);
  // Empties the text, keeping its buffer.
  void ClearText();
  // Sets the text to length characters of p; false, the text unchanged,
  // when the copy was refused.
  bool CopyText(const char* p, int32_t length);

  Kind mKind = kText;
  clsString mText;
  double mNumber = 0.0;
  uint64_t mInteger = 0;
  int32_t mErrorPosition = 0;
};

// A copy of a, then a -= b; unary minus computes 0 - value with it.
clsFormulaValue operator-(const clsFormulaValue& a, const clsFormulaValue& b);

}  // namespace velmora

#endif  // VELMORA_FORMULA_VALUE_H_
