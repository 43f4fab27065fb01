// Typed cells: conversions per type, getters, orders, and the file
// encodings. Expected bytes for key 4817 were worked out apart from this
// code, with a scrambler written from the format's description.

#include "velmora/archive/cell_typed.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "cell_io.h"
#include "velmora/archive/format.h"

namespace velmora {
namespace {

using testing::Cell;
using testing::Decode;
using testing::Encode;
using testing::Hex;
using testing::Std;
using testing::Str;
using testing::ToHex;

// Key for the scrambled rows. Key 0 writes the plain bytes.
constexpr uint32_t kKey = 4817;
// 10/12/2026 as a day number (days from 01/01/0000).
constexpr int32_t kDay = 740324;

// Builds a clsDateTime through Set. The time fields default to 0, so Date(y, m, d) is midnight.
clsDateTime Date(int32_t y, int32_t m, int32_t d, int32_t h = 0, int32_t mi = 0, int32_t ms = 0) {
  clsDateTime date;
  date.Set(y, m, d, h, mi, ms);
  return date;
}

// Each setter converts its argument into the cell's own type, and GetString shows the stored
// result. Doubles truncate toward zero. Out-of-range or NaN doubles become the type's edge value,
// for example INT32_MIN for L. Integers keep their low bits, for example 2^32 + 5 becomes 5 in 32
// bits. Dates become day numbers, with the time as a fraction for F.
TEST(TypedCell, SettersConvertIntoTheCellsType) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    char letter;
    // Cases that need the local nan capture it by reference. The rest are plain lambdas.
    std::function<void(clsField&)> set;
    const char* text;
  } kCases[] = {
      {'L', [](clsField& f) { f.SetDouble(-2.9, 0); }, "-2"},
      {'L', [](clsField& f) { f.SetDouble(3e10, 0); }, "-2147483648"},
      {'L', [&](clsField& f) { f.SetDouble(nan, 0); }, "-2147483648"},
      {'L', [](clsField& f) { f.SetString(clsString("  42abc"), 0); }, "42"},
      {'L', [](clsField& f) { f.SetString(clsString(""), 0); }, "0"},
      {'L', [](clsField& f) { f.SetString(clsString("99999999999"), 0); }, "2147483647"},
      {'L', [](clsField& f) { f.SetInt64((uint64_t{1} << 32) + 5, 0); }, "5"},
      {'L', [](clsField& f) { f.SetDateTime(Date(2026, 12, 10, 18), 0); }, "740324"},
      {'L', [](clsField& f) { f.SetCurrency(clsCurrency(1999, 2), 0); }, "19"},
      {'I', [](clsField& f) { f.SetInt(70000, 0); }, "4464"},
      {'I', [](clsField& f) { f.SetString(clsString("70000"), 0); }, "4464"},
      {'I', [](clsField& f) { f.SetInt64(UINT64_MAX, 0); }, "-1"},
      {'I', [](clsField& f) { f.SetDouble(-1.9, 0); }, "-1"},
      {'I', [](clsField& f) { f.SetDouble(3e10, 0); }, "0"},  // -2^31, low 16 bits
      {'U', [](clsField& f) { f.SetString(clsString("-1"), 0); }, "18446744073709551615"},
      {'U', [](clsField& f) { f.SetString(clsString("18446744073709551615"), 0); },
       "18446744073709551615"},
      {'U', [](clsField& f) { f.SetInt(-1, 0); }, "18446744073709551615"},
      {'U', [](clsField& f) { f.SetDouble(-3.7, 0); }, "18446744073709551613"},
      {'U', [](clsField& f) { f.SetDouble(1e19, 0); }, "10000000000000000000"},
      {'U', [](clsField& f) { f.SetDouble(1e30, 0); }, "18446744073709551615"},
      {'U', [](clsField& f) { f.SetDouble(-1e30, 0); }, "9223372036854775808"},
      {'U', [&](clsField& f) { f.SetDouble(nan, 0); }, "9223372036854775808"},
      {'U', [](clsField& f) { f.SetDateTime(Date(2026, 12, 10), 0); }, "740324"},
      {'F', [](clsField& f) { f.SetInt64(UINT64_MAX, 0); }, "18446744073709551616"},
      {'F', [](clsField& f) { f.SetString(clsString("2,5"), 0); }, "2.5"},
      {'F', [](clsField& f) { f.SetString(clsString("0x10"), 0); }, "16"},
      {'F', [](clsField& f) { f.SetDouble(1e-12, 0); }, "0"},
      {'F', [](clsField& f) { f.SetDouble(1.0 / 3, 0); }, "0.3333333333"},
      {'F', [](clsField& f) { f.SetDateTime(Date(2026, 12, 10, 18), 0); }, "740324.75"},
      {'S', [](clsField& f) { f.SetDouble(0.1, 0); }, "0.1000000015"},
      {'S', [](clsField& f) { f.SetInt64(UINT64_MAX, 0); }, "18446744073709551616"},
      {'S', [](clsField& f) { f.SetInt(16777217, 0); }, "16777216"},
      {'C', [](clsField& f) { f.SetDouble(0.125, 0); }, "0.13"},
      {'C', [](clsField& f) { f.SetDouble(-0.125, 0); }, "-0.13"},
      {'C', [](clsField& f) { f.SetString(clsString("12.5"), 0); }, "12.50"},
      {'C', [](clsField& f) { f.SetCurrency(clsCurrency(1234567, 4), 0); }, "123.46"},
      {'C', [](clsField& f) { f.SetInt64(5, 0); }, "5.00"},
      {'C', [](clsField& f) { f.SetInt(-3, 0); }, "-3.00"},
      {'C', [](clsField& f) { f.SetDouble(1e300, 0); }, "92233720368547758.07"},
      {'C', [&](clsField& f) { f.SetDouble(nan, 0); }, "0.00"},
      {'D', [](clsField& f) { f.SetString(clsString("10/12/2026"), 0); }, "10/12/2026"},
      {'D', [](clsField& f) { f.SetString(clsString("garbage"), 0); }, ""},
      {'D', [](clsField& f) { f.SetInt(100, 0); }, ""},
      {'D', [](clsField& f) { f.SetInt(kDay, 0); }, "10/12/2026"},
      {'D', [](clsField& f) { f.SetInt64(kDay, 0); }, "10/12/2026"},
      {'D', [](clsField& f) { f.SetDouble(kDay + 0.5, 0); }, "10/12/2026 12:00:00"},
      {'T', [](clsField& f) { f.SetInt(-5, 0); }, "-5"},
      {'T', [](clsField& f) { f.SetInt64(UINT64_MAX, 0); }, "18446744073709551615"},
      {'T', [](clsField& f) { f.SetDouble(2.5, 0); }, "2.5"},
      {'T', [](clsField& f) { f.SetDateTime(Date(2026, 12, 10), 0); }, "10/12/2026"},
      {'T', [](clsField& f) { f.SetCurrency(clsCurrency(12.34), 0); }, "12.34"},
  };
  // A fresh cell per case, so no case sees the value a previous one left.
  for (const auto& c : kCases) {
    auto cell = Cell(c.letter);
    c.set(*cell);
    // Worked values: 0.125 in C rounds away from zero to 0.13. 16777217 in S rounds to 16777216,
    // the nearest float. A date at 18:00 is 740324 + 18/24 = 740324.75 in F.
    EXPECT_EQ(Std(cell->GetString(0)), c.text) << c.letter << " -> " << c.text;
  }
}

