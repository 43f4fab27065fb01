// The cell interface: the type-letter factory, the text-line forms of text
// cells, the getters' reading of text, and comparisons across classes.

#include "velmora/archive/cell.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "cell_io.h"
#include "velmora/archive/cell_list.h"
#include "velmora/archive/cell_typed.h"

namespace velmora {
namespace {

using testing::Cell;
using testing::Std;
using testing::Str;

template <typename C>
bool Is(const clsField* f) {
  return f != nullptr && typeid(*f) == typeid(C);
}

TEST(CellFactory, EachLetterBuildsItsClass) {
  EXPECT_TRUE(Is<clsTField<clsCurrency>>(Cell('C').get()));
  EXPECT_TRUE(Is<clsTField<clsDateTime>>(Cell('D').get()));
  EXPECT_TRUE(Is<clsTField<double>>(Cell('F').get()));
  EXPECT_TRUE(Is<clsTField<int16_t>>(Cell('I').get()));
  EXPECT_TRUE(Is<clsTField<int32_t>>(Cell('L').get()));
  EXPECT_TRUE(Is<clsTField<float>>(Cell('S').get()));
  EXPECT_TRUE(Is<clsTField<uint64_t>>(Cell('U').get()));
  EXPECT_TRUE(Is<clsFieldCollection<clsCurrency>>(Cell('c').get()));
  EXPECT_TRUE(Is<clsFieldCollection<clsDateTime>>(Cell('d').get()));
  EXPECT_TRUE(Is<clsFieldCollection<double>>(Cell('f').get()));
  EXPECT_TRUE(Is<clsFieldCollection<int16_t>>(Cell('i').get()));
  EXPECT_TRUE(Is<clsFieldCollection<int32_t>>(Cell('l').get()));
  EXPECT_TRUE(Is<clsFieldCollection<float>>(Cell('s').get()));
  EXPECT_TRUE(Is<clsFieldCollection<clsString>>(Cell('t').get()));
  EXPECT_TRUE(Is<clsFieldCollection<uint64_t>>(Cell('u').get()));
  // Any other letter, lower-case ones included, is a text cell.
  for (char letter : {'T', 'a', 'x', '?', 'e', ' '}) {
    EXPECT_TRUE(Is<clsTField<clsString>>(Cell(letter).get())) << letter;
  }
  // The formula cell needs its row: the row builds it.
  EXPECT_EQ(clsField::Create('='), nullptr);
}

TEST(CellFactory, NewCellsHoldTheirDefaults) {
  const struct {
    char letter;
    const char* text;
    int32_t count;
  } kCases[] = {{'T', "", 1}, {'L', "0", 1}, {'I', "0", 1}, {'U', "0", 1}, {'F', "0", 1},
                {'S', "0", 1}, {'C', "0.00", 1}, {'D', "", 1}, {'l', "", 0}, {'t', "", 0}};
  for (const auto& c : kCases) {
    auto cell = Cell(c.letter);
    EXPECT_EQ(Std(cell->GetString(0)), c.text) << c.letter;
    EXPECT_EQ(cell->Count(), c.count) << c.letter;
  }
}

TEST(TextCell, GetTextQuotesAndTurnsLineEndsIntoTheToken) {
  const struct {
    const char* value;
    const char* token;
    const char* text;
  } kCases[] = {
      {"ab\r\ncd", "\\n", "\"ab\\ncd\""},
      {"say \"hi\"", "\\n", "\"say \"\"hi\"\"\""},
      {"", "\\n", "\"\""},
      {"a\rb\nc", "|", "\"a\rb\nc\""},  // lone CR and LF stay
  };
  for (const auto& c : kCases) {
    auto cell = Cell('T');
    cell->SetString(clsString(c.value), 0);
    EXPECT_EQ(Std(cell->GetText(clsString(c.token))), c.text) << c.value;
  }
}

TEST(TextCell, SetTextUnquotesAndTurnsTheTokenIntoLineEnds) {
  const struct {
    const char* text;
    const char* token;
    const char* value;
  } kCases[] = {
      {"'it''s'", "\\n", "it's"},
      {"'abc'", "\\n", "abc"},
      {"a'b", "\\n", "a'b"},
      {"\"\"", "\\n", ""},
      {"\"say \"\"hi\"\"\"", "\\n", "say \"hi\""},
      {"a\\nb", "\\n", "a\r\nb"},
      {"a\\nb", "", "a\\nb"},
      {"", "\\n", ""},
  };
  for (const auto& c : kCases) {
    auto cell = Cell('T');
    cell->SetString(clsString("old"), 0);
    cell->SetText(clsString(c.text), clsString(c.token));
    EXPECT_EQ(Std(cell->GetString(0)), c.value) << c.text;
  }
}

TEST(TextCell, TextLineRoundTrip) {
  auto cell = Cell('T');
  cell->SetString(clsString("l'uno \"e\"\r\nl'altro"), 0);
  auto back = Cell('T');
  back->SetText(cell->GetText(clsString("\\n")), clsString("\\n"));
  EXPECT_EQ(Std(back->GetString(0)), "l'uno \"e\"\r\nl'altro");
}

TEST(NumberCell, TextLineFormsAreThePlainText) {
  auto cell = Cell('L');
  cell->SetInt(-5, 0);
  EXPECT_EQ(Std(cell->GetText(clsString("\\n"))), "-5");
  cell->SetText(clsString("12"), clsString("\\n"));
  EXPECT_EQ(cell->GetInt(0), 12);
}

TEST(TextReading, IntAndInt64OfTexts) {
  const struct {
    const char* text;
    int32_t asInt;
    int64_t asInt64;
  } kCases[] = {
      {"2.5", 2, 185},  // '.' counts as the digit -2
      {"1-2", 1, -12},  // a '-' anywhere negates
      {"", 0, 0},
      {"  42abc", 42, -17553326},
      {"\t+7", 7, -3943},
      {"99999999999", INT32_MAX, 99999999999},
      {"-99999999999", INT32_MIN, -99999999999},
      {"-2147483648", INT32_MIN, -2147483648},
      {"A", 0, 10},
      {"a", 0, 42},
      {"10/12/2026", 10, 991192026},
      // The text of 2^64 - 1 wraps to its bits.
      {"18446744073709551615", INT32_MAX, -1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(TextToInt(clsString(c.text)), c.asInt) << c.text;
    EXPECT_EQ(TextToInt64(clsString(c.text)), c.asInt64) << c.text;
  }
  // Blanks and letters are digits too: " 1" is -16 * 10 + 1.
  EXPECT_EQ(TextToInt64(clsString(" 1")), -159);
  // A byte from 0x80 up counts as a negative code below ':'.
  EXPECT_EQ(TextToInt64(Str("\x80")), -128 - '0');
}

TEST(CellCompare, OtherClassesAndNullGiveOne) {
  auto i = Cell('L');
  auto d = Cell('F');
  i->SetInt(1, 0);
  d->SetDouble(5, 0);
  EXPECT_EQ(i->Compare(d.get()), 1);
  EXPECT_EQ(d->Compare(i.get()), 1);
  EXPECT_EQ(i->Compare(nullptr), 1);
  EXPECT_EQ(i->CompareValue(nullptr), 1);
  auto l = Cell('l');
  EXPECT_EQ(l->Compare(nullptr), 1);
  EXPECT_EQ(l->Compare(i.get()), 1);
  EXPECT_EQ(i->Compare(l.get()), 1);
}

// CompareValue of cells of different classes reads both through a common
// type instead of reading the other cell as its own class.
TEST(CellCompare, AcrossClassesThroughACommonType) {
  const struct {
    char leftLetter;
    const char* left;
    char rightLetter;
    const char* right;
    int order;
  } kCases[] = {
      {'T', "5", 'L', "5", 0},  // «5=Code»: a text constant against an L column
      {'T', "10", 'L', "9", 1},  // as numbers, not as texts
      {'L', "9", 'T', "10", -1},
      {'L', "2", 'F', "2.5", -1},
      {'U', "18446744073709551615", 'L', "-1", 1},
      {'I', "3", 'C', "3.00", 0},
      {'S', "1.5", 'F', "1.5", 0},
      {'T', "01/02/2024", 'D', "01/02/2024", 0},
      {'D', "01/02/2024", 'T', "02/02/2024", -1},
      {'D', "01/02/2024", 'L', "5", 1},  // 5 is no date: the empty date
      {'t', "abc", 'T', "ABC", 0},       // element 0 of a list
      {'l', "7", 'F', "7", 0},
      {'T', "abc", 'L', "0", 0},         // an unusable text reads as 0
  };
  for (const auto& c : kCases) {
    auto a = Cell(c.leftLetter);
    auto b = Cell(c.rightLetter);
    a->SetString(clsString(c.left), 0);
    b->SetString(clsString(c.right), 0);
    EXPECT_EQ(a->CompareValue(b.get()), c.order) << c.leftLetter << c.left << c.rightLetter << c.right;
    EXPECT_EQ(CompareAcross(*a, *b), c.order) << c.leftLetter << c.left << c.rightLetter << c.right;
  }
}

TEST(CellCompare, ListsOfDifferentTypesCompareAcross) {
  auto a = Cell('l');
  auto b = Cell('i');
  a->SetText(clsString("1,2,3"), clsString(","));
  b->SetText(clsString("1"), clsString(","));
  EXPECT_EQ(a->Compare(b.get()), 1);
  EXPECT_EQ(a->CompareValue(b.get()), 0);  // element 0 against element 0
}

}  // namespace
}  // namespace velmora
