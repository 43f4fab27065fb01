// List cells: element setters with growth, text forms at a separator, list
// order, and the count-prefixed encoding.

#include "velmora/archive/cell_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>
#include <limits>

#include "cell_io.h"
#include "velmora/archive/format.h"
#include "velmora/archive/limits.h"

namespace velmora {
namespace {

using testing::Cell;
using testing::Decode;
using testing::Encode;
using testing::Hex;
using testing::Std;
using testing::ToHex;

// Key shared by the scrambled cases. The key-0 rows below are the plain little-endian bytes, for
// example 1 as "01 00 00 00".
constexpr uint32_t kKey = 4817;

// The elements joined with ",".
std::string Elements(const clsField& list) { return Std(list.GetText(clsString(","))); }

// Builds a list cell of the given letter from comma-joined elements, for use as a starting state
// or an expected value.
std::unique_ptr<clsField> List(char letter, const char* elements) {
  auto list = Cell(letter);
  // An empty string must skip SetText: SetText("") would still set element 0 (see the ",y" case
  // below), so the list would not stay empty.
  if (*elements != '\0') list->SetText(clsString(elements), clsString(","));
  return list;
}

// Setters take an element index. An index past the end grows the list and fills the gap with the
// type's default. A negative index is ignored.
TEST(ListCell, SettersGrowTheListToTheirIndex) {
  auto list = Cell('l');
  // Index 2 on an empty list fills elements 0 and 1 with 0, so Count becomes 3.
  list->SetInt(7, 2);
  EXPECT_EQ(Elements(*list), "0,0,7");
  EXPECT_EQ(list->Count(), 3);
  // A negative index changes nothing. Reads outside the list (index 5, -1 or 9) give the type's
  // default rather than failing: 0, the empty text, or a currency of 0 with 2 decimals.
  list->SetInt(5, -1);
  EXPECT_EQ(Elements(*list), "0,0,7");
  EXPECT_EQ(list->GetInt(5), 0);
  EXPECT_EQ(Std(list->GetString(-1)), "");
  EXPECT_EQ(list->GetCurrency(9).GetValue(), 0);
  EXPECT_EQ(list->GetCurrency(9).GetDecimals(), 2);

  // Currency defaults print with two decimals, so the filled gap shows as "0.00".
  auto money = Cell('c');
  money->SetCurrency(clsCurrency(12.34), 2);
  EXPECT_EQ(Elements(*money), "0.00,0.00,12.34");

  // A text list stores the double as its text "2.5". The gap at index 0 is an empty text, which
  // shows as nothing before the first comma.
  auto texts = Cell('t');
  texts->SetDouble(2.5, 1);
  EXPECT_EQ(Elements(*texts), ",2.5");
}

// Growth has a ceiling: an index at or beyond kMaxListCount is ignored rather than grown to.
TEST(ListCell, WildIndexesAreRefused) {
  auto list = Cell('l');
  list->SetInt(1, 2000000000);
  list->SetInt(1, kMaxListCount);
  EXPECT_EQ(list->Count(), 0);
  // 999 is within the limit, so the list grows to 1000 elements.
  list->SetInt(1, 999);
  EXPECT_EQ(list->Count(), 1000);
}

// Each element takes the same conversions as the matching scalar cell in cell_typed_test.
TEST(ListCell, ElementsConvertAsTheScalarCells) {
  auto shorts = Cell('i');
  // A 16-bit element keeps the low 16 bits: 70000 - 65536 = 4464. Then -1.9 truncates toward zero
  // to -1.
  shorts->SetInt(70000, 0);
  shorts->SetDouble(-1.9, 1);
  EXPECT_EQ(Elements(*shorts), "4464,-1");
  auto unsigned64 = Cell('u');
  // "-1" stores all 64 bits set. GetInt64 returns those bits as -1, while GetString prints them as
  // unsigned.
  unsigned64->SetString(clsString("-1"), 0);
  EXPECT_EQ(unsigned64->GetInt64(0), -1);
  EXPECT_EQ(Std(unsigned64->GetString(0)), "18446744073709551615");
  auto doubles = Cell('f');
  doubles->SetDouble(2.5, 0);
  EXPECT_EQ(Std(doubles->GetString(0)), "2.5");
  // GetInt64 reads the text "2.5" with '.' counted as digit -2: (2*10 - 2)*10 + 5 = 185.
  EXPECT_EQ(doubles->GetInt64(0), 185);
  auto dates = Cell('d');
  dates->SetString(clsString("10/12/2026"), 0);
  EXPECT_EQ(Std(dates->GetString(0)), "10/12/2026");
  // GetInt reads the leading digits of the date's text and stops at '/', giving 10.
  EXPECT_EQ(dates->GetInt(0), 10);
  // GetDateTime gives the empty date for every element.
  EXPECT_EQ(dates->GetDateTime(0).GetDay(), 0);
}

// Each case starts from `before`, so the expected `after` also shows which elements SetText
// overwrites and which it leaves in place.
TEST(ListCell, SetTextSplitsAtTheFirstSeparatorCharacter) {
  const struct {
    char letter;
    const char* before;
    const char* text;
    const char* separator;
    const char* after;
  } kCases[] = {
      {'l', "", "1,2,,4", ",", "1,2,0,4"},
      {'l', "", "1,2,", ",", "1,2"},        // no empty last piece
      {'t', "x,y,z", "a,b", ",", "a,b,z"},  // later elements stay
      {'t', "x,y", "", ",", ",y"},          // the empty text sets element 0
      {'t', "", "a;b", ";,", "a,b"},        // only the first character cuts
      {'t', "", "a,b", "", "a,b"},          // no separator: one piece
      {'t', "", "'q',\"r\"", ",", "'q',\"r\""},  // no unquoting
  };
  // Elements re-joins with ",", so a case with a ";," separator still expects commas in `after`.
  for (const auto& c : kCases) {
    auto list = List(c.letter, c.before);
    list->SetText(clsString(c.text), clsString(c.separator));
    EXPECT_EQ(Elements(*list), c.after) << c.text;
  }
}

// Unlike SetText, which cuts only at the separator's first character, GetText inserts the whole
// separator between elements. It adds none around a single element.
TEST(ListCell, GetTextJoinsWithTheWholeSeparator) {
  EXPECT_EQ(Std(List('l', "1,2,,4")->GetText(clsString("; "))), "1; 2; 0; 4");
  EXPECT_EQ(Std(Cell('l')->GetText(clsString(","))), "");
  EXPECT_EQ(Std(List('t', "a")->GetText(clsString(","))), "a");
}

// Lists compare element by element, and a list that is a prefix of another orders first. Elements
// use their type's order: texts ignore case, 'u' is unsigned, and currency ignores the count of
// decimals.
TEST(ListCell, CompareValueOrders) {
  const struct {
    char letter;
    const char* a;
    const char* b;
    int order;
  } kCases[] = {
      {'l', "1,2", "1,2,3", -1}, {'l', "1,3", "1,2,9", 1}, {'l', "", "", 0},
      {'l', "1,2,3", "1,2", 1},  {'l', "-5", "2", -1},      {'t', "a", "A", 0},
      {'t', ",b", "a", -1},      {'u', "-1", "1", 1},       {'d', "31/12/2025", "01/01/2026", -1},
      {'c', "1", "1.00", 0},     {'f', "1,2", "1,3", -1},
  };
  // Both calls are checked because, for two lists of the same class, Compare and CompareValue must
  // agree on every case.
  for (const auto& c : kCases) {
    auto a = List(c.letter, c.a);
    auto b = List(c.letter, c.b);
    EXPECT_EQ(a->CompareValue(b.get()), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(a->Compare(b.get()), c.order) << c.a << " vs " << c.b;
  }
  // Comparing with no cell at all gives 1, the same as cells of another class.
  EXPECT_EQ(Cell('l')->CompareValue(nullptr), 1);
  // NaN elements count as equal in a list.
  auto a = Cell('f');
  auto b = Cell('f');
  // A NaN element against 1.0 gives 0 inside a list. A scalar double cell holding NaN gives -1
  // instead (see cell_typed_test).
  a->SetDouble(std::numeric_limits<double>::quiet_NaN(), 0);
  b->SetDouble(1.0, 0);
  EXPECT_EQ(a->CompareValue(b.get()), 0);
}

// Clone must give an independent list of the same class. Writes to the copy must not reach the
// original, and the copy must outlive it.
TEST(ListCell, CloneCopiesTheElements) {
  auto list = List('t', "a,b");
  std::unique_ptr<clsField> copy(list->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(typeid(*copy), typeid(*list));
  copy->SetString(clsString("z"), 0);
  EXPECT_EQ(Elements(*list), "a,b");
  // Destroying the original before reading the copy shows that the copy owns its elements.
  list.reset();
  EXPECT_EQ(Elements(*copy), "z,b");
}

// LoadFixed writes only element 0 and returns the bytes it took. The 4 bytes hold 5 for a 32-bit
// list.
TEST(ListCell, LoadFixedFillsElementZero) {
  const std::string bytes = Hex("05 00 00 00");
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  auto empty = Cell('l');
  // An empty list has no element 0, so nothing is loaded, 0 is returned and no element is added.
  EXPECT_EQ(empty->LoadFixed(0, p, 4), 0);
  EXPECT_EQ(empty->Count(), 0);
  auto list = List('l', "1,2");
  // Element 0 is replaced and element 1 is kept.
  EXPECT_EQ(list->LoadFixed(0, p, 4), 4);
  EXPECT_EQ(Elements(*list), "5,2");
  // Three bytes are fewer than a 32-bit element needs, so 0 bytes are taken.
  EXPECT_EQ(list->LoadFixed(0, p, 3), 0);
}

// ---- Encoding ----

struct ListEncoding {
  char letter;
  const char* elements;
  uint32_t key;
  const char* hex;
};

// Each row is the bytes of the list written with that key. The leading count byte is the same
// under key 0 and kKey. The 'l' row under kKey repeats the scalar L encodings of 1 and 2 from
// cell_typed_test.
const ListEncoding kListEncodings[] = {
    {'l', "1,2", 0, "02 01 00 00 00 02 00 00 00"},
    {'l', "1,2", kKey, "02 D0 CE F4 A4 D3 B5 A7 21"},  // each element scrambled on its own
    {'t', "a,", 0, "02 01 61 00"},
    {'t', "a,", kKey, "02 01 B0 00"},
    {'l', "", 0, "00"},
    {'l', "", kKey, "00"},
    {'i', "-2", kKey, "01 2F 40"},
    {'d', ",10/12/2026 12:34:56", kKey, "02 00 08 D6 5D CC E8 60 40 1D F9"},
    {'c', "12.34", kKey, "01 03 89 2D 37 92 04 B4 A5 B4 A7 A2 34 A4 35 AC 4B"},
    {'f', "2.5", 0, "01 00 00 00 00 00 00 04 40"},
    {'s', "1.5", kKey, "01 D1 CC 34 BB"},
    {'u', "-1", 0, "01 FF FF FF FF FF FF FF FF"},
};

// Every row must encode to its bytes, then decode from exactly those bytes to an equal list of the
// same length.
TEST(ListCellEncoding, CountThenEveryElement) {
  for (const auto& c : kListEncodings) {
    auto list = Cell(c.letter);
    // "a," would drop the empty last piece: set the elements one by one.
    int32_t k = 0;
    int32_t position = 0;
    const clsString text(c.elements);
    if (text.GetLength() > 0) {
      // GetToken returns the next comma-separated piece and advances position. It sets position to
      // -1 after the last piece, which ends the loop.
      do {
        list->SetString(text.GetToken(',', position, false, false), k++);
      } while (position != -1);
      // A trailing comma stands for an empty last element. GetToken yields no piece for it, so it
      // is added here at index k.
      if (text.GetBuffer()[text.GetLength() - 1] == ',') list->SetString(clsString(), k);
    }
    EXPECT_EQ(ToHex(Encode(*list, c.key)), c.hex) << c.letter << " " << c.elements;

    auto back = Cell(c.letter);
    long consumed = 0;
    // The consumed byte count must equal the whole encoding, so a following value in the same file
    // starts where it should.
    ASSERT_TRUE(Decode(*back, c.key, Hex(c.hex), &consumed)) << c.hex;
    EXPECT_EQ(consumed, static_cast<long>(Hex(c.hex).size()));
    // Count is checked separately because an empty last text element could otherwise go unnoticed.
    EXPECT_EQ(back->Compare(list.get()), 0) << c.hex;
    EXPECT_EQ(back->Count(), list->Count());
  }
}

// Read appends after the elements already held instead of clearing them. A caller who wants only
// the stored elements must start from an empty list.
TEST(ListCellEncoding, ReadAppendsToTheElementsHeld) {
  auto list = List('l', "9");
  ASSERT_TRUE(Decode(*list, 0, Hex("02 01 00 00 00 02 00 00 00")));
  EXPECT_EQ(Elements(*list), "9,1,2");
}

// Every prefix shorter than the full encoding must make Read fail. The list keeps its one prior
// element, so a partly read list is never left behind.
TEST(ListCellEncoding, EveryTruncationFailsAndLeavesTheList) {
  for (const auto& c : kListEncodings) {
    const std::string bytes = Hex(c.hex);
    for (size_t n = 0; n < bytes.size(); ++n) {
      auto list = List(c.letter, "7");
      EXPECT_FALSE(Decode(*list, c.key, bytes.substr(0, n))) << c.hex << " cut at " << n;
      // Count stays 1: no element read before the cut was appended.
      EXPECT_EQ(list->Count(), 1) << c.hex << " cut at " << n;
    }
  }
}

TEST(ListCellEncoding, CountsTheInputCannotHoldAreRefused) {
  // 2^32 - 1 elements announced, 4 bytes follow.
  auto list = Cell('l');
  // The read fails, and the list stays empty rather than holding the one element whose bytes are
  // present.
  EXPECT_FALSE(Decode(*list, 0, Hex("FF FF FF FF 0F 01 00 00 00")));
  EXPECT_EQ(list->Count(), 0);
  // Three texts announced, two present.
  auto texts = Cell('t');
  // Same with texts: the two complete elements are not kept when the third is missing.
  EXPECT_FALSE(Decode(*texts, 0, Hex("03 01 61 01 62")));
  EXPECT_EQ(texts->Count(), 0);
  // More than a list may hold, even when the input could hold it.
  auto big = Cell('t');
  const std::string count = Hex("81 80 40");  // 1048577
  // 1048577 zero bytes follow the count, so the input could hold every element. The refusal
  // therefore comes from the list's own limit, not from the input's length.
  EXPECT_FALSE(Decode(*big, 0, count + std::string(1048577, '\0')));
  EXPECT_EQ(big->Count(), 0);
  // A text element over the counted limit throws; the list stays as it was.
  auto over = List('t', "x");
  // The first element "a" reads. The second announces a length over the counted text limit and
  // throws. Elements shows the list still holding only "x", so the element already read was not
  // appended.
  EXPECT_THROW(Decode(*over, 0, Hex("02 01 61 81 80 80 05") + std::string(8, 'y')), const char*);
  EXPECT_EQ(Elements(*over), "x");
}

// The pipe gives Read a stream whose remaining size cannot be measured, unlike the tmpfile streams
// used elsewhere.
TEST(ListCellEncoding, ReadsFromAPipe) {
  // A stream that cannot tell its size is read element by element.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string bytes = Hex("02 01 61 01 62");
  // The write end is closed after the bytes go in, so the reader sees end of input after them
  // instead of waiting.
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fds[1]);
  // testing::File closes the read end, which fdopen handed to the FILE.
  testing::File in(fdopen(fds[0], "rb"));
  auto list = Cell('t');
  EXPECT_TRUE(list->Read(0, in.get()));
  EXPECT_EQ(Elements(*list), "a,b");
}

}  // namespace
}  // namespace velmora