// For these types the getters read the value's text form, not its binary value. That is why a date
// gives GetInt 10 and GetDouble 10.0: both stop at the first '/'.
TEST(TypedCell, GettersReadTheTextForm) {
  const struct {
    char letter;
    const char* value;
    const char* text;
    int32_t asInt;
    int64_t asInt64;
    double asDouble;
    // `hundredths` is GetCurrency's value at 2 decimals. For example, "12.5" gives 1250.
    int64_t hundredths;
  } kCases[] = {
      {'F', "2.5", "2.5", 2, 185, 2.5, 250},
      {'F', "0.000000000001", "0", 0, 0, 0.0, 0},
      {'C', "12.5", "12.50", 12, 11850, 12.5, 1250},
      {'D', "10/12/2026", "10/12/2026", 10, 991192026, 10.0, 1000},
      {'D', "", "", 0, 0, 0.0, 0},
      {'U', "18446744073709551615", "18446744073709551615", INT32_MAX, -1,
       18446744073709551615.0, INT64_MAX},
      {'L', "-5", "-5", -5, -5, -5.0, -500},
      {'I', "-32768", "-32768", -32768, -32768, -32768.0, -3276800},
      {'T', "0x1F", "0x1F", 0, 6525, 31.0, 3100},
  };
  // Worked values for GetInt64 on C: the text "12.50" reads as ((1*10 + 2)*10 - 2)*10 + 5, then
  // *10 + 0, which is 11850. For T "0x1F", 'x' counts 65 and 'F' counts 15, giving 6525.
  for (const auto& c : kCases) {
    auto cell = Cell(c.letter);
    cell->SetString(clsString(c.value), 0);
    EXPECT_EQ(Std(cell->GetString(0)), c.text) << c.value;
    EXPECT_EQ(cell->GetInt(0), c.asInt) << c.letter << c.value;
    EXPECT_EQ(cell->GetInt64(0), c.asInt64) << c.letter << c.value;
    // GetDouble reads "0x1F" as hexadecimal 31, while GetInt stops at the 'x' and gives 0.
    EXPECT_EQ(cell->GetDouble(0), c.asDouble) << c.letter << c.value;
    const clsCurrency money = cell->GetCurrency(0);
    EXPECT_EQ(money.GetValue(), c.hundredths) << c.letter << c.value;
    EXPECT_EQ(money.GetDecimals(), 2);
  }
}

