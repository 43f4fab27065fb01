// clsFieldCollection<T>: the cell of a lower-case column type letter, which
// holds a list of values of type T (c currency, d dates, f doubles,
// i 16-bit, l 32-bit, s floats, t texts, u unsigned 64-bit).
//
// The index argument selects the element. A setter grows the list with
// default elements up to its index (a negative index, or one at or beyond
// kMaxListCount of limits.h, changes nothing) and converts exactly as the scalar cell
// clsTField<T> does; a getter outside the list gives the empty value.
// GetDateTime gives the empty date for every element. SetText and GetText
// split and join the elements at a separator, without quoting.
//
// Setters are all or nothing: a text buffer the meter refuses, or growth
// it refuses, leaves the list as it was (no element half set, no list
// grown for a value not stored). Growth charges each element added
// (kCostElementAdded) and holds its bytes (kElementBytes) against the
// running computation's meter; so does a clone for each element copied.
//
// File encoding: a varint count, then every element in its own encoding,
// each scrambled on its own. Read appends the elements it reads to those
// already held; a count that the input cannot hold is refused.
//
// Thread safety: not synchronised; used on the thread that runs the archive.

#ifndef VELMORA_ARCHIVE_CELL_LIST_H_
#define VELMORA_ARCHIVE_CELL_LIST_H_

#include <cstdint>
#include <cstdio>

#include "dovrbase/pcollection.h"
#include "velmora/archive/cell.h"

namespace velmora {

template <typename T>
class clsFieldCollection : public clsField {
 public:
  clsFieldCollection() : mItems(true) { mItems.Reserve(1); }

  // A copy of every element, in order; null when the copies cannot be
  // made whole (memory, or the meter's refusal).
  clsField* Clone() const override;

  void SetString(const clsString& text, int32_t index) override;
  void SetInt(int32_t value, int32_t index) override;
  void SetInt64(uint64_t value, int32_t index) override;
  void SetDouble(double value, int32_t index) override;
  void SetCurrency(const clsCurrency& value, int32_t index) override;
  void SetDateTime(const clsDateTime& value, int32_t index) override;
  // Piece k of text cut at the first character of separator goes to
  // element k (empty pieces kept, no empty piece after a final separator);
  // later elements keep their values. An empty separator: one piece.
  void SetText(const clsString& text, const clsString& separator) override;
  // The elements' texts joined with the whole separator.
  clsString GetText(const clsString& separator) const override;
  // The new cell is a copy of the list with element index set; TakeValue
  // exchanges the lists.
  clsField* MakeString(clsString& text, int32_t index) const override;
  bool TakeValue(clsField& made) override;

  clsString GetString(int32_t index) const override;
  int32_t GetInt(int32_t index) const override;
  int64_t GetInt64(int32_t index) const override;
  double GetDouble(int32_t index) const override;
  clsCurrency GetCurrency(int32_t index) const override;
  clsDateTime GetDateTime(int32_t index) const override;

  int Compare(const clsField* other) const override;
  // Element by element by the order of T (floating elements neither
  // greater nor smaller count as equal); the first difference decides, a
  // list that is a prefix of the other comes first.
  int CompareValue(const clsField* other) const override;

  // Element 0 (when there is one) loads as the scalar cell loads.
  int32_t LoadFixed(uint32_t key, const uint8_t* buffer, int32_t length) override;
  bool Read(uint32_t key, FILE* stream) override;
  bool Write(uint32_t key, FILE* stream) const override;

  int32_t Count() const override { return mItems.GetCount(); }

 private:
  // The element at index, after growing the list to reach it; null when
  // the index is refused or the list cannot grow (the meter refusing the
  // growth included).
  T* Reach(int32_t index);
  // Element index becomes value; when its copy is refused the list is left
  // as it was, elements grown for it dropped again.
  void Store(int32_t index, const T& value);
  const T* At(int32_t index) const { return mItems.ItemAt(index); }

  dovrbase::clsPCollection<T> mItems;
};

extern template class clsFieldCollection<clsString>;
extern template class clsFieldCollection<int32_t>;
extern template class clsFieldCollection<int16_t>;
extern template class clsFieldCollection<uint64_t>;
extern template class clsFieldCollection<double>;
extern template class clsFieldCollection<float>;
extern template class clsFieldCollection<clsCurrency>;
extern template class clsFieldCollection<clsDateTime>;

}  // namespace velmora

#endif  // VELMORA_ARCHIVE_CELL_LIST_H_
