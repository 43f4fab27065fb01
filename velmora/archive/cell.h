// clsField: the value of one table cell, behind one interface for every
// column type. A row owns one cell per column and reaches it only through
// these virtual operations; every cell accepts every setter and answers
// every getter, converting between its own value type and the requested one.
//
// Conversions go through the text form: a getter turns the stored value
// into its text (GetString) and reads the requested type out of that text
// with the Text* functions below. So an integer read from a date cell is its
// day of the month, and a double cell reads back rounded to 10 decimals.
//
// Index arguments select an element of a list cell; scalar cells ignore
// them. Keys are the table's scrambling key (0: none). Callers own what
// Clone and Create return.
//
// Thread safety: cells are not synchronised; they are used on the thread
// that runs the archive.

#ifndef VELMORA_ARCHIVE_CELL_H_
#define VELMORA_ARCHIVE_CELL_H_

#include <cstdint>
#include <cstdio>

#include "dovrbase/currency.h"
#include "dovrbase/datetime.h"
#include "dovrbase/string.h"

namespace velmora {

using dovrbase::clsCurrency;
using dovrbase::clsDateTime;
using dovrbase::clsString;

class clsField {
 public:
  clsField() = default;
  virtual ~clsField() = default;

  // Builds the default cell of a column type letter (the test is
  // case-sensitive):
  //   C currency, D date, F double, I 16-bit, L 32-bit, S float,
  //   U unsigned 64-bit; c, d, f, i, l, s, t, u lists of those types
  //   (t: texts); any other letter a text cell. The classes of the letters
  //   are IsNumberLetter and IsDateLetter below.
  // "=" returns null: a formula cell needs its row and formula, and the row
  // builds it. Null also when the cell cannot be allocated.
  static clsField* Create(char typeLetter);

  // A new cell of exactly this class holding a copy of the value; null
  // when the copy cannot be made whole (a text buffer refused included).
  virtual clsField* Clone() const = 0;

  // The setters store the new value whole or leave the old one: a text
  // buffer the meter refuses (dovrbase/meter.h) leaves the cell as it
  // was, never holding a part or an empty leftover of the value.

  virtual void SetString(const clsString& text, int32_t index) = 0;
  virtual void SetInt(int32_t value, int32_t index) = 0;
  virtual void SetInt64(uint64_t value, int32_t index) = 0;
  virtual void SetDouble(double value, int32_t index) = 0;
  // Stores the currency's text form through SetString.
  virtual void SetCurrency(const clsCurrency& value, int32_t index) = 0;
  virtual void SetDateTime(const clsDateTime& value, int32_t index) = 0;
  // Import from and export to one field of a text line. Text cells quote
  // and turn CR LF into token and back; lists use token as the element
  // separator; other cells move their plain text form.
  virtual void SetText(const clsString& text, const clsString& token) = 0;
  virtual clsString GetText(const clsString& token) const = 0;

  // A store in two steps, for a change that must be made whole or not at
  // all (a statement's writes), where nothing may fail once it has begun.
  // MakeString makes aside a new cell, of this cell's class (a text cell
  // for a formula cell), that holds what SetString(text, index) would
  // leave in this one; it may take text's buffer for it, leaving text
  // with another text. Null when the cell could not be made; a buffer or
  // an element refused on the way spends the installed meter as every
  // failed allocation does, and the caller reads it there (MeterSpent)
  // before it uses the cell. TakeValue then gives this cell the value of
  // made, a cell that MakeString of this cell returned, by an exchange
  // that allocates nothing: made is left holding the old value. False,
  // nothing changed, for a cell of another class.
  virtual clsField* MakeString(clsString& text, int32_t index) const = 0;
  virtual bool TakeValue(clsField& made) = 0;

  virtual clsString GetString(int32_t index) const = 0;
  virtual int32_t GetInt(int32_t index) const = 0;
  virtual int64_t GetInt64(int32_t index) const = 0;
  virtual double GetDouble(int32_t index) const = 0;
  virtual clsCurrency GetCurrency(int32_t index) const = 0;
  virtual clsDateTime GetDateTime(int32_t index) const = 0;

  // 1 when other is null or not of this cell's class (nor derived from
  // it); otherwise CompareValue(other).
  virtual int Compare(const clsField* other) const = 0;
  // -1, 0 or 1 by the typed order of the values; 1 when other is null.
  // A cell of another class is compared through CompareAcross. Each call
  // is charged to the installed meter as one comparison, and by what it
  // examines: texts by their bytes (the base library's comparisons charge
  // them), lists by their elements.
  virtual int CompareValue(const clsField* other) const = 0;

  // Takes the value from memory. length is the number of bytes available
  // at buffer (a text cell: the text's bytes; a negative length takes the
  // text up to its NUL, which the caller vouches for). A number that does
  // not fit in length is not read. Returns the bytes consumed (0 when
  // nothing was read).
  virtual int32_t LoadFixed(uint32_t key, const uint8_t* buffer, int32_t length) = 0;
  // Reads the value in its file encoding (format.h). False on short or
  // malformed input: a scalar cell then holds its default, a list is left
  // as it was. A counted length above clsString::kMaxCountedLength (see
  // limits.h) throws the C string "clsString: length overflow!".
  virtual bool Read(uint32_t key, FILE* stream) = 0;
  // Writes the value in its file encoding; false for a null stream or a
  // failed write.
  virtual bool Write(uint32_t key, FILE* stream) const = 0;

  // The number of values held: 1, or the element count of a list.
  virtual int32_t Count() const { return 1; }

 protected:
  clsField(const clsField&) = default;
  clsField& operator=(const clsField&) = default;
};

// The classes of the column type letters, which decide how values of two
// different types compare (CompareAcross, the keys of a join): the number
// letters C, F, I, L, S and U; the date letter D; every other letter (a
// list's lower-case letter and '=' among them) is a text.
constexpr bool IsNumberLetter(char typeLetter) {
  return typeLetter == 'C' || typeLetter == 'F' || typeLetter == 'I' || typeLetter == 'L' ||
         typeLetter == 'S' || typeLetter == 'U';
}
constexpr bool IsDateLetter(char typeLetter) { return typeLetter == 'D'; }

// The order of two cells of different classes (so that a join on columns
// of different types, or a constant compared with a column of another type,
// has a defined result): when either is a date cell both are read as dates
// (GetDateTime) and compared chronologically; else when either is a number
// cell (integer, unsigned, double, float, currency) both are read as
// doubles (GetDouble); else their texts (GetString) are compared ignoring
// case. Element 0 stands for a list. -1, 0 or 1.
int CompareAcross(const clsField& a, const clsField& b);

// The getters' reading of a text form, shared by every cell class. The
// integer readers charge the bytes they read to the installed meter
// (ChargeRead); the others read through the base library, which charges.
// C atoi: white space skipped, an optional sign, decimal digits up to the
// first other character; saturates at the ends of the 32-bit range.
int32_t TextToInt(const clsString& text);
// Every character counts as a decimal digit (below ':' its code minus '0',
// else its code minus 55, codes as signed bytes), a '-' anywhere negates
// the result; 64-bit arithmetic that wraps, so the text of any unsigned
// 64-bit value reads back as its bits.
int64_t TextToInt64(const clsString& text);
// clsString::ToDouble with default 0.
double TextToDouble(const clsString& text);
// Hundredths of TextToDouble, rounded half away from zero.
clsCurrency TextToCurrency(const clsString& text);

}  // namespace velmora

#endif  // VELMORA_ARCHIVE_CELL_H_
