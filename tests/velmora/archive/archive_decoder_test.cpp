// The test-only archive decoder against byte strings built by hand: the
// varint and scrambler vectors, every cell encoding plain and scrambled, row
// records, table streams with and without rows, whole files, and the
// refusals (bad marks, counts that do not match, truncation, trailing bytes).
#include "archive_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace archive_decoder {
namespace {

// "BB C5 A8 8D 01" -> those bytes.
std::string Hex(const char* text) {
  std::string out;
  int high = -1;
  // Characters that are not hex digits, such as the spaces in "BB C5", are skipped, so the text
  // may be grouped freely; upper and lower case digits are both read.
  for (const char* p = text; *p != '\0'; ++p) {
    int digit;
    if (*p >= '0' && *p <= '9') digit = *p - '0';
    else if (*p >= 'A' && *p <= 'F') digit = *p - 'A' + 10;
    else if (*p >= 'a' && *p <= 'f') digit = *p - 'a' + 10;
    else continue;
    // Digits are paired high nibble first; a lone digit left over at the end of the text is
    // dropped, because `high` stays set and is never written.
    if (high < 0) {
      high = digit;
    } else {
      out += static_cast<char>(high << 4 | digit);
      high = -1;
    }
  }
  return out;
}

// The scrambler in the writing direction, for building scrambled input.
void Scramble(std::string* bytes, uint32_t key) {
  // A key of 0 means plain bytes, so nothing changes; this mirrors what Unscramble does for key 0.
  if (key == 0) return;
  uint32_t k = key;
  for (size_t i = 0; i < bytes->size(); ++i) {
    // Each output byte is the input byte XORed with the low byte of the register, so byte 0 always
    // differs from its input when the key's low byte is non-zero.
    const uint8_t out = static_cast<uint8_t>((*bytes)[i]) ^ (k & 0xFF);
    (*bytes)[i] = static_cast<char>(out);
    // The register is advanced from the scrambled byte, sign-extended to 32 bits, not from the
    // plain one. So the reverse direction must read each byte before it is restored to move the
    // register the same way.
    k ^= key + static_cast<uint32_t>(static_cast<int8_t>(out));
    // The shift is done on a signed value, so a set top bit is copied in from the left rather than
    // cleared.
    k ^= static_cast<uint32_t>(static_cast<int32_t>(k + 3340u) >> 1);
    // None of the three adjustments applies at index 0, and each one applies only where its
    // modulus does not divide i. The lengths 3, 7, 13 and 14 in the tests below step across these
    // boundaries.
    if (i % 3 != 0) k += 1;
    if (i % 7 != 0) k -= 1;
    if (i % 13 != 0) k ^= 11;
  }
}

std::string Varint(uint32_t value) {
  std::string out;
  // Seven bits at a time, lowest first, with 0x80 marking that more groups follow. For example,
  // 300 gives 0x2C | 0x80 = 0xAC, then 300 >> 7 = 2, so the bytes are "AC 02".
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  // The last group goes out without the high bit. A value of 0 becomes the single byte 00, the
  // shortest form the decoder demands.
  return out + static_cast<char>(value);
}

// A counted text, its bytes scrambled with the key.
std::string Counted(std::string text, uint32_t key) {
  // The length varint stays plain, while only the text bytes are scrambled. Each call starts the
  // register afresh from the key, since scrambling keeps the size unchanged.
  Scramble(&text, key);
  return Varint(static_cast<uint32_t>(text.size())) + text;
}

// A fixed-size value, little-endian, scrambled as one value.
template <class T>
std::string Fixed(T value, uint32_t key) {
  std::string out(sizeof(T), '\0');
  std::memcpy(out.data(), &value, sizeof(T));  // the test hosts are little-endian
  // All bytes of the value are scrambled as one run, so the register starts from the key at the
  // value's first byte.
  Scramble(&out, key);
  return out;
}

std::string Currency(int64_t scaled, int32_t decimals, uint32_t key) {
  // Sixteen bytes are laid out as eight for the scaled amount and four for the count of decimals.
  // The last four stay zero before scrambling.
  std::string out(16, '\0');
  std::memcpy(out.data(), &scaled, 8);
  std::memcpy(out.data() + 8, &decimals, 4);
  Scramble(&out, key);
  return out;
}

std::string Date(const char* eight_bytes_hex, uint32_t key) {
  // An empty hex text gives the single length byte 00, which the decoder reads as the empty date;
  // Scramble leaves zero bytes untouched, so this holds for every key.
  return Counted(Hex(eight_bytes_hex), key);
}

const uint8_t* Begin(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

TEST(ArchiveDecoderVarint, ReadsTheShortestFormWithin32Bits) {
  const struct {
    const char* bytes;
    uint32_t value;
  } kCases[] = {
      {"00", 0},
      {"21", 33},
      {"7F", 127},
      {"80 01", 128},
      {"BC 05", 700},
      {"AC 02", 300},
      {"FF FF FF FF 0F", 0xFFFFFFFF},
      {"BB C5 A8 8D 01", kArchiveMagic},
      {"80 88 DD 9B 03", kArchiveEndMark},
      {"87 AD 8D 92 01", kTableMagic},
      {"80 FC B7 D6 0B", kTableEndMark},
      {"CB B4 A1 C3 07", kPlaceholder},
  };
  // Each vector is checked three ways: the decoder consumes every byte, it yields the stated
  // value, and the test's own Varint writes the same bytes, so the encoder used to build inputs
  // below agrees with the decoder.
  for (const auto& c : kCases) {
    const std::string bytes = Hex(c.bytes);
    uint32_t value = 0;
    const uint8_t* end =
        DecodeVarint(Begin(bytes), Begin(bytes) + bytes.size(), &value);
    EXPECT_EQ(end, Begin(bytes) + bytes.size()) << c.bytes;
    EXPECT_EQ(value, c.value) << c.bytes;
    EXPECT_EQ(Varint(c.value), bytes) << "test encoder, " << c.bytes;
    // Every strict prefix, down to the empty range, must fail, because the last byte is the only
    // one without the continuation bit.
    for (size_t len = 0; len < bytes.size(); ++len) {
      EXPECT_EQ(DecodeVarint(Begin(bytes), Begin(bytes) + len, &value), nullptr)
          << c.bytes << " cut to " << len;
    }
  }
  // Longer forms than the writer's, and values beyond 32 bits.
  for (const char* bad : {"80 00", "FF 80 00", "80 80 80 80 10",
                          "FF FF FF FF 1F", "80 80 80 80 80 01"}) {
    // These are a zero written in two or three bytes instead of one, a fifth group carrying bits
    // beyond bit 31, and a six-byte form; each is refused rather than truncated to 32 bits.
    const std::string bytes = Hex(bad);
    uint32_t value = 0;
    EXPECT_EQ(DecodeVarint(Begin(bytes), Begin(bytes) + bytes.size(), &value),
              nullptr)
        << bad;
  }
}

TEST(ArchiveDecoderUnscramble, UndoesTheScramblerFromTheKey) {
  // Worked by hand for key 4817 (0x12D1): byte 0 is 0x61 ^ 0xD1 = 0xB0; the
  // register becomes 0x12D1 ^ (4817 - 80) = 0x50, then 0x50 ^ (3420 >> 1) =
  // 0x6FE, unchanged at i = 0; byte 1 is 0x62 ^ 0xFE = 0x9C; and so on.
  const struct {
    const char* plain;
    const char* scrambled;
  } kVectors[] = {
      {"61 62 63", "B0 9C 34"},
      {"01 00 00 00", "D0 CE F4 A4"},
      {"00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
       "D1 CC F4 A4 B5 A7 A1 30 BB 9D 80 34 A4 35 AC 4B"},
  };
  // Both directions are checked on the same vectors, so a fault mirrored in the test scrambler and
  // the decoder's unscrambler cannot pass unnoticed.
  for (const auto& v : kVectors) {
    std::string bytes = Hex(v.scrambled);
    Unscramble(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), 4817);
    EXPECT_EQ(bytes, Hex(v.plain)) << v.scrambled;
    std::string again = Hex(v.plain);
    Scramble(&again, 4817);
    EXPECT_EQ(again, Hex(v.scrambled)) << "test scrambler, " << v.plain;
  }
  // Key 0 must leave the bytes as they are.
  std::string plain = "abc";
  Unscramble(reinterpret_cast<uint8_t*>(plain.data()), plain.size(), 0);
  EXPECT_EQ(plain, "abc");

  // For each length, round trips are run on bytes that vary with their index. A key one off from
  // the right one must not restore the original.
  for (size_t n : {1, 2, 3, 7, 13, 14, 1000}) {
    std::string original;
    for (size_t i = 0; i < n; ++i) original += static_cast<char>(i * 37 + 11);
    std::string bytes = original;
    Scramble(&bytes, 4817);
    // Byte 0 is always XORed with 0xD1, the low byte of 4817, so the scrambled text always differs
    // from the original.
    EXPECT_NE(bytes, original) << n;
    std::string wrong = bytes;
    Unscramble(reinterpret_cast<uint8_t*>(wrong.data()), n, 4818);
    EXPECT_NE(wrong, original) << n;
    Unscramble(reinterpret_cast<uint8_t*>(bytes.data()), n, 4817);
    EXPECT_EQ(bytes, original) << n;
  }
}

// One value per type letter, with the text the decoder gives for it.
struct CellCase {
  char type;
  // A captureless lambda in the table below converts to this pointer. It builds the cell bytes for
  // whichever key the test passes in.
  std::string (*encode)(uint32_t key);
  const char* text;
};

// List cells carry a one-byte element count written plain, followed by each element encoded as its
// scalar letter would be. Each element is scrambled on its own from the key, and a count of 0 with
// nothing behind it is the empty list.
const CellCase kCellCases[] = {
    {'T', [](uint32_t k) { return Counted("abc", k); }, "\"abc\""},
    {'T', [](uint32_t k) { return Counted("", k); }, "\"\""},
    {'a', [](uint32_t k) { return Counted("x\"y", k); }, "\"x\\\"y\""},
    {'=', [](uint32_t k) { return Counted("A+B", k); }, "\"A+B\""},
    {'L', [](uint32_t k) { return Fixed<int32_t>(-5, k); }, "-5"},
    {'L', [](uint32_t k) { return Fixed<int32_t>(2147483647, k); },
     "2147483647"},
    {'I', [](uint32_t k) { return Fixed<int16_t>(-32768, k); }, "-32768"},
    {'U', [](uint32_t k) { return Fixed<uint64_t>(~uint64_t{0}, k); },
     "18446744073709551615"},
    {'F', [](uint32_t k) { return Fixed<double>(2.5, k); }, "2.5"},
    {'F', [](uint32_t k) { return Fixed<double>(0.1, k); }, "0.1"},
    {'F', [](uint32_t k) { return Fixed<double>(-1e300, k); }, "-1e+300"},
    {'S', [](uint32_t k) { return Fixed<float>(0.1f, k); }, "0.1"},
    {'C', [](uint32_t k) { return Currency(1250, 2, k); }, "12.50"},
    {'C', [](uint32_t k) { return Currency(-5, 2, k); }, "-0.05"},
    {'C', [](uint32_t k) { return Currency(1234567, 4, k); }, "123.4567"},
    {'C', [](uint32_t k) { return Currency(7, 0, k); }, "7."},
    {'C', [](uint32_t k) { return Currency(-7, -1, k); }, "-7 decimals -1"},
    {'D', [](uint32_t k) { return Date("", k); }, "00/00/0000"},
    {'D', [](uint32_t k) { return Date("07 EA 0C 0A 00 00 00 00", k); },
     "10/12/2026"},
    {'D', [](uint32_t k) { return Date("07 E5 03 05 0E 07 23 2D", k); },
     "05/03/2021 14:07:09 005"},
    {'D', [](uint32_t k) { return Date("07 D0 02 1D 17 3B EA 5F", k); },
     "29/02/2000 23:59:59 999"},
    {'l', [](uint32_t k) { return "\x02" + Fixed<int32_t>(1, k) + Fixed<int32_t>(2, k); },
     "[1, 2]"},
    {'l', [](uint32_t) { return std::string(1, '\0'); }, "[]"},
    {'t', [](uint32_t k) { return "\x02" + Counted("a", k) + Counted("", k); },
     "[\"a\", \"\"]"},
    {'i', [](uint32_t k) { return "\x01" + Fixed<int16_t>(-1, k); }, "[-1]"},
    {'u', [](uint32_t k) { return "\x01" + Fixed<uint64_t>(5, k); }, "[5]"},
    {'f', [](uint32_t k) { return "\x01" + Fixed<double>(-0.25, k); }, "[-0.25]"},
    {'s', [](uint32_t k) { return "\x01" + Fixed<float>(3.5f, k); }, "[3.5]"},
    {'c', [](uint32_t k) { return "\x02" + Currency(0, 2, k) + Currency(1234, 2, k); },
     "[0.00, 12.34]"},
    {'d', [](uint32_t k) { return "\x02" + Date("", k) + Date("07 EA 0C 0A 00 00 00 00", k); },
     "[00/00/0000, 10/12/2026]"},
};

TEST(ArchiveDecoderCell, DecodesEveryTypeLetterPlainAndScrambled) {
  // The third key has its top bit set, so the register's additions and signed shifts start from a
  // negative value.
  for (uint32_t key : {0u, kSavedArchiveKey, 0x80000001u}) {
    for (const CellCase& c : kCellCases) {
      const std::string bytes = c.encode(key);
      const Decoded<Cell> cell = DecodeCell(bytes, c.type, key);
      ASSERT_TRUE(cell.ok) << c.type << " " << c.text << " key " << key
                           << ": " << cell.error << " at " << cell.offset;
      EXPECT_EQ(CellText(cell.value), c.text) << c.type << " key " << key;
      // Every strict prefix of a valid cell must be refused, which shows the decoder needs all the
      // bytes of the value.
      for (size_t len = 0; len < bytes.size(); ++len) {
        EXPECT_FALSE(DecodeCell(bytes.substr(0, len), c.type, key).ok)
            << c.type << " " << c.text << " cut to " << len;
      }
      // A single trailing zero byte must be refused, because a cell decoder takes its bytes as
      // exactly one value.
      EXPECT_FALSE(DecodeCell(bytes + '\0', c.type, key).ok) << c.text;
    }
  }
}

TEST(ArchiveDecoderCell, MatchesTheByteExamples) {
  const struct {
    char type;
    uint32_t key;
    const char* bytes;
    const char* text;
  } kCases[] = {
      {'L', 0, "01 00 00 00", "1"},
      {'T', 0, "03 61 62 63", "\"abc\""},
      {'D', 0, "00", "00/00/0000"},
      {'C', 0, "E2 04 00 00 00 00 00 00 02 00 00 00 00 00 00 00", "12.50"},
      {'l', 0, "02 01 00 00 00 02 00 00 00", "[1, 2]"},
      {'t', 0, "02 01 61 00", "[\"a\", \"\"]"},
      {'l', 0, "00", "[]"},
      // The length stays plain, only the text bytes change.
      {'T', 4817, "03 B0 9C 34", "\"abc\""},
      {'L', 4817, "D0 CE F4 A4", "1"},
      // Each element starts afresh from the key.
      {'l', 4817, "02 D0 CE F4 A4 D0 CE F4 A4", "[1, 1]"},
      {'t', 4817, "02 03 B0 9C 34 03 B0 9C 34", "[\"abc\", \"abc\"]"},
  };
  // These bytes are written out by hand rather than built by the helpers above. In the currency
  // case, "E2 04" is 1250 little-endian and 02 the decimals, so the expected text is 12.50.
  for (const auto& c : kCases) {
    const Decoded<Cell> cell = DecodeCell(Hex(c.bytes), c.type, c.key);
    ASSERT_TRUE(cell.ok) << c.bytes << ": " << cell.error;
    EXPECT_EQ(CellText(cell.value), c.text) << c.bytes;
  }
}

TEST(ArchiveDecoderCell, RefusesWhatTheWriterCannotProduce) {
  const struct {
    char type;
    std::string bytes;
    const char* reason;
  } kCases[] = {
      {'D', Hex("05 01 02 03 04 05"), "length 5"},
      {'D', Date("07 6C 02 1D 00 00 00 00", 0), "not a valid date"},  // 29/02/1900
      {'D', Date("07 EA 0D 01 00 00 00 00", 0), "not a valid date"},  // month 13
      {'D', Date("07 EA 0C 0A 18 00 00 00", 0), "not a valid date"},  // hour 24
      {'D', Date("07 EA 0C 0A 00 00 EA 60", 0), "not a valid date"},  // 60000 ms
      {'D', Date("00 00 00 00 00 00 00 00", 0), "not a valid date"},  // day 0, 8 bytes
      {'T', Varint(kMaxCountedLength + 1), "over the limit"},
      {'t', Hex("05 00 00"), "beyond the bytes left"},
  };
  // Each refusal is reported at offset 0, the start of the cell; the reason is matched as a
  // substring of the error.
  for (const auto& c : kCases) {
    const Decoded<Cell> cell = DecodeCell(c.bytes, c.type, 0);
    EXPECT_FALSE(cell.ok) << c.reason;
    EXPECT_NE(cell.error.find(c.reason), std::string::npos) << cell.error;
    // The 'T' and 't' cases carry counts with no bytes, or too few bytes, behind them, so the
    // counts are refused before any memory is reserved for them.
    EXPECT_EQ(cell.offset, 0u) << c.reason;
  }
  // The longest text the readers take is decoded.
  const std::string longest = Counted(std::string(kMaxCountedLength, 'x'), 0);
  // Exactly kMaxCountedLength bytes are accepted, so the limit is inclusive; one more is refused
  // above.
  EXPECT_TRUE(DecodeCell(longest, 'T', 0).ok);
}

TEST(ArchiveDecoderRow, DecodesTheRecordFrame) {
  const std::string kTypes = "LT";
  const std::string cells = Fixed<int32_t>(7, 4817) + Counted("abc", 4817);
  const struct {
    std::string bytes;
    const char* dump;
  } kCases[] = {
      {Hex("54 AC 02") + cells + Hex("AA"), "row 300: A=7 B=\"abc\"\n"},
      {Hex("54 01") + cells + Hex("B0 05 AA"), "row 1: A=7 B=\"abc\" extra 5\n"},
      {Hex("54 01") + cells + Hex("B0 FF FF FF FF 07 AA"),
       "row 1: A=7 B=\"abc\" extra 2147483647\n"},
      {Hex("45 AC 02"), "row 300 deleted:\n"},
      {Hex("55") + cells + Hex("AA"), "row U: A=7 B=\"abc\"\n"},
  };
  // A record is framed as a tag byte ('T' 0x54, 'E' 0x45, 'U' 0x55), then an id varint unless the
  // tag is 'U', then the cells, then an optional 0xB0 with the extra value, then the end byte
  // 0xAA. An 'E' record stops after its id.
  for (const auto& c : kCases) {
    const Decoded<Row> row = DecodeRowRecord(c.bytes, kTypes, 4817);
    ASSERT_TRUE(row.ok) << c.dump << row.error;
    EXPECT_EQ(DumpRow(row.value, {"A", "B"}), c.dump);
    // A cut record fails at or before the cut, never at an offset past the bytes it was given.
    for (size_t len = 0; len < c.bytes.size(); ++len) {
      const Decoded<Row> cut = DecodeRowRecord(c.bytes.substr(0, len), kTypes, 4817);
      EXPECT_FALSE(cut.ok) << c.dump << " cut to " << len;
      EXPECT_LE(cut.offset, len);
    }
    // One more end byte after a complete record counts as bytes left over.
    EXPECT_FALSE(DecodeRowRecord(c.bytes + '\xAA', kTypes, 4817).ok) << c.dump;
  }

  const struct {
    std::string bytes;
    size_t offset;
    const char* reason;
  } kBad[] = {
      {Hex("53 01") + cells + Hex("AA"), 0, "row tag 0x53"},
      {Hex("54 01") + cells + Hex("AB"), 10, "row end 0xAB"},
      {Hex("54 01") + cells + Hex("B0 05 AB"), 12, "row end 0xAB"},
      // 0xB0 comes only with an extra value above 0 (taken as signed).
      {Hex("54 01") + cells + Hex("B0 00 AA"), 11, "not above 0"},
      {Hex("54 01") + cells + Hex("B0 80 80 80 80 08 AA"), 11, "not above 0"},
  };
  // Offsets are traced from the frame: "54 01" is two bytes, and the cells are 4 bytes for the 'L'
  // plus 4 for the counted "abc". So the end byte sits at 10, and after "B0 05" at 12. The extra
  // value after 0xB0 sits at 11, where 0 and the varint of 0x80000000, negative as signed, are
  // refused.
  for (const auto& c : kBad) {
    const Decoded<Row> row = DecodeRowRecord(c.bytes, kTypes, 4817);
    EXPECT_FALSE(row.ok) << c.reason;
    EXPECT_EQ(row.offset, c.offset) << c.reason << ": " << row.error;
    EXPECT_NE(row.error.find(c.reason), std::string::npos) << row.error;
  }
}

// A table stream laid out field by field as the writer emits it; the
// refusal cases change one field each.
struct StreamLayout {
  // 0x2B sets the order-fields, widths, autoincrement and key-field bits (0x1 | 0x2 | 0x8 | 0x20).
  uint32_t flags = 0x2B;
  std::string name = "ZSYSFOLDERS";
  uint32_t column_count = 4;
  uint32_t row_count = 1;
  std::string columns = "Code,Name,Parent,Type";
  std::string types = "LTLL";
  // Each entry holds the cells of one row only. StreamBytes adds the 'T' tag, an id and the end
  // byte around them.
  std::vector<std::string> rows;  // cells only; framed as "T" records
  uint32_t folder = 4;
  std::string order = "Parent,Code";
  std::vector<uint32_t> widths = {80, 80, 80, 80};
  uint32_t auto_column = 0;
  uint32_t auto_counter = 6;
  std::string key_field = "Parent,Code";
  std::string filter, data_source, links, key_condition, formulas;
  // The end mark is a field so that a case can replace it with a wrong mark.
  uint32_t end_mark = kTableEndMark;
};

// These cells match the type letters "LTLL": a code, a name, a parent of 0 and a type of 1.
std::string FolderRow(int32_t code, const char* name, uint32_t key) {
  return Fixed<int32_t>(code, key) + Counted(name, key) +
         Fixed<int32_t>(0, key) + Fixed<int32_t>(1, key);
}

// The default layout with one row, whose code is 4, matching its folder code.
StreamLayout SystemTable(uint32_t key) {
  StreamLayout layout;
  layout.rows.push_back(FolderRow(4, "System", key));
  return layout;
}

std::string StreamBytes(const StreamLayout& s, uint32_t key) {
  // The counts are written as the layout states them, not derived from the strings or rows, so a
  // case can make a count disagree with what follows.
  std::string out = Varint(kTableMagic) + Varint(s.flags) + Counted(s.name, key) +
                    Varint(s.column_count) + Varint(s.row_count) +
                    Counted(s.columns, key) + Counted(s.types, key);
  // Row ids are numbered from 20 in order, which is why the dumps show rows 20 and 21.
  uint32_t id = 20;
  for (const std::string& cells : s.rows) {
    out += 'T';
    out += Varint(id++);
    out += cells;
    out += '\xAA';
  }
  // The folder field is unsigned, so a negative folder code cast in is written as the five-byte
  // varint of its 32-bit two's complement; for -7 that is 0xFFFFFFF9.
  out += Varint(s.folder);
  if (s.flags & kFlagOrderFields) out += Counted(s.order, key);
  // Widths are written from the vector whenever it has entries, without looking at the widths bit.
  // The "widths bit is clear" case relies on this.
  for (uint32_t width : s.widths) out += Varint(width);
  if (s.flags & kFlagAutoIncrement) out += Varint(s.auto_column) + Varint(s.auto_counter);
  if (s.flags & kFlagKeyField) out += Counted(s.key_field, key);
  if (s.flags & kFlagFilter) out += Counted(s.filter, key);
  if (s.flags & kFlagDataSource) out += Counted(s.data_source, key);
  if (s.flags & kFlagLinks) out += Counted(s.links, key);
  if (s.flags & kFlagKeyCondition) out += Counted(s.key_condition, key);
  if (s.flags & kFlagFormulas) out += Counted(s.formulas, key);
  // Every optional text whose bit is set is written, even when it is empty, as the single length
  // byte 00. The data-source-option bit adds no bytes of its own here.
  return out + Varint(s.end_mark);
}

TEST(ArchiveDecoderTableStream, DecodesASystemTableWithItsRows) {
  StreamLayout layout = SystemTable(4817);
  // The row count is raised to match the second row, whose id will be 21.
  layout.row_count = 2;
  layout.rows.push_back(FolderRow(3, "Application", 4817));
  const std::string bytes = StreamBytes(layout, 4817);
  const Decoded<Table> table = DecodeTableStream(bytes, 4817);
  ASSERT_TRUE(table.ok) << table.error << " at " << table.offset;
  EXPECT_EQ(DumpTable(table.value),
            "table \"ZSYSFOLDERS\" flags 0x2B folder 4\n"
            "  columns 4: \"Code\" \"Name\" \"Parent\" \"Type\"\n"
            "  types \"LTLL\"\n"
            "  order \"Parent,Code\"\n"
            "  widths 80 80 80 80\n"
            "  autoincrement column 0 counter 6\n"
            "  key \"Parent,Code\"\n"
            "  rows 2\n"
            "  row 20: Code=4 Name=\"System\" Parent=0 Type=1\n"
            "  row 21: Code=3 Name=\"Application\" Parent=0 Type=1\n");
  // The same bytes read with another key are not this table.
  const Decoded<Table> other = DecodeTableStream(bytes, 0);
  // Read with key 0, the name and the other texts stay scrambled. The decode must therefore either
  // fail or yield a different name.
  EXPECT_TRUE(!other.ok || other.value.name != "ZSYSFOLDERS");
}

TEST(ArchiveDecoderTableStream, DecodesEveryOptionalPartInFlagOrder) {
  StreamLayout layout;
  // 0xFEB is every TableFlag value ORed together. It includes the data-source-option bit, which
  // must be accepted with no bytes behind it.
  layout.flags = 0xFEB;  // every bit that is ever written
  layout.name = "ZSYSMODULI";
  layout.column_count = 3;
  layout.row_count = 0;
  layout.columns = "Id,,Sum";
  layout.types = "Lt=";
  // These casts write -7 and, below, a counter of -1 as full 32-bit values; the dump shows them
  // back as signed numbers.
  layout.folder = static_cast<uint32_t>(-7);
  layout.order = "Id";
  layout.widths = {1, 700, 80};
  layout.auto_column = 2;
  layout.auto_counter = static_cast<uint32_t>(-1);
  layout.key_field = "Id";
  layout.filter = "";  // the filter switch is on, the formula may be empty
  layout.data_source = "odbc1";
  layout.links = "idStyle=ZSYST_STYLES.idStyle:Name";
  layout.key_condition = "Id>0";
  // The carriage return must come out of the dump as the \x0D escape.
  layout.formulas = "Sum=A+B\rX=1";
  const Decoded<Table> table = DecodeTableStream(StreamBytes(layout, 4817), 4817);
  ASSERT_TRUE(table.ok) << table.error << " at " << table.offset;
  EXPECT_EQ(DumpTable(table.value),
            "table \"ZSYSMODULI\" flags 0xFEB folder -7\n"
            "  columns 3: \"Id\" \"\" \"Sum\"\n"
            "  types \"Lt=\"\n"
            "  order \"Id\"\n"
            "  widths 1 700 80\n"
            "  autoincrement column 2 counter -1\n"
            "  key \"Id\"\n"
            "  filter \"\"\n"
            "  data-source \"odbc1\"\n"
            "  links \"idStyle=ZSYST_STYLES.idStyle:Name\"\n"
            "  key-condition \"Id>0\"\n"
            "  formulas \"Sum=A+B\\x0DX=1\"\n"
            "  rows 0\n");

  // A table with no columns and no rows, only the widths bit.
  StreamLayout bare;
  // Only the widths bit is set, and with no columns the widths list is empty. The dump then shows
  // a bare "widths" line.
  bare.flags = kFlagWidths;
  bare.name = "Empty";
  bare.column_count = 0;
  bare.row_count = 0;
  bare.columns = "";
  bare.types = "";
  bare.widths.clear();
  bare.folder = 0;
  const Decoded<Table> empty = DecodeTableStream(StreamBytes(bare, 4817), 4817);
  ASSERT_TRUE(empty.ok) << empty.error;
  EXPECT_EQ(DumpTable(empty.value),
            "table \"Empty\" flags 0x2 folder 0\n"
            "  columns 0:\n"
            "  types \"\"\n"
            "  widths\n"
            "  rows 0\n");
}

TEST(ArchiveDecoderTableStream, RefusesFieldsThatDisagree) {
  const uint32_t key = 4817;
  const struct {
    const char* reason;
    void (*change)(StreamLayout&);
  } kCases[] = {
      {"widths bit is clear", [](StreamLayout& s) { s.flags = 0x29; }},
      {"never written", [](StreamLayout& s) { s.flags = 0x2F; }},
      {"never written", [](StreamLayout& s) { s.flags = 0x3B; }},
      {"never written", [](StreamLayout& s) { s.flags = 0x102B; }},
      {"column list does not hold 5", [](StreamLayout& s) { s.column_count = 5; }},
      {"type letters: 3 for 4", [](StreamLayout& s) { s.types = "LTL"; }},
      {"row tag", [](StreamLayout& s) { s.row_count = 2; }},
      // A record the count leaves out is read as folder code and parts,
      // and fails wherever that reading breaks.
      {"", [](StreamLayout& s) { s.row_count = 0; }},
      {"saved as a placeholder", [](StreamLayout& s) { s.folder = 2; }},
      {"saved as a placeholder", [](StreamLayout& s) { s.folder = 5; }},
      {"saved without rows", [](StreamLayout& s) { s.folder = 3; }},
      {"saved without rows", [](StreamLayout& s) { s.folder = static_cast<uint32_t>(-1); }},
      {"column width 0", [](StreamLayout& s) { s.widths[1] = 0; }},
      {"column width 701", [](StreamLayout& s) { s.widths[3] = 701; }},
      {"autoincrement column", [](StreamLayout& s) { s.auto_column = static_cast<uint32_t>(-1); }},
      {"order fields: empty", [](StreamLayout& s) { s.order = ""; }},
      {"key field: empty", [](StreamLayout& s) { s.key_field = ""; }},
      {"data-source name: empty", [](StreamLayout& s) { s.flags |= kFlagDataSource; }},
      {"link list: empty", [](StreamLayout& s) { s.flags |= kFlagLinks; }},
      {"key condition: empty", [](StreamLayout& s) { s.flags |= kFlagKeyCondition; }},
      {"formula list: empty", [](StreamLayout& s) { s.flags |= kFlagFormulas; }},
      {"table end mark", [](StreamLayout& s) { s.end_mark = kArchiveEndMark; }},
  };
  // Each case changes one field of the one-row system table, then expects a refusal whose error
  // contains the stated reason. An empty reason matches any error.
  for (const auto& c : kCases) {
    StreamLayout layout = SystemTable(key);
    c.change(layout);
    std::string bytes = StreamBytes(layout, key);
    const Decoded<Table> table = DecodeTableStream(bytes, key);
    EXPECT_FALSE(table.ok) << c.reason;
    EXPECT_NE(table.error.find(c.reason), std::string::npos)
        << c.reason << " / " << table.error;
    // Whatever the fault, the failing offset lies inside the bytes, never at or past their end.
    EXPECT_LT(table.offset, bytes.size()) << c.reason;
  }
  // A stream with an empty name is never written.
  StreamLayout unnamed = SystemTable(key);
  unnamed.name = "";
  const Decoded<Table> table = DecodeTableStream(StreamBytes(unnamed, key), key);
  EXPECT_FALSE(table.ok);
  EXPECT_EQ(table.error, "table name: empty");
  // The failing offset is 6: the table magic takes five varint bytes and the flags 0x2B one, so
  // the name's length byte comes next.
  EXPECT_EQ(table.offset, 6u);
  std::string bad_magic = StreamBytes(SystemTable(key), key);
  // Changing only the low byte of the magic from 0x87 to 0x88 turns the value into 0x12435688,
  // which the error shows beside the expected one.
  bad_magic[0] = '\x88';
  EXPECT_EQ(DecodeTableStream(bad_magic, key).error,
            "table magic: 0x12435688 where 0x12435687 belongs");
}

// A small saved archive: a system table with a row, a form table without
// rows, a user table's placeholder.
std::string SmallArchive(uint32_t key) {
  StreamLayout form;
  // 0x22 sets only the widths and key-field bits, so the stream carries widths and a key field but
  // no order fields or autoincrement.
  form.flags = 0x22;
  form.name = "ZSYSCELLEMODULO";
  form.column_count = 2;
  form.row_count = 0;
  form.columns = "Cella,Valore";
  form.types = "TF";
  form.folder = 3;
  form.widths = {80, 80};
  form.key_field = "Cella";
  // The header is the archive magic, then version 33, word 0 and series+1 of 1, then the id
  // varint. After those come a value count of 0, a table count of 3 and the save word 1. The three
  // entries follow: two streams and a bare placeholder mark, and the archive end mark closes the
  // file.
  return Hex("BB C5 A8 8D 01 21 00 01") + Varint(0x89ABCDEF) + Hex("00") +
         Varint(3) + Hex("01") + StreamBytes(SystemTable(key), key) +
         StreamBytes(form, key) + Varint(kPlaceholder) +
         Varint(kArchiveEndMark);
}

TEST(ArchiveDecoderArchive, DecodesAWholeFile) {
  const std::string bytes = SmallArchive(kSavedArchiveKey);
  const Decoded<Archive> archive = DecodeArchive(bytes);
  ASSERT_TRUE(archive.ok) << archive.error << " at " << archive.offset;
  EXPECT_EQ(DumpArchive(archive.value),
            "archive version 33 word2 0 series+1 1 id 0x89ABCDEF save 1\n"
            "values 0\n"
            "tables 3\n"
            "table \"ZSYSFOLDERS\" flags 0x2B folder 4\n"
            "  columns 4: \"Code\" \"Name\" \"Parent\" \"Type\"\n"
            "  types \"LTLL\"\n"
            "  order \"Parent,Code\"\n"
            "  widths 80 80 80 80\n"
            "  autoincrement column 0 counter 6\n"
            "  key \"Parent,Code\"\n"
            "  rows 1\n"
            "  row 20: Code=4 Name=\"System\" Parent=0 Type=1\n"
            "table \"ZSYSCELLEMODULO\" flags 0x22 folder 3\n"
            "  columns 2: \"Cella\" \"Valore\"\n"
            "  types \"TF\"\n"
            "  widths 80 80\n"
            "  key \"Cella\"\n"
            "  rows 0\n"
            "table placeholder\n"
            "end\n");
}

TEST(ArchiveDecoderArchive, DecodesSeventeenEntriesBehindTheDocumentedStart) {
  // The shape of a fresh archive: 15 system tables with rows, 2 form tables
  // without; the table count 17 is the byte 0x11.
  std::string bytes = Hex("BB C5 A8 8D 01 21 00 01 2A 00 11 01");
  // Fifteen tables keep the one-row system layout; the last two take folder 3 and lose their rows,
  // as the refusal test requires.
  for (int i = 0; i < 17; ++i) {
    StreamLayout layout = SystemTable(kSavedArchiveKey);
    layout.name = "ZSYS" + std::to_string(i);
    if (i >= 15) {
      layout.folder = 3;
      layout.row_count = 0;
      layout.rows.clear();
    }
    bytes += StreamBytes(layout, kSavedArchiveKey);
  }
  bytes += Hex("80 88 DD 9B 03");
  const Decoded<Archive> archive = DecodeArchive(bytes);
  ASSERT_TRUE(archive.ok) << archive.error << " at " << archive.offset;
  ASSERT_EQ(archive.value.tables.size(), 17u);
  EXPECT_EQ(archive.value.id, 42u);
  for (size_t i = 0; i < 17; ++i) {
    EXPECT_EQ(archive.value.tables[i].name, "ZSYS" + std::to_string(i));
    EXPECT_EQ(archive.value.tables[i].rows.size(), i < 15 ? 1u : 0u);
  }
}

TEST(ArchiveDecoderArchive, ReadsTheValueTableAndTheOldVersionByte) {
  // The table count 0 and save word 1 are shared by both archives below, followed by the end mark.
  const std::string tail = Varint(0) + Hex("01") + Varint(kArchiveEndMark);
  // The value count 2 is followed by 5 and the five-byte varint of 0xFFFFFFFF.
  const std::string with_values = Hex("BB C5 A8 8D 01 21 07 03 2A 02 05 FF FF FF FF 0F") + tail;
  const Decoded<Archive> a = DecodeArchive(with_values);
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(DumpArchive(a.value),
            "archive version 33 word2 7 series+1 3 id 0x0000002A save 1\n"
            "values 2: 5 4294967295\ntables 0\nend\n");

  // Below version 10 a zero byte stands before the table count.
  const std::string old = Hex("BB C5 A8 8D 01 09 00 01 00 00 00") + tail;
  ASSERT_TRUE(DecodeArchive(old).ok) << DecodeArchive(old).error;
  // Version 9 puts the extra byte at offset 10: the magic takes five bytes, then version, word and
  // series one byte each, then an id of 0 and a value count of 0. A 1 there is refused at that
  // offset.
  std::string bad_byte = old;
  bad_byte[10] = '\x01';
  const Decoded<Archive> b = DecodeArchive(bad_byte);
  EXPECT_FALSE(b.ok);
  EXPECT_EQ(b.offset, 10u);
  // Without the zero byte, the remaining bytes shift by one and the whole no longer decodes.
  const std::string missing = Hex("BB C5 A8 8D 01 09 00 01 00 00") + tail;
  EXPECT_FALSE(DecodeArchive(missing).ok);
}

TEST(ArchiveDecoderArchive, RefusesEveryTruncationAndTrailingBytes) {
  const std::string bytes = SmallArchive(kSavedArchiveKey);
  // Every prefix of the small archive must fail at or before the cut, with a reason.
  for (size_t len = 0; len < bytes.size(); ++len) {
    const Decoded<Archive> cut = DecodeArchive(bytes.substr(0, len));
    EXPECT_FALSE(cut.ok) << "cut to " << len;
    EXPECT_LE(cut.offset, len) << "cut to " << len;
    EXPECT_FALSE(cut.error.empty());
  }
  // Each trailer is refused at the offset where the valid archive ended, including a second end
  // mark.
  for (const char* trailer : {"00", "AA", "80 88 DD 9B 03"}) {
    const Decoded<Archive> longer = DecodeArchive(bytes + Hex(trailer));
    EXPECT_FALSE(longer.ok) << trailer;
    EXPECT_EQ(longer.offset, bytes.size()) << trailer;
  }
  // A flipped byte anywhere is refused or decodes to something else; it
  // never reads outside the bytes (the sanitizer trees watch that).
  const std::string dump = DumpArchive(DecodeArchive(bytes).value);
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string flipped = bytes;
    // Each byte is XORed with 0x5A in turn. An accepted result must dump differently from the
    // original, and a refusal must point inside the bytes.
    flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    const Decoded<Archive> f = DecodeArchive(flipped);
    if (f.ok) {
      EXPECT_NE(DumpArchive(f.value), dump) << "flip at " << i;
    } else {
      EXPECT_LT(f.offset, flipped.size()) << "flip at " << i;
    }
  }
}