// Values past a getter's range clamp to its ends instead of wrapping. GetDouble itself returns the
// full -1e300.
TEST(TypedCell, GettersSaturateBeyondTheirRange) {
  auto cell = Cell('F');
  cell->SetDouble(-1e300, 0);
  EXPECT_EQ(cell->GetInt(0), INT32_MIN);
  EXPECT_EQ(cell->GetDouble(0), -1e300);
  // GetCurrency clamps its hundredths to INT64_MIN.
  EXPECT_EQ(cell->GetCurrency(0).GetValue(), INT64_MIN);
  cell->SetDouble(1e300, 0);
  EXPECT_EQ(cell->GetInt(0), INT32_MAX);
  EXPECT_EQ(cell->GetCurrency(0).GetValue(), INT64_MAX);
}

// GetDateTime reads each type its own way. A text is parsed as a date, an integer is a day number,
// and a double's fraction is the time of day.
TEST(TypedCell, GetDateTimePerType) {
  const clsDateTime day = Date(2026, 12, 10);
  auto text = Cell('T');
  text->SetString(clsString("10/12/2026"), 0);
  EXPECT_EQ(Std(text->GetDateTime(0).ToString()), "10/12/2026");
  auto number = Cell('L');
  number->SetInt(kDay, 0);
  EXPECT_EQ(Std(number->GetDateTime(0).ToString()), "10/12/2026");
  auto real = Cell('F');
  real->SetDouble(kDay + 0.25, 0);
  // A fraction of 0.25 is a quarter day, 06:00:00.
  EXPECT_EQ(Std(real->GetDateTime(0).ToString()), "10/12/2026 06:00:00");
  auto date = Cell('D');
  date->SetDateTime(day, 0);
  EXPECT_EQ(Std(date->GetDateTime(0).ToString()), "10/12/2026");

  // A currency's amount is its day number; a count of decimals without a
  // power of ten (20 and more, or negative) gives the empty date.
  clsTField<clsCurrency> money;
  // The amount is divided by 10^decimals: 740324000 at 3 decimals is day 740324.
  money.SetValue(clsCurrency(int64_t{kDay} * 1000, 3));
  EXPECT_EQ(Std(money.GetDateTime(0).ToString()), "10/12/2026");
  money.SetValue(clsCurrency(kDay, 20));
  EXPECT_EQ(money.GetDateTime(0).GetDay(), 0);
  money.SetValue(clsCurrency(kDay, -1));
  EXPECT_EQ(money.GetDateTime(0).GetDay(), 0);
}

