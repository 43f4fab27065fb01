// clsTField<T>: the cell that holds one value of type T, one instantiation
// per upper-case column type letter:
//
//   T (any other letter)  clsString      empty text
//   L                     int32_t        0
//   I                     int16_t        0
//   U                     uint64_t       0
//   F                     double         0
//   S                     float          0
//   C                     clsCurrency    0 with 2 decimals
//   D                     clsDateTime    the empty date
//
// Every setter but SetString stores through the virtual SetValue, and every
// getter reads through the virtual Value, so a derived cell (the formula
// cell) sees them. SetCurrency, SetText and SetString store the value
// directly; so do Read and LoadFixed.
//
// The static members are the per-type rules (text form, conversions,
// order, file encoding); the list cells apply them element by element.
//
// Thread safety: not synchronised; used on the thread that runs the archive.

#ifndef VELMORA_ARCHIVE_CELL_TYPED_H_
#define VELMORA_ARCHIVE_CELL_TYPED_H_

#include <cstdint>
#include <cstdio>

#include "velmora/archive/cell.h"

namespace velmora {

template <typename T>
class clsTField : public clsField {
 public:
  clsTField() : mValue() {}
  explicit clsTField(const T& value) : mValue(value) {}

  clsField* Clone() const override;

  void SetString(const clsString& text, int32_t index) override;
  void SetInt(int32_t value, int32_t index) override;
  void SetInt64(uint64_t value, int32_t index) override;
  void SetDouble(double value, int32_t index) override;
  void SetCurrency(const clsCurrency& value, int32_t index) override;
  void SetDateTime(const clsDateTime& value, int32_t index) override;
  void SetText(const clsString& text, const clsString& token) override;
  clsString GetText(const clsString& token) const override;
  // A text cell's new cell takes text's buffer; the others convert it as
  // SetString does. TakeValue exchanges the stored values, so a formula
  // cell takes a text as SetString stores one.
  clsField* MakeString(clsString& text, int32_t index) const override;
  bool TakeValue(clsField& made) override;

  clsString GetString(int32_t index) const override;
  int32_t GetInt(int32_t index) const override;
  int64_t GetInt64(int32_t index) const override;
  double GetDouble(int32_t index) const override;
  clsCurrency GetCurrency(int32_t index) const override;
  clsDateTime GetDateTime(int32_t index) const override;

  int Compare(const clsField* other) const override;
  int CompareValue(const clsField* other) const override;

  int32_t LoadFixed(uint32_t key, const uint8_t* buffer, int32_t length) override;
  bool Read(uint32_t key, FILE* stream) override;
  bool Write(uint32_t key, FILE* stream) const override;

  // The value that the getters read.
  virtual const T& Value() const { return mValue; }
  // Stores a value of type T (the numeric setters end here).
  virtual void SetValue(const T& value) { mValue = value; }

  // ---- Per-type rules ----
  // The text form of a value (GetString).
  static clsString TextOf(const T& value);
  // The setters' conversions into T.
  static T FromText(const clsString& text);
  static T FromInt(int32_t value);
  static T FromUInt64(uint64_t value);
  static T FromDouble(double value);
  static T FromDate(const clsDateTime& value);
  // GetDateTime of a value.
  static clsDateTime DateOf(const T& value);
  // -1, 0 or 1 (floating values: 0 when equal, 1 when greater, else -1).
  static int Order(const T& a, const T& b);
  // The file encoding of one value, scrambled on its own with key.
  static bool WriteValue(uint32_t key, FILE* stream, const T& value);
  // Reads one value; false on short or malformed input (value then holds
  // the default).
  static bool ReadValue(uint32_t key, FILE* stream, T& value);
  // LoadFixed of one value: the bytes consumed, 0 when nothing was read.
  static int32_t LoadValue(uint32_t key, const uint8_t* buffer, int32_t length, T& value);
  // The fewest bytes one encoded value takes.
  static int32_t MinEncodedBytes();

 protected:
  T mValue;
};

extern template class clsTField<clsString>;
extern template class clsTField<int32_t>;
extern template class clsTField<int16_t>;
extern template class clsTField<uint64_t>;
extern template class clsTField<double>;
extern template class clsTField<float>;
extern template class clsTField<clsCurrency>;
extern template class clsTField<clsDateTime>;

}  // namespace velmora

#endif  // VELMORA_ARCHIVE_CELL_TYPED_H_
