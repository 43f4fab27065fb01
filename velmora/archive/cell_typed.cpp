// clsTField<T>: the single-value cells of the upper-case column types.

#include "velmora/archive/cell_typed.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "dovrbase/currency.h"
#include "dovrbase/meter.h"
#include "velmora/archive/format.h"

namespace velmora {

namespace {

constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kTwoPow64 = 18446744073709551616.0;
constexpr uint64_t kHighBit = uint64_t{1} << 63;

// Truncation toward zero; a value outside the 32-bit range (NaN included)
// gives -2147483648.
int32_t DoubleToInt32(double v) {
  if (v > -2147483649.0 && v < 2147483648.0) return static_cast<int32_t>(v);
  return INT32_MIN;
}

// Truncation toward zero into 64 bits: values from 2^63 up keep their
// magnitude as unsigned numbers, negative ones are stored as the bits of
// the signed value (-3.7 gives 2^64 - 3). Beyond the range the result
// saturates: 2^64 and more give the largest value; below -2^63, and NaN,
// give the bits of the smallest signed value.
uint64_t DoubleToUInt64(double v) {
  if (v >= kTwoPow64) return UINT64_MAX;
  if (v >= kTwoPow63) return static_cast<uint64_t>(static_cast<int64_t>(v - kTwoPow63)) + kHighBit;
  if (v >= -kTwoPow63) return static_cast<uint64_t>(static_cast<int64_t>(v));
  return kHighBit;
}

int16_t Low16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// Types whose conversions make texts (a text's copy, a date parsed from a
// copy of its text): under a spent meter such a buffer is refused, and the
// value made from it is no value of the source.
template <typename T>
constexpr bool kMadeThroughText = std::is_same_v<T, clsString> || std::is_same_v<T, clsDateTime>;

// Whether a value of T just converted may be a refused buffer's leftover.
template <typename T>
bool ConversionRefused() {
  return kMadeThroughText<T> && dovrbase::MeterSpent();
}

// 0 when equal, 1 when greater, -1 otherwise (so NaN on either side: -1).
int FloatingOrder(double a, double b) {
  if (a == b) return 0;
  return a > b ? 1 : -1;
}

// The amount of a currency value, scaled value / 10^decimals; a count of
// decimals outside 0 to 19 has no power of ten and gives false.
bool CurrencyAmount(const clsCurrency& c, double& amount) {
  const int32_t decimals = c.GetDecimals();
  if (decimals < 0 || decimals >= 20) return false;
  amount = static_cast<double>(c.GetValue()) /
           static_cast<double>(dovrbase::gPowersOfTen[decimals]);
  return true;
}

void StoreLittleEndian(uint8_t* out, uint64_t v, int32_t n) {
  for (int32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t LoadLittleEndian(const uint8_t* in, int32_t n) {
  uint64_t v = 0;
  for (int32_t i = n - 1; i >= 0; --i) v = v << 8 | in[i];
  return v;
}

// Writes n bytes, scrambled in place with key when it is not 0.
bool WriteBytes(uint32_t key, FILE* stream, uint8_t* bytes, int32_t n) {
  if (stream == nullptr) return false;
  if (key != 0) clsString::Scramble(bytes, n, static_cast<int32_t>(key));
  return std::fwrite(bytes, 1, static_cast<size_t>(n), stream) == static_cast<size_t>(n);
}

// Reads exactly n bytes and unscrambles them with key when it is not 0.
bool ReadBytes(uint32_t key, FILE* stream, uint8_t* bytes, int32_t n) {
  if (stream == nullptr) return false;
  if (std::fread(bytes, 1, static_cast<size_t>(n), stream) != static_cast<size_t>(n)) return false;
  if (key != 0) clsString::Unscramble(bytes, n, static_cast<int32_t>(key));
  return true;
}

// A counted string whose text bytes are scrambled with key; the varint
// length stays plain.
bool WriteCounted(uint32_t key, FILE* stream, const clsString& text) {
  if (stream == nullptr) return false;
  const int32_t n = text.GetLength();
  if (!clsString::WriteVarint(stream, static_cast<uint32_t>(n))) return false;
  if (n == 0) return true;
  clsString copy(text);
  if (copy.GetLength() != n) return false;  // the copy could not be allocated
  return WriteBytes(key, stream, reinterpret_cast<uint8_t*>(copy.GetBuffer()), n);
}

// Reads a counted string and unscrambles its text bytes. False, with the
// empty text, at the end of input, for a malformed length or a cut-off
// text. Throws "clsString: length overflow!" above the counted limit.
bool ReadCounted(uint32_t key, FILE* stream, clsString& text) {
  text = clsString();
  if (stream == nullptr) return false;
  if (!text.ReadCounted(stream)) return false;
  const int32_t n = text.GetLength();
  // ReadCounted also gives the empty text for a stream already at its end.
  if (n == 0) return !std::feof(stream);
  if (key != 0) {
    clsString::Unscramble(reinterpret_cast<uint8_t*>(text.GetBuffer()), n,
                          static_cast<int32_t>(key));
  }
  return true;
}

// ---- Per-type rules ----

// The number types: their bits in a fixed number of little-endian bytes.
template <typename T, typename Unsigned>
struct NumberRules {
  static constexpr int32_t kSize = sizeof(T);

  static uint64_t BitsOf(T v) {
    Unsigned b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  }
  static T FromBits(uint64_t bits) {
    const auto b = static_cast<Unsigned>(bits);
    T v;
    std::memcpy(&v, &b, sizeof v);
    return v;
  }

  static int32_t MinEncodedBytes() { return kSize; }
  static clsDateTime DateOf(T v) { return clsDateTime(static_cast<double>(v)); }
  static int Order(T a, T b) {
    if constexpr (std::is_floating_point_v<T>) {
      return FloatingOrder(a, b);
    } else {
      return a < b ? -1 : (a > b ? 1 : 0);
    }
  }
  static bool Write(uint32_t key, FILE* stream, T v) {
    uint8_t bytes[kSize];
    StoreLittleEndian(bytes, BitsOf(v), kSize);
    return WriteBytes(key, stream, bytes, kSize);
  }
  static bool Read(uint32_t key, FILE* stream, T& v) {
    uint8_t bytes[kSize];
    if (!ReadBytes(key, stream, bytes, kSize)) {
      v = T();
      return false;
    }
    v = FromBits(LoadLittleEndian(bytes, kSize));
    return true;
  }
  // Fixed buffers are copied as they stand: the key is not used.
  static int32_t Load(uint32_t, const uint8_t* buffer, int32_t length, T& v) {
    if (buffer == nullptr || length < kSize) return 0;
    v = FromBits(LoadLittleEndian(buffer, kSize));
    return kSize;
  }
};

template <typename T>
struct Rules;

template <>
struct Rules<int32_t> : NumberRules<int32_t, uint32_t> {
  static clsString TextOf(int32_t v) { return clsString().FromInt64(v); }
  static int32_t FromText(const clsString& t) { return TextToInt(t); }
  static int32_t FromInt(int32_t v) { return v; }
  static int32_t FromUInt64(uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
  static int32_t FromDouble(double v) { return DoubleToInt32(v); }
};

template <>
struct Rules<int16_t> : NumberRules<int16_t, uint16_t> {
  static clsString TextOf(int16_t v) { return clsString().FromInt64(v); }
  static int16_t FromText(const clsString& t) { return Low16(TextToInt(t)); }
  static int16_t FromInt(int32_t v) { return Low16(v); }
  static int16_t FromUInt64(uint64_t v) { return Low16(static_cast<int64_t>(v & 0xFFFF)); }
  static int16_t FromDouble(double v) { return Low16(DoubleToInt32(v)); }
};

template <>
struct Rules<uint64_t> : NumberRules<uint64_t, uint64_t> {
  static clsString TextOf(uint64_t v) {
    clsString s;
    s.FromUInt64(v, 10, 0);
    return s;
  }
  // The text's digits in wrapping 64-bit arithmetic: «-1» gives 2^64 - 1.
  static uint64_t FromText(const clsString& t) { return static_cast<uint64_t>(TextToInt64(t)); }
  static uint64_t FromInt(int32_t v) { return static_cast<uint64_t>(int64_t{v}); }
  static uint64_t FromUInt64(uint64_t v) { return v; }
  static uint64_t FromDouble(double v) { return DoubleToUInt64(v); }
};

template <>
struct Rules<double> : NumberRules<double, uint64_t> {
  static clsString TextOf(double v) { return clsString().FromDouble(v, -1); }
  static double FromText(const clsString& t) { return TextToDouble(t); }
  static double FromInt(int32_t v) { return v; }
  static double FromUInt64(uint64_t v) { return static_cast<double>(v); }
  static double FromDouble(double v) { return v; }
};

template <>
struct Rules<float> : NumberRules<float, uint32_t> {
  static clsString TextOf(float v) { return clsString().FromDouble(static_cast<double>(v), -1); }
  static float FromText(const clsString& t) { return static_cast<float>(TextToDouble(t)); }
  static float FromInt(int32_t v) { return static_cast<float>(v); }
  static float FromUInt64(uint64_t v) { return static_cast<float>(v); }
  static float FromDouble(double v) { return static_cast<float>(v); }
};

template <>
struct Rules<clsCurrency> {
  static clsString TextOf(const clsCurrency& v) { return v.ToString(); }
  static clsCurrency FromText(const clsString& t) { return TextToCurrency(t); }
  static clsCurrency FromInt(int32_t v) { return clsCurrency(static_cast<double>(v)); }
  static clsCurrency FromUInt64(uint64_t v) { return clsCurrency(static_cast<double>(v)); }
  static clsCurrency FromDouble(double v) { return clsCurrency(v); }
  static clsDateTime DateOf(const clsCurrency& v) {
    double amount = 0;
    return CurrencyAmount(v, amount) ? clsDateTime(amount) : clsDateTime();
  }
  // Amounts compared as doubles; one without a power of ten counts as 0.
  static int Order(const clsCurrency& a, const clsCurrency& b) {
    double x = 0;
    double y = 0;
    if (!CurrencyAmount(a, x)) x = 0;
    if (!CurrencyAmount(b, y)) y = 0;
    return FloatingOrder(x, y);
  }
  static int32_t MinEncodedBytes() { return kCurrencyBytes; }
  static bool Write(uint32_t key, FILE* stream, const clsCurrency& v) {
    uint8_t bytes[kCurrencyBytes] = {};
    StoreLittleEndian(bytes, static_cast<uint64_t>(v.GetValue()), 8);
    StoreLittleEndian(bytes + 8, static_cast<uint32_t>(v.GetDecimals()), 4);
    return WriteBytes(key, stream, bytes, kCurrencyBytes);
  }
  static clsCurrency FromBytes(const uint8_t* bytes) {
    return clsCurrency(static_cast<int64_t>(LoadLittleEndian(bytes, 8)),
                       static_cast<int32_t>(static_cast<uint32_t>(LoadLittleEndian(bytes + 8, 4))));
  }
  static bool Read(uint32_t key, FILE* stream, clsCurrency& v) {
    uint8_t bytes[kCurrencyBytes];
    if (!ReadBytes(key, stream, bytes, kCurrencyBytes)) {
      v = clsCurrency();
      return false;
    }
    v = FromBytes(bytes);
    return true;
  }
  static int32_t Load(uint32_t, const uint8_t* buffer, int32_t length, clsCurrency& v) {
    if (buffer == nullptr || length < kCurrencyBytes) return 0;
    v = FromBytes(buffer);
    return kCurrencyBytes;
  }
};

template <>
struct Rules<clsDateTime> {
  static clsString TextOf(const clsDateTime& v) { return v.ToString(); }
  static clsDateTime FromText(const clsString& t) {
    clsDateTime d;
    d.Parse(t);
    return d;
  }
  static clsDateTime FromInt(int32_t v) { return clsDateTime(static_cast<double>(v)); }
  static clsDateTime FromUInt64(uint64_t v) { return clsDateTime(static_cast<double>(v)); }
  static clsDateTime FromDouble(double v) { return clsDateTime(v); }
  static clsDateTime DateOf(const clsDateTime& v) { return v; }
  // The 8 bytes as unsigned bytes from the first: chronological order.
  static int Order(const clsDateTime& a, const clsDateTime& b) {
    const int r = std::memcmp(a.GetBytes(), b.GetBytes(), kRawDateBytes);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  static int32_t MinEncodedBytes() { return 1; }
  static bool Write(uint32_t key, FILE* stream, const clsDateTime& v) {
    const clsString raw = v.ToRaw();
    // Raw bytes whose buffer was refused would be written as the empty date.
    if (raw.GetLength() == 0 && v.GetDay() != 0) return false;
    return WriteCounted(key, stream, raw);
  }
  static bool Read(uint32_t key, FILE* stream, clsDateTime& v) {
    v = clsDateTime();
    clsString raw;
    if (!ReadCounted(key, stream, raw)) return false;
    if (raw.GetLength() == 0) return true;
    // The writer stores 0 or 8 bytes; any other length holds no date.
    if (raw.GetLength() != kRawDateBytes) return false;
    v.SetRaw(reinterpret_cast<const uint8_t*>(raw.GetBuffer()));
    v.IsValid();  // an impossible date becomes the empty date
    return true;
  }
  // Copied as they stand, without validation.
  static int32_t Load(uint32_t, const uint8_t* buffer, int32_t length, clsDateTime& v) {
    if (buffer == nullptr || length < kRawDateBytes) return 0;
    v.SetRaw(buffer);
    return kRawDateBytes;
  }
};

template <>
struct Rules<clsString> {
  static clsString TextOf(const clsString& v) { return v; }
  static clsString FromText(const clsString& t) { return t; }
  static clsString FromInt(int32_t v) { return clsString().FromInt64(v); }
  static clsString FromUInt64(uint64_t v) { return Rules<uint64_t>::TextOf(v); }
  static clsString FromDouble(double v) { return clsString().FromDouble(v, -1); }
  static clsDateTime DateOf(const clsString& v) { return Rules<clsDateTime>::FromText(v); }
  // Case-insensitive; the empty text first.
  static int Order(const clsString& a, const clsString& b) {
    const int r = a.CompareNoCase(b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  static int32_t MinEncodedBytes() { return 1; }
  static bool Write(uint32_t key, FILE* stream, const clsString& v) {
    return WriteCounted(key, stream, v);
  }
  static bool Read(uint32_t key, FILE* stream, clsString& v) { return ReadCounted(key, stream, v); }
  // length bytes (a negative length: up to the NUL), unscrambled in place.
  // A text whose buffer was refused keeps what it held, which is neither
  // read nor unscrambled: nothing is read then.
  static int32_t Load(uint32_t key, const uint8_t* buffer, int32_t length, clsString& v) {
    if (buffer == nullptr) return 0;
    const char* text = reinterpret_cast<const char*>(buffer);
    const size_t expected = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    v.Set(text, length);
    const int32_t n = v.GetLength();
    if (dovrbase::MeterSpent() &&
        (static_cast<size_t>(n) != expected ||
         (n > 0 && std::memcmp(v.GetBuffer(), text, expected) != 0))) {
      return 0;
    }
    if (key != 0 && n > 0) {
      clsString::Unscramble(reinterpret_cast<uint8_t*>(v.GetBuffer()), n,
                            static_cast<int32_t>(key));
    }
    return n;
  }
};

}  // namespace

// ---- Per-type rules, as members ----

template <typename T>
clsString clsTField<T>::TextOf(const T& value) {
  return Rules<T>::TextOf(value);
}
template <typename T>
T clsTField<T>::FromText(const clsString& text) {
  return Rules<T>::FromText(text);
}
template <typename T>
T clsTField<T>::FromInt(int32_t value) {
  return Rules<T>::FromInt(value);
}
template <typename T>
T clsTField<T>::FromUInt64(uint64_t value) {
  return Rules<T>::FromUInt64(value);
}
template <typename T>
T clsTField<T>::FromDouble(double value) {
  return Rules<T>::FromDouble(value);
}
// A date converts as its day number with the time as fraction; a text cell
// takes its text form.
template <typename T>
T clsTField<T>::FromDate(const clsDateTime& value) {
  if constexpr (std::is_same_v<T, clsString>) {
    return value.ToString();
  } else if constexpr (std::is_same_v<T, clsDateTime>) {
    return value;
  } else {
    return Rules<T>::FromDouble(value.ToDouble());
  }
}
template <typename T>
clsDateTime clsTField<T>::DateOf(const T& value) {
  return Rules<T>::DateOf(value);
}
template <typename T>
int clsTField<T>::Order(const T& a, const T& b) {
  return Rules<T>::Order(a, b);
}
template <typename T>
bool clsTField<T>::WriteValue(uint32_t key, FILE* stream, const T& value) {
  return Rules<T>::Write(key, stream, value);
}
template <typename T>
bool clsTField<T>::ReadValue(uint32_t key, FILE* stream, T& value) {
  return Rules<T>::Read(key, stream, value);
}
template <typename T>
int32_t clsTField<T>::LoadValue(uint32_t key, const uint8_t* buffer, int32_t length, T& value) {
  return Rules<T>::Load(key, buffer, length, value);
}
template <typename T>
int32_t clsTField<T>::MinEncodedBytes() {
  return Rules<T>::MinEncodedBytes();
}

// ---- The cell ----

template <typename T>
clsField* clsTField<T>::Clone() const {
  auto* copy = dovrbase::NewObject<clsTField<T>>(mValue);
  if constexpr (std::is_same_v<T, clsString>) {
    // A copy whose text buffer was refused holds no copy of the value.
    if (copy != nullptr && copy->mValue.GetLength() != mValue.GetLength()) {
      delete copy;
      return nullptr;
    }
  }
  return copy;
}

// Every setter stores whole or not at all: a text is copied into the cell
// in one assignment, which keeps the old text when its buffer is refused,
// and a value converted through a text under a spent meter is not stored.
template <typename T>
void clsTField<T>::SetString(const clsString& text, int32_t) {
  if constexpr (std::is_same_v<T, clsString>) {
    mValue = text;
  } else {
    const T value = FromText(text);
    if (ConversionRefused<T>()) return;
    mValue = value;
  }
}
template <typename T>
void clsTField<T>::SetInt(int32_t value, int32_t) {
  const T converted = FromInt(value);
  if (ConversionRefused<T>()) return;
  SetValue(converted);
}
template <typename T>
void clsTField<T>::SetInt64(uint64_t value, int32_t) {
  const T converted = FromUInt64(value);
  if (ConversionRefused<T>()) return;
  SetValue(converted);
}
template <typename T>
void clsTField<T>::SetDouble(double value, int32_t) {
  const T converted = FromDouble(value);
  if (ConversionRefused<T>()) return;
  SetValue(converted);
}
template <typename T>
void clsTField<T>::SetCurrency(const clsCurrency& value, int32_t) {
  const clsString text = value.ToString();
  if (dovrbase::MeterSpent()) return;
  SetString(text, 0);
}
template <typename T>
void clsTField<T>::SetDateTime(const clsDateTime& value, int32_t) {
  const T converted = FromDate(value);
  if (ConversionRefused<T>()) return;
  SetValue(converted);
}

template <typename T>
clsField* clsTField<T>::MakeString(clsString& text, int32_t) const {
  if constexpr (std::is_same_v<T, clsString>) {
    auto* made = dovrbase::NewObject<clsTField<T>>();
    if (made != nullptr) made->mValue.Swap(text);
    return made;
  } else {
    // A date read from a text whose copy was refused is no date of it:
    // the refusal spent the meter, which the caller reads.
    return dovrbase::NewObject<clsTField<T>>(FromText(text));
  }
}
template <typename T>
bool clsTField<T>::TakeValue(clsField& made) {
  auto* other = dynamic_cast<clsTField<T>*>(&made);
  if (other == nullptr) return false;
  if constexpr (std::is_same_v<T, clsString>) {
    mValue.Swap(other->mValue);
  } else {
    std::swap(mValue, other->mValue);
  }
  return true;
}

// A text cell un-quotes the field (outer quotes dropped, doubled quotes
// kept once) and turns every token back into CR LF.
template <typename T>
void clsTField<T>::SetText(const clsString& text, const clsString& token) {
  if constexpr (std::is_same_v<T, clsString>) {
    clsString plain(text);
    plain.Unquote();
    const clsString value = plain.Replace(token, clsString("\r\n"));
    if (dovrbase::MeterSpent()) return;
    SetString(value, 0);
  } else {
    SetString(text, 0);
  }
}

// A text cell writes CR LF as token and the whole in double quotes, inner
// double quotes doubled.
template <typename T>
clsString clsTField<T>::GetText(const clsString& token) const {
  if constexpr (std::is_same_v<T, clsString>) {
    return GetString(0).Replace(clsString("\r\n"), token).Quote('"');
  } else {
    return GetString(0);
  }
}

template <typename T>
clsString clsTField<T>::GetString(int32_t) const {
  return TextOf(Value());
}
template <typename T>
int32_t clsTField<T>::GetInt(int32_t index) const {
  // The text of a 32-bit or 16-bit integer reads back as the integer
  // itself: the value is returned without its text.
  if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, int16_t>) {
    return Value();
  } else {
    return TextToInt(GetString(index));
  }
}
template <typename T>
int64_t clsTField<T>::GetInt64(int32_t index) const {
  return TextToInt64(GetString(index));
}
template <typename T>
double clsTField<T>::GetDouble(int32_t index) const {
  return TextToDouble(GetString(index));
}
template <typename T>
clsCurrency clsTField<T>::GetCurrency(int32_t index) const {
  return TextToCurrency(GetString(index));
}
template <typename T>
clsDateTime clsTField<T>::GetDateTime(int32_t) const {
  return DateOf(Value());
}

template <typename T>
int clsTField<T>::Compare(const clsField* other) const {
  if (dynamic_cast<const clsTField<T>*>(other) == nullptr) return 1;
  return CompareValue(other);
}

template <typename T>
int clsTField<T>::CompareValue(const clsField* other) const {
  // Every comparison of cells (a where test, a sort, a join) passes here.
  dovrbase::ChargeComparisons(1);
  if (other == nullptr) return 1;
  // A cell of exactly this class (the common case of a where clause) is
  // known without the full cast.
  const auto* same = typeid(*other) == typeid(clsTField<T>)
                         ? static_cast<const clsTField<T>*>(other)
                         : dynamic_cast<const clsTField<T>*>(other);
  if (same == nullptr) return CompareAcross(*this, *other);
  return Order(Value(), same->Value());
}

template <typename T>
int32_t clsTField<T>::LoadFixed(uint32_t key, const uint8_t* buffer, int32_t length) {
  return LoadValue(key, buffer, length, mValue);
}
template <typename T>
bool clsTField<T>::Read(uint32_t key, FILE* stream) {
  return ReadValue(key, stream, mValue);
}
template <typename T>
bool clsTField<T>::Write(uint32_t key, FILE* stream) const {
  return WriteValue(key, stream, mValue);
}

template class clsTField<clsString>;
template class clsTField<int32_t>;
template class clsTField<int16_t>;
template class clsTField<uint64_t>;
template class clsTField<double>;
template class clsTField<float>;
template class clsTField<clsCurrency>;
template class clsTField<clsDateTime>;

}  // namespace velmora