// Per-type orders: texts ignore case and the empty text comes first, U is unsigned, C compares
// amounts, and the empty date precedes any date. A time of day breaks ties between dates on the
// same day.
TEST(TypedCell, CompareValueOrdersPerType) {
  const struct {
    char letter;
    const char* a;
    const char* b;
    int order;
  } kCases[] = {
      {'T', "abc", "ABC", 0},   {'T', "", "a", -1},       {'T', "b", "a", 1},
      {'L', "-1", "1", -1},     {'L', "7", "7", 0},       {'I', "2", "-2", 1},
      {'U', "-1", "1", 1},  // 2^64 - 1 is the largest
      {'F', "2", "2", 0},       {'F', "1", "2", -1},      {'S', "2.5", "1", 1},
      {'C', "1", "1.00", 0},    {'C', "-0.01", "0", -1},
      {'D', "31/12/2025", "01/01/2026", -1},
      {'D', "", "31/12/2025", -1},
      {'D', "01/01/2026 10:00", "01/01/2026", 1},
  };
  // Compare and CompareValue are both checked because, for two cells of one class, they must
  // agree.
  for (const auto& c : kCases) {
    auto a = Cell(c.letter);
    auto b = Cell(c.letter);
    a->SetString(clsString(c.a), 0);
    b->SetString(clsString(c.b), 0);
    EXPECT_EQ(a->CompareValue(b.get()), c.order) << c.letter << " " << c.a << " " << c.b;
    EXPECT_EQ(a->Compare(b.get()), c.order) << c.letter << " " << c.a << " " << c.b;
  }
}

// NaN and currency scaling are the cases where the per-type order is not plain.
TEST(TypedCell, FloatingAndCurrencyOrderEdges) {
  clsTField<double> nan(std::numeric_limits<double>::quiet_NaN());
  clsTField<double> one(1.0);
  // A NaN gives -1 in both directions and against itself, so a NaN cell never compares equal.
  EXPECT_EQ(nan.CompareValue(&one), -1);
  EXPECT_EQ(one.CompareValue(&nan), -1);
  EXPECT_EQ(nan.CompareValue(&nan), -1);
  // Amounts compare, whatever the counts of decimals.
  clsTField<clsCurrency> a(clsCurrency(100, 2));
  clsTField<clsCurrency> b(clsCurrency(1, 0));
  // 100 at 2 decimals and 1 at 0 decimals are both 1.
  EXPECT_EQ(a.CompareValue(&b), 0);
  // 20 or more decimals: the amount counts as 0.
  clsTField<clsCurrency> wide(clsCurrency(5, 20));
  clsTField<clsCurrency> zero;
  EXPECT_EQ(wide.CompareValue(&zero), 0);
  clsTField<clsCurrency> negative(clsCurrency(5, -1));
  EXPECT_EQ(negative.CompareValue(&zero), 0);
}

// A derived text cell that overrides Value and SetValue, as a computed
// column does: the numeric setters end in SetValue, SetString stores the
// value itself, the getters read Value, and Compare takes it as a text cell.
class ShadowCell : public clsTField<clsString> {
 public:
  // Counts every read so the test can tell which methods go through Value, and returns `shown`
  // instead of the stored text.
  const clsString& Value() const override {
    ++reads;
    return shown;
  }
  // Records what reaches SetValue without storing it, so the stored text shows which setters
  // bypass this override.
  void SetValue(const clsString& value) override { set = value; }
  // The base class's stored text, which SetValue above never touches.
  const clsString& Stored() const { return mValue; }

  clsString shown = clsString("shown");
  clsString set;
  // mutable because Value is const and still counts its calls.
  mutable int reads = 0;
};

// Shows which base methods route through the virtual Value and SetValue and which work on the
// stored text directly.
TEST(TypedCell, DerivedCellsSeeSetValueAndValue) {
  ShadowCell cell;
  // SetInt and SetDateTime convert to text, then call SetValue.
  cell.SetInt(5, 0);
  EXPECT_EQ(Std(cell.set), "5");
  cell.SetDateTime(Date(2026, 12, 10), 0);
  EXPECT_EQ(Std(cell.set), "10/12/2026");
  cell.SetString(clsString("x"), 0);
  // SetCurrency, like SetString, writes the stored text directly: `set` keeps the date while the
  // stored text becomes "1.50".
  cell.SetCurrency(clsCurrency(1.5), 0);
  EXPECT_EQ(Std(cell.Stored()), "1.50");
  EXPECT_EQ(Std(cell.set), "10/12/2026");
  // GetString and GetText read through Value, so both see "shown" and not the stored text.
  EXPECT_EQ(Std(cell.GetString(0)), "shown");
  EXPECT_EQ(Std(cell.GetText(clsString())), "\"shown\"");
  EXPECT_GT(cell.reads, 0);
  // Write moves the stored text; Clone gives a plain text cell of it.
  EXPECT_EQ(ToHex(Encode(cell, 0)), "04 31 2E 35 30");
  // The clone is a plain text cell holding the stored "1.50", not a ShadowCell.
  std::unique_ptr<clsField> copy(cell.Clone());
  EXPECT_EQ(typeid(*copy), typeid(clsTField<clsString>));
  EXPECT_EQ(Std(copy->GetString(0)), "1.50");
  clsTField<clsString> text(clsString("SHOWN"));
  // Compare takes the ShadowCell as a text cell and reads its Value "shown", which equals "SHOWN"
  // when case is ignored. It gives 0 from either side.
  EXPECT_EQ(text.Compare(&cell), 0);
  EXPECT_EQ(cell.Compare(&text), 0);
}

