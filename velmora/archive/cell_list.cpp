// clsFieldCollection<T>: the list cells of the lower-case column types.

#include "velmora/archive/cell_list.h"

#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "dovrbase/meter.h"
#include "velmora/archive/cell_typed.h"
#include "velmora/archive/format.h"
#include "velmora/archive/limits.h"

namespace velmora {

namespace {

// The bytes left in a seekable stream from its position on, or -1 when the
// stream cannot tell (a pipe).
int64_t RemainingBytes(FILE* stream) {
  const long here = std::ftell(stream);
  if (here < 0 || std::fseek(stream, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(stream);
  if (std::fseek(stream, here, SEEK_SET) != 0) return -1;
  return end < here ? 0 : static_cast<int64_t>(end) - here;
}

// Takes n elements' work and bytes from the running computation's meter;
// false, nothing taken but the work, when it refuses them. The bytes stay
// held until the computation ends: an over-count, never an under-count.
bool ChargeElements(int64_t n) {
  if (!dovrbase::ChargeWork(n * kCostElementAdded)) return false;
  dovrbase::clsMeter* meter = dovrbase::CurrentMeter();
  return meter == nullptr || meter->Hold(n * kElementBytes);
}

// Types whose conversions make texts: a value converted under a spent
// meter may be a refused buffer's leftover (see cell_typed.cpp).
template <typename T>
bool ConversionRefused() {
  return (std::is_same_v<T, clsString> || std::is_same_v<T, clsDateTime>) &&
         dovrbase::MeterSpent();
}

}  // namespace

template <typename T>
T* clsFieldCollection<T>::Reach(int32_t index) {
  if (index < 0 || index >= kMaxListCount) return nullptr;
  const int32_t count = mItems.GetCount();
  if (index >= count) {
    const int32_t added = index + 1 - count;
    if (!ChargeElements(added) || mItems.AddCopies(T(), added) < 0) return nullptr;
  }
  return mItems.ItemAt(index);
}

template <typename T>
void clsFieldCollection<T>::Store(int32_t index, const T& value) {
  const int32_t count = mItems.GetCount();
  T* e = Reach(index);
  if (e == nullptr) return;
  *e = value;
  if constexpr (std::is_same_v<T, clsString>) {
    // A refused copy left the element as it was: an element that already
    // was keeps its old text, the ones grown for it go again.
    if (index >= count && e->GetLength() != value.GetLength()) {
      while (mItems.GetCount() > count) mItems.RemoveAt(mItems.GetCount() - 1);
    }
  }
}

template <typename T>
clsField* clsFieldCollection<T>::Clone() const {
  const int32_t count = mItems.GetCount();
  if (!ChargeElements(count)) return nullptr;
  std::unique_ptr<clsFieldCollection<T>> copy(dovrbase::NewObject<clsFieldCollection<T>>());
  if (copy == nullptr || !copy->mItems.Reserve(count)) return nullptr;
  for (int32_t i = 0; i < count; ++i) {
    const T& element = *mItems.ItemAt(i);
    if (copy->mItems.AddCopies(element, 1) < 0) return nullptr;
    if constexpr (std::is_same_v<T, clsString>) {
      if (copy->mItems.ItemAt(i)->GetLength() != element.GetLength()) return nullptr;
    }
  }
  return copy.release();
}

template <typename T>
void clsFieldCollection<T>::SetString(const clsString& text, int32_t index) {
  if constexpr (std::is_same_v<T, clsString>) {
    Store(index, text);
  } else {
    const T value = clsTField<T>::FromText(text);
    if (ConversionRefused<T>()) return;
    Store(index, value);
  }
}
template <typename T>
void clsFieldCollection<T>::SetInt(int32_t value, int32_t index) {
  const T converted = clsTField<T>::FromInt(value);
  if (ConversionRefused<T>()) return;
  Store(index, converted);
}
template <typename T>
void clsFieldCollection<T>::SetInt64(uint64_t value, int32_t index) {
  const T converted = clsTField<T>::FromUInt64(value);
  if (ConversionRefused<T>()) return;
  Store(index, converted);
}
template <typename T>
void clsFieldCollection<T>::SetDouble(double value, int32_t index) {
  const T converted = clsTField<T>::FromDouble(value);
  if (ConversionRefused<T>()) return;
  Store(index, converted);
}
template <typename T>
void clsFieldCollection<T>::SetCurrency(const clsCurrency& value, int32_t index) {
  const clsString text = value.ToString();
  if (dovrbase::MeterSpent()) return;
  SetString(text, index);
}
template <typename T>
void clsFieldCollection<T>::SetDateTime(const clsDateTime& value, int32_t index) {
  const T converted = clsTField<T>::FromDate(value);
  if (ConversionRefused<T>()) return;
  Store(index, converted);
}

template <typename T>
void clsFieldCollection<T>::SetText(const clsString& text, const clsString& separator) {
  if (separator.GetLength() == 0) {
    SetString(text, 0);
    return;
  }
  // The new elements are made first, each a heap value of its own; only
  // when every one was made whole do they take their places, by pointer,
  // in room made beforehand: nothing can fail once the first is placed.
  const char cut = *separator.CharAt(0);
  std::vector<std::unique_ptr<T>> made;
  int32_t position = 0;
  // Pieces beyond the longest list are not stored.
  for (int32_t k = 0; position != -1 && k < kMaxListCount; ++k) {
    const clsString piece = text.GetToken(cut, position, false, false);
    if (dovrbase::MeterSpent()) return;
    std::unique_ptr<T> element;
    if constexpr (std::is_same_v<T, clsString>) {
      element.reset(dovrbase::NewObject<T>(piece));
      if (element == nullptr || element->GetLength() != piece.GetLength()) return;
    } else {
      element.reset(dovrbase::NewObject<T>(clsTField<T>::FromText(piece)));
      if (element == nullptr || ConversionRefused<T>()) return;
    }
    made.push_back(std::move(element));
  }
  const int32_t count = mItems.GetCount();
  const int32_t pieces = static_cast<int32_t>(made.size());
  if (pieces > count && (!ChargeElements(pieces - count) || !mItems.Reserve(pieces + 1))) return;
  for (int32_t k = 0; k < pieces; ++k) {
    if (k < count) {
      mItems.ClearAt(k);
      mItems.PutAt(k, made[static_cast<size_t>(k)].release());
    } else {
      mItems.Add(made[static_cast<size_t>(k)].release());
    }
  }
}

template <typename T>
clsField* clsFieldCollection<T>::MakeString(clsString& text, int32_t index) const {
  clsField* made = Clone();
  if (made != nullptr) made->SetString(text, index);
  return made;
}
template <typename T>
bool clsFieldCollection<T>::TakeValue(clsField& made) {
  auto* other = dynamic_cast<clsFieldCollection<T>*>(&made);
  if (other == nullptr) return false;
  mItems.Swap(other->mItems);
  return true;
}

template <typename T>
clsString clsFieldCollection<T>::GetText(const clsString& separator) const {
  clsString out;
  for (int32_t i = 0; i < mItems.GetCount(); ++i) {
    if (i > 0) out.Append(separator.GetBuffer(), separator.GetLength());
    const clsString text = GetString(i);
    out.Append(text.GetBuffer(), text.GetLength());
  }
  return out;
}

template <typename T>
clsString clsFieldCollection<T>::GetString(int32_t index) const {
  const T* e = At(index);
  return e == nullptr ? clsString() : clsTField<T>::TextOf(*e);
}
template <typename T>
int32_t clsFieldCollection<T>::GetInt(int32_t index) const {
  return At(index) == nullptr ? 0 : TextToInt(GetString(index));
}
template <typename T>
int64_t clsFieldCollection<T>::GetInt64(int32_t index) const {
  return At(index) == nullptr ? 0 : TextToInt64(GetString(index));
}
template <typename T>
double clsFieldCollection<T>::GetDouble(int32_t index) const {
  return At(index) == nullptr ? 0.0 : TextToDouble(GetString(index));
}
template <typename T>
clsCurrency clsFieldCollection<T>::GetCurrency(int32_t index) const {
  return At(index) == nullptr ? clsCurrency() : TextToCurrency(GetString(index));
}
template <typename T>
clsDateTime clsFieldCollection<T>::GetDateTime(int32_t) const {
  return clsDateTime();
}

template <typename T>
int clsFieldCollection<T>::Compare(const clsField* other) const {
  if (dynamic_cast<const clsFieldCollection<T>*>(other) == nullptr) return 1;
  return CompareValue(other);
}

template <typename T>
int clsFieldCollection<T>::CompareValue(const clsField* other) const {
  // Every comparison of cells (a where test, a sort, a join) passes here.
  dovrbase::ChargeComparisons(1);
  if (other == nullptr) return 1;
  const auto* list = dynamic_cast<const clsFieldCollection<T>*>(other);
  if (list == nullptr) return CompareAcross(*this, *other);
  const int32_t count = mItems.GetCount();
  const int32_t otherCount = list->mItems.GetCount();
  // Each pair of elements compared is charged, text elements by their
  // bytes too (their comparison charges them).
  int32_t i = 0;
  int r = 0;
  for (; i < count && i < otherCount && r == 0; ++i) {
    const T& a = *mItems.ItemAt(i);
    const T& b = *list->mItems.ItemAt(i);
    if constexpr (std::is_floating_point_v<T>) {
      r = a < b ? -1 : (a > b ? 1 : 0);
    } else {
      r = clsTField<T>::Order(a, b);
    }
  }
  dovrbase::ChargeWork(int64_t{i} * kCostElementCompared);
  if (r != 0) return r;
  if (count != otherCount) return count > otherCount ? 1 : -1;
  return 0;
}

template <typename T>
int32_t clsFieldCollection<T>::LoadFixed(uint32_t key, const uint8_t* buffer, int32_t length) {
  T* first = mItems.ItemAt(0);
  return first == nullptr ? 0 : clsTField<T>::LoadValue(key, buffer, length, *first);
}

template <typename T>
bool clsFieldCollection<T>::Write(uint32_t key, FILE* stream) const {
  if (stream == nullptr) return false;
  const int32_t count = mItems.GetCount();
  if (!clsString::WriteVarint(stream, static_cast<uint32_t>(count))) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (!clsTField<T>::WriteValue(key, stream, *mItems.ItemAt(i))) return false;
  }
  return true;
}

template <typename T>
bool clsFieldCollection<T>::Read(uint32_t key, FILE* stream) {
  if (stream == nullptr) return false;
  uint32_t count = 0;
  if (clsString::ReadVarint(stream, count) <= 0) return false;
  if (count == 0) return true;
  const int32_t held = mItems.GetCount();
  if (count > static_cast<uint32_t>(kMaxListCount - held)) return false;
  const int64_t remaining = RemainingBytes(stream);
  if (remaining >= 0 && int64_t{count} * clsTField<T>::MinEncodedBytes() > remaining) return false;
  // The elements are appended only once all of them have been read, so a
  // cut-off list (or a throw from a text element) leaves the cell as it was.
  std::vector<std::unique_ptr<T>> read;
  for (uint32_t i = 0; i < count; ++i) {
    auto element = std::unique_ptr<T>(dovrbase::NewObject<T>());
    if (element == nullptr || !clsTField<T>::ReadValue(key, stream, *element)) return false;
    read.push_back(std::move(element));
  }
  for (auto& element : read) {
    if (mItems.Add(element.get()) < 0) return false;  // the rest is discarded
    element.release();
  }
  return true;
}

template class clsFieldCollection<clsString>;
template class clsFieldCollection<int32_t>;
template class clsFieldCollection<int16_t>;
template class clsFieldCollection<uint64_t>;
template class clsFieldCollection<double>;
template class clsFieldCollection<float>;
template class clsFieldCollection<clsCurrency>;
template class clsFieldCollection<clsDateTime>;

}  // namespace velmora