TEST(ArchiveDecoderArchive, RefusesWrongMarksAndCounts) {
  const std::string good = SmallArchive(kSavedArchiveKey);
  // Eight header bytes plus the id 0x89ABCDEF, which takes five varint bytes, put the value count
  // at 13. The table count follows it at 14.
  const size_t kValueCountAt = 13;  // behind the 8 header bytes and the id
  const size_t kTableCountAt = 14;
  // Both the end mark and the placeholder mark are five varint bytes, so each sits five bytes
  // before the next.
  const size_t end_mark_at = good.size() - 5;
  const size_t placeholder_at = end_mark_at - 5;
  const struct {
    std::string bytes;
    size_t offset;
    const char* reason;
  } kCases[] = {
      {Hex("BB C5 A8 8D 02") + good.substr(5), 0, "archive magic"},
      // One table more than the entries that follow.
      {good.substr(0, kTableCountAt) + Varint(4) + good.substr(kTableCountAt + 1), end_mark_at,
       "table entry starts with 0x33774400"},
      // One table fewer: the placeholder stands where the end mark belongs.
      {good.substr(0, kTableCountAt) + Varint(2) + good.substr(kTableCountAt + 1), placeholder_at,
       "archive end mark"},
      {good.substr(0, placeholder_at) + Varint(kPlaceholder + 1) +
           good.substr(end_mark_at),
       placeholder_at, "table entry starts with"},
      {good.substr(0, end_mark_at) + Varint(kTableEndMark), end_mark_at,
       "archive end mark"},
      {good.substr(0, kTableCountAt) + Varint(0xFFFFFFFF) + good.substr(kTableCountAt + 1),
       kTableCountAt,
       "table count 4294967295"},
      {good.substr(0, kValueCountAt) + Varint(1000) + good.substr(kValueCountAt + 1),
       kValueCountAt,
       "value count 1000"},
  };
  // Each case is checked for the exact failing offset as well as the reason text.
  for (const auto& c : kCases) {
    const Decoded<Archive> archive = DecodeArchive(c.bytes);
    EXPECT_FALSE(archive.ok) << c.reason;
    EXPECT_EQ(archive.offset, c.offset) << c.reason << ": " << archive.error;
    EXPECT_NE(archive.error.find(c.reason), std::string::npos)
        << c.reason << " / " << archive.error;
  }
}

}  // namespace
}  // namespace archive_decoder