// The same text goes into every type's conversion. Changing the original afterwards must leave the
// clone's value as it was.
TEST(TypedCell, CloneIsAnIndependentCellOfTheSameClass) {
  for (char letter : {'T', 'L', 'I', 'U', 'F', 'S', 'C', 'D'}) {
    auto cell = Cell(letter);
    cell->SetString(clsString("10/12/2026"), 0);
    const std::string before = Std(cell->GetString(0));
    std::unique_ptr<clsField> copy(cell->Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(typeid(*copy), typeid(*cell)) << letter;
    EXPECT_EQ(copy->Compare(cell.get()), 0) << letter;
    // "1" differs from each type's converted "10/12/2026", so a shared value would show up here.
    cell->SetString(clsString("1"), 0);
    EXPECT_EQ(Std(copy->GetString(0)), before) << letter;
  }
}

// ---- File encodings ----

struct EncodingCase {
  char letter;
  const char* value;
  uint32_t key;
  const char* hex;
};

// Each row is the bytes Write produces for the value under that key. Integers and floating values
// are little-endian. T and D begin with a length byte, which is the same under both keys.
const EncodingCase kEncodings[] = {
    {'L', "1", 0, "01 00 00 00"},
    {'L', "-2", 0, "FE FF FF FF"},
    {'I', "-2", 0, "FE FF"},
    {'U', "18446744073709551615", 0, "FF FF FF FF FF FF FF FF"},
    {'F', "2.5", 0, "00 00 00 00 00 00 04 40"},
    {'S', "1.5", 0, "00 00 C0 3F"},
    {'C', "12.34", 0, "D2 04 00 00 00 00 00 00 02 00 00 00 00 00 00 00"},
    {'D', "", 0, "00"},
    {'D', "10/12/2026 12:34:56", 0, "08 07 EA 0C 0A 0C 22 DA C0"},
    {'T', "abc", 0, "03 61 62 63"},
    {'T', "", 0, "00"},
    {'L', "1", kKey, "D0 CE F4 A4"},
    {'L', "2", kKey, "D3 B5 A7 21"},
    {'I', "-2", kKey, "2F 40"},
    {'U', "18446744073709551615", kKey, "2E 4C 07 42 86 47 82 46"},
    {'F', "2.5", kKey, "D1 CC F4 A4 B5 A7 A5 6E"},
    {'S', "1.5", kKey, "D1 CC 34 BB"},
    {'C', "12.34", kKey, "03 89 2D 37 92 04 B4 A5 B4 A7 A2 34 A4 35 AC 4B"},
    {'D', "", kKey, "00"},
    {'D', "10/12/2026 12:34:56", kKey, "08 D6 5D CC E8 60 40 1D F9"},
    {'T', "abc", kKey, "03 B0 9C 34"},
    {'T', "", kKey, "00"},
};

// GetString is read before and after writing, because Write must scramble a copy and leave the
// cell's value as it was.
TEST(TypedCellEncoding, WritesTheDocumentedBytes) {
  for (const auto& c : kEncodings) {
    auto cell = Cell(c.letter);
    cell->SetString(clsString(c.value), 0);
    const std::string plain = Std(cell->GetString(0));
    EXPECT_EQ(ToHex(Encode(*cell, c.key)), c.hex) << c.letter << " " << c.value << " key " << c.key;
    // Writing scrambles a copy: the cell keeps its plain value.
    EXPECT_EQ(Std(cell->GetString(0)), plain);
  }
}

// Each row must decode to an equal value and use up exactly its bytes.
TEST(TypedCellEncoding, ReadsBackWhatItWrote) {
  for (const auto& c : kEncodings) {
    auto cell = Cell(c.letter);
    cell->SetString(clsString(c.value), 0);
    auto back = Cell(c.letter);
    // A non-default starting value shows that Read replaces it.
    back->SetString(clsString("5"), 0);  // the read replaces any old value
    long consumed = 0;
    ASSERT_TRUE(Decode(*back, c.key, Hex(c.hex), &consumed)) << c.letter << " " << c.value;
    EXPECT_EQ(consumed, static_cast<long>(Hex(c.hex).size()));
    EXPECT_EQ(Std(back->GetString(0)), Std(cell->GetString(0))) << c.letter << " " << c.value;
    EXPECT_EQ(back->Compare(cell.get()), 0);
  }
}

// Writing 1, 2, 1 with one key gives the same bytes for both 1s. No scrambler state carries from
// one value to the next, so the values can be read back one at a time.
TEST(TypedCellEncoding, EveryValueRestartsTheScrambler) {
  // Two ints in a row scramble alike to each one alone.
  auto one = Cell('L');
  auto two = Cell('L');
  one->SetInt(1, 0);
  two->SetInt(2, 0);
  testing::File f(std::tmpfile());
  ASSERT_TRUE(one->Write(kKey, f.get()));
  ASSERT_TRUE(two->Write(kKey, f.get()));
  ASSERT_TRUE(one->Write(kKey, f.get()));
  // The third block equals the first, which is what a restarting scrambler must produce.
  EXPECT_EQ(ToHex(testing::Contents(f.get())), "D0 CE F4 A4 D3 B5 A7 21 D0 CE F4 A4");
  std::rewind(f.get());
  auto a = Cell('L');
  auto b = Cell('L');
  ASSERT_TRUE(a->Read(kKey, f.get()));
  ASSERT_TRUE(b->Read(kKey, f.get()));
  EXPECT_EQ(a->GetInt(0), 1);
  EXPECT_EQ(b->GetInt(0), 2);
}

// A failed scalar read resets the cell to its type's default, while a failed list read keeps the
// list's prior elements.
TEST(TypedCellEncoding, EveryTruncationFailsAndLeavesTheDefault) {
  for (const auto& c : kEncodings) {
    const std::string bytes = Hex(c.hex);
    for (size_t n = 0; n < bytes.size(); ++n) {
      auto cell = Cell(c.letter);
      cell->SetString(clsString("7"), 0);
      EXPECT_FALSE(Decode(*cell, c.key, bytes.substr(0, n))) << c.letter << " " << c.value << " " << n;
      // The expected text comes from a fresh cell of the same letter, so each type is checked
      // against its own default.
      EXPECT_EQ(Std(cell->GetString(0)), Std(Cell(c.letter)->GetString(0)))
          << c.letter << " " << c.value << " " << n;
    }
  }
}

// Null streams give false rather than a call on the stream.
TEST(TypedCellEncoding, NullStreamsAreRefused) {
  auto cell = Cell('L');
  EXPECT_FALSE(cell->Write(0, nullptr));
  EXPECT_FALSE(cell->Read(0, nullptr));
}

// The text length limit is 10485760 bytes. A longer announced length throws a const char* before
// any text byte is read.
TEST(TypedCellEncoding, CountedLengthLimit) {
  // 10485761 = varint 81 80 80 05: refused before any text is read.
  auto text = Cell('T');
  EXPECT_THROW(
      {
        try {
          // The message is checked inside, then rethrown so that EXPECT_THROW still sees the
          // exception.
          Decode(*text, 0, Hex("81 80 80 05") + "abc");
        } catch (const char* what) {
          EXPECT_STREQ(what, "clsString: length overflow!");
          throw;
        }
      },
      const char*);
  auto date = Cell('D');
  // A date's length prefix goes through the same limit and throws as well, even with no bytes
  // after it.
  EXPECT_THROW(Decode(*date, 0, Hex("81 80 80 05")), const char*);
  // 10485760 = 80 80 80 05 is read.
  const std::string big(10485760, 'x');
  // A length exactly at the limit is accepted and read in full.
  ASSERT_TRUE(Decode(*text, 0, Hex("80 80 80 05") + big));
  EXPECT_EQ(text->GetString(0).GetLength(), 10485760);
}

TEST(TypedCellEncoding, StoredDatesOfOtherLengthsOrImpossibleFieldsAreEmpty) {
  auto date = Cell('D');
  date->SetString(clsString("10/12/2026"), 0);
  long consumed = 0;
  // Length 3: no date; its bytes are passed over.
  EXPECT_FALSE(Decode(*date, 0, Hex("03 01 02 03"), &consumed));
  // A stored date of the wrong length makes Read return false, but it still consumes the prefix
  // and its 3 bytes, 4 in all, and the cell is left empty.
  EXPECT_EQ(consumed, 4);
  EXPECT_EQ(Std(date->GetString(0)), "");
  // Month 13 reads as the empty date.
  date->SetString(clsString("10/12/2026"), 0);
  // An impossible month still reads successfully, but the value becomes the empty date.
  EXPECT_TRUE(Decode(*date, 0, Hex("08 07 EA 0D 0A 00 00 00 00")));
  EXPECT_EQ(Std(date->GetString(0)), "");
}

// A stored currency keeps its own count of decimals, and the bytes after the decimals count do not
// affect the value read.
TEST(TypedCellEncoding, ReadCurrencyKeepsItsDecimalsAndIgnoresPadding) {
  auto money = Cell('C');
  ASSERT_TRUE(Decode(*money, 0, Hex("87 D6 12 00 00 00 00 00 04 00 00 00 FF FF FF FF")));
  EXPECT_EQ(Std(money->GetString(0)), "123.4567");
  // GetCurrency rescales to 2 decimals with rounding: 123.4567 becomes 12346 hundredths.
  EXPECT_EQ(money->GetCurrency(0).GetValue(), 12346);
  // SetCurrency rescales to 2 decimals.
  money->SetCurrency(clsCurrency(1234567, 4), 0);
  EXPECT_EQ(Std(money->GetString(0)), "123.46");
}

// ---- Fixed buffers ----

TEST(TypedCellLoadFixed, TakesTheValueFromMemory) {
  // One buffer for all cases. Each type reads only as many leading bytes as its width.
  const std::string bytes = Hex("87 D6 12 00 00 00 00 00 02 00 00 00 00 00 00 00");
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  // A length shorter than the type's width returns 0 and leaves the default. For T, a length of -1
  // reads up to the first NUL byte.
  const struct {
    char letter;
    int32_t length;
    int32_t consumed;
    const char* text;
  } kCases[] = {
      {'L', 4, 4, "1234567"},     {'L', 3, 0, "0"},  // too short: nothing read
      {'I', 2, 2, "-10617"},      {'I', 1, 0, "0"},
      {'U', 8, 8, "1234567"},     {'U', 7, 0, "0"},
      {'F', 8, 8, "0"},           {'S', 4, 4, "0"},
      {'C', 16, 16, "12345.67"},  {'C', 15, 0, "0.00"},
      {'T', 3, 3, "\x87\xD6\x12"}, {'T', 0, 0, ""},
      {'T', -1, 3, "\x87\xD6\x12"},  // up to the NUL
  };
  // Each case gets a new cell, so a short read can be seen to leave the default.
  for (const auto& c : kCases) {
    auto cell = Cell(c.letter);
    EXPECT_EQ(cell->LoadFixed(0, p, c.length), c.consumed) << c.letter << c.length;
    EXPECT_EQ(Std(cell->GetString(0)), c.text) << c.letter << c.length;
    // A null buffer loads nothing whatever the length.
    EXPECT_EQ(cell->LoadFixed(0, nullptr, 16), 0);
  }
}

// A date's 8 bytes are taken with no length prefix. Seven bytes are too few, so 0 is returned.
TEST(TypedCellLoadFixed, DatesAreCopiedAsTheyStandAndTextsUnscrambled) {
  auto date = Cell('D');
  const std::string raw = Hex("07 EA 0C 0A 00 00 00 00");
  EXPECT_EQ(date->LoadFixed(0, reinterpret_cast<const uint8_t*>(raw.data()), 8), 8);
  EXPECT_EQ(Std(date->GetString(0)), "10/12/2026");
  EXPECT_EQ(date->LoadFixed(0, reinterpret_cast<const uint8_t*>(raw.data()), 7), 0);

  auto text = Cell('T');
  const std::string scrambled = Hex("B0 9C 34");
  // These are the bytes the T row with kKey writes after its length byte. LoadFixed unscrambles
  // them with the same key to "abc".
  EXPECT_EQ(text->LoadFixed(kKey, reinterpret_cast<const uint8_t*>(scrambled.data()), 3), 3);
  EXPECT_EQ(Std(text->GetString(0)), "abc");
}

}  // namespace
}  // namespace velmora
