// Rows: the record format byte for byte, record round trips and damaged
// records, copying, computing, text lines and fixed buffers.

#include "velmora/archive/row.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cell_io.h"
#include "dovrbase/meter.h"
#include "file_test_util.h"
#include "row_fixture.h"
#include "velmora/archive/cell_formula.h"
#include "velmora/archive/cell_typed.h"
#include "velmora/formula/limits.h"

namespace velmora::testing {
namespace {

// Every type letter that makes a cell, and the formula letter.
constexpr char kAllLetters[] = "TCDFILSUcdfilstu=";
constexpr char kAllColumns[] = "T,C,D,F,I,L,S,U,LC,LD,LF,LI,LL,LS,LT,LU,Calc";

std::string Record(clsRow& row, uint32_t key, bool writeDeleted) {
  File f(std::tmpfile());
  if (!row.Write(key, f.get(), writeDeleted)) return "<write failed>";
  return Contents(f.get());
}

bool ReadRecord(clsRow& row, uint32_t key, const std::string& bytes, bool statusByte = false) {
  File f = FileWith(bytes);
  return row.Read(key, f.get(), statusByte);
}

class RowTest : public ArchiveFixture {
 protected:
  // A row of a table with one 32-bit column holding 7.
  clsRow* IntRow() {
    clsRowSet* table = Table("N", "Value", "L");
    clsRow* row = table->NewRowData();
    row->SetInt(0, 7, 0);
    return row;
  }
  // A row of every type letter with values that the text form would spoil.
  clsRow* FullRow(clsRowSet*& table) {
    table = Table("All", kAllColumns, kAllLetters);
    clsRow* row = table->NewRowData();
    const char* texts[] = {"a \"quoted\"\r\ntext", "-12.34", "29/02/2024 13:45:06", "", "-32768",
                           "2147483647",           "0.5",    "18446744073709551615"};
    for (int c = 0; c < 8; ++c) row->SetString(c, clsString(texts[c]), 0);
    row->SetDouble(3, 1e-12, 0);
    for (int c = 8; c < 16; ++c) {
      row->SetString(c, clsString("3"), 0);
      row->SetString(c, clsString("4"), 2);
    }
    row->SetString(16, clsString("stored"), 0);
    row->SetExtra(9);
    return row;
  }
};

TEST_F(RowTest, RecordBytes) {
  clsRow* row = IntRow();
  row->SetRowId(300);
  EXPECT_EQ(ToHex(Record(*row, 0, false)), "54 AC 02 07 00 00 00 AA");
  row->SetExtra(5);
  EXPECT_EQ(ToHex(Record(*row, 0, false)), "54 AC 02 07 00 00 00 B0 05 AA");
  row->SetExtra(0x80000000u);  // negative as signed 32-bit: not written
  EXPECT_EQ(ToHex(Record(*row, 0, false)), "54 AC 02 07 00 00 00 AA");
  row->SetDeleted(true);
  EXPECT_EQ(ToHex(Record(*row, 0, true)), "45 AC 02");
  EXPECT_EQ(Record(*row, 0, false), "");
}

// A record the stream refuses is reported, whichever of its bytes is the
// first refused: a stream opened for reading takes none, and an unbuffered
// stream that takes only the first n bytes fails each write after them.
TEST_F(RowTest, AFailedWriteIsReported) {
  clsRow* row = IntRow();
  row->SetRowId(300);
  row->SetExtra(5);
  File readOnly(std::fopen("/dev/null", "rb"));
  ASSERT_NE(readOnly, nullptr);
  EXPECT_FALSE(row->Write(0, readOnly.get(), false));

  const std::string record = Hex("54 AC 02 07 00 00 00 B0 05 AA");
  ScratchFolder folder;
  for (size_t budget = 0; budget <= record.size(); ++budget) {
    SCOPED_TRACE("the stream takes " + std::to_string(budget) + " bytes");
    FailingCalls calls;
    calls.write_budget = static_cast<long>(budget);
    const std::string name = folder / "record";
    FILE* stream = calls.Open(name.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(setvbuf(stream, nullptr, _IONBF, 0), 0);
    EXPECT_EQ(row->Write(0, stream, false), budget == record.size());
    calls.Close(stream);
    EXPECT_EQ(ReadBytes(name), record.substr(0, budget));
  }

  row->SetDeleted(true);
  EXPECT_FALSE(row->Write(0, readOnly.get(), true));
  EXPECT_TRUE(row->Write(0, readOnly.get(), false));  // a deleted row writes nothing
}

TEST_F(RowTest, ReadTagsAndStatusByte) {
  clsRow* row = IntRow();
  row->SetRowId(42);
  // "U" keeps the id; status 2 makes the row deleted.
  ASSERT_TRUE(ReadRecord(*row, 0, Hex("55 02 09 00 00 00 AA"), true));
  EXPECT_EQ(row->GetRowId(), 42u);
  EXPECT_EQ(row->GetInt(0, 0), 9);
  EXPECT_TRUE(row->IsDeleted());
  // "E" carries only the id.
  clsRow* other = IntRow();
  ASSERT_TRUE(ReadRecord(*other, 0, Hex("45 E8 07")));
  EXPECT_EQ(other->GetRowId(), 1000u);
  EXPECT_TRUE(other->IsDeleted());
  EXPECT_EQ(archive.GetRowIdCounter(), 1000u);
  // An extra value, then the end mark.
  ASSERT_TRUE(ReadRecord(*row, 0, Hex("54 05 01 00 00 00 B0 83 01 AA")));
  EXPECT_EQ(row->GetExtra(), 131u);
  for (const char* bad : {"58 05 01 00 00 00 AA", "54 05 01 00 00 00 AB",
                          "54 05 01 00 00 00 B0 01 00", "54 FF FF FF FF FF 01 00 00 00 AA", ""}) {
    EXPECT_FALSE(ReadRecord(*row, 0, Hex(bad))) << bad;
  }
}

TEST_F(RowTest, RoundTripEveryTypeLetter) {
  for (uint32_t key : {0u, 77u}) {
    clsRowSet* table = nullptr;
    clsRow* row = FullRow(table);
    row->SetRowId(5000);
    const std::string bytes = Record(*row, key, false);
    clsRow* back = table->NewRowData();
    ASSERT_TRUE(ReadRecord(*back, key, bytes)) << key;
    EXPECT_EQ(back->GetRowId(), 5000u);
    EXPECT_EQ(back->GetExtra(), 9u);
    for (int c = 0; c < 16; ++c) {
      const clsField* a = row->GetField(c);
      const clsField* b = back->GetField(c);
      EXPECT_EQ(a->CompareValue(b), 0) << kAllLetters[c];
      EXPECT_EQ(Std(a->GetText(clsString("|"))), Std(b->GetText(clsString("|")))) << kAllLetters[c];
    }
    EXPECT_EQ(static_cast<const clsTField<double>*>(back->GetField(3))->Value(), 1e-12);
    EXPECT_EQ(
        Std(static_cast<const clsTFormulaField<clsString>*>(back->GetField(16))->GetStoredText()),
        "stored");
    EXPECT_EQ(Record(*back, key, false), bytes);
  }
}

// Every cut of a record and every flipped byte fails cleanly or reads; a
// failed read leaves the archive's id counter alone.
TEST_F(RowTest, DamagedRecordsFailCleanly) {
  clsRowSet* table = nullptr;
  clsRow* row = FullRow(table);
  row->SetRowId(0x0FFFFFFF);
  const std::string bytes = Record(*row, 3, false);
  const uint32_t counter = archive.GetRowIdCounter();
  clsRow* back = table->NewRowData();
  for (size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(ReadRecord(*back, 3, bytes.substr(0, n))) << n;
  }
  EXPECT_EQ(archive.GetRowIdCounter(), counter + 1);  // only the new row's id
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string flipped = bytes;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    ReadRecord(*back, 3, flipped);
  }
}

TEST_F(RowTest, IdsComeFromTheArchiveAndNeverWrap) {
  clsRowSet* table = Table("N", "Value", "L");
  const uint32_t before = archive.GetRowIdCounter();
  EXPECT_EQ(table->NewRowData()->GetRowId(), before + 1);
  archive.RaiseRowId(UINT32_MAX - 1);
  EXPECT_EQ(table->NewRowData()->GetRowId(), UINT32_MAX);
  EXPECT_EQ(table->NewRowData(), nullptr);
  EXPECT_EQ(table->AddNew(), -1);
  EXPECT_EQ(table->GetRowCount(), 2);
}

// Cells of the same class copy their values, not their texts.
TEST_F(RowTest, CopyFromKeepsValues) {
  clsRowSet* table = nullptr;
  clsRow* row = FullRow(table);
  clsRow* copy = table->NewRowData();
  ASSERT_TRUE(copy->CopyFrom(row, 0, true));
  EXPECT_EQ(copy->GetRowId(), row->GetRowId());
  // The text form of a double has 10 decimals: 1e-12 would come back as 0.
  EXPECT_EQ(static_cast<const clsTField<double>*>(copy->GetField(3))->Value(), 1e-12);
  EXPECT_EQ(Std(copy->GetString(15, 2)), "4");
  const auto* formula = dynamic_cast<const clsTFormulaField<clsString>*>(copy->GetField(16));
  ASSERT_NE(formula, nullptr);
  EXPECT_EQ(Std(formula->GetStoredText()), "stored");
  EXPECT_EQ(formula->GetRow(), copy);
  // Across classes the text moves; starting at column 5 shifts the cells
  // (the text into the 32-bit cell, "-12.34" into the float cell).
  clsRowSet* texts = Table("Texts", "A,B", "TT");
  clsRow* pair = texts->NewRowData();
  ASSERT_TRUE(pair->CopyFrom(row, 0, false));
  EXPECT_EQ(Std(pair->GetString(1, 0)), "-12.34");
  clsRow* shifted = table->NewRowData();
  shifted->CopyFrom(pair, 5, false);
  EXPECT_EQ(Std(shifted->GetString(5, 0)), "0");
  EXPECT_EQ(shifted->GetInt(6, 0), -12);
  // A deleted source only marks the copy deleted.
  pair->SetDeleted(true);
  clsRow* gone = texts->NewRowData();
  gone->SetString(0, clsString("kept"), 0);
  gone->CopyFrom(pair, 0, false);
  EXPECT_TRUE(gone->IsDeleted());
  EXPECT_EQ(Std(gone->GetString(0, 0)), "kept");
}

TEST_F(RowTest, FormulaCell) {
  clsRowSet* table = Table("T", "A,B,Sum", "LL=");
  table->GetDefinition().SetFormulaList(clsString("Sum=A+B"));
  clsRow* first = table->NewRowData();
  first->SetInt(0, 1, 0);
  clsRow* second = table->NewRowData();
  second->SetInt(0, 2, 0);
  auto* cell = dynamic_cast<clsTFormulaField<clsString>*>(first->GetField(2));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(Std(cell->GetFormula()), "A+B");
  // The cursor stands on the second row; the cell binds its own, the first.
  EXPECT_EQ(table->GetCursor(), 1);
  EXPECT_EQ(Std(cell->GetString(0)), "");
  EXPECT_EQ(cell->GetInt(0), 0);
  EXPECT_EQ(Variable("T.A"), "1");
  EXPECT_EQ(Variable("T.$ROW_INDEX"), "0");
  EXPECT_EQ(Variable("T.Sum"), "<none>");
  cell->SetInt(5, 0);
  EXPECT_EQ(Std(cell->GetStoredText()), "");
  cell->SetString(clsString("x "), 0);
  first->TrimStringFields();  // trims the stored text, does not wipe it
  EXPECT_EQ(ToHex(Encode(*cell, 0)), "01 78");
  EXPECT_EQ(Std(cell->GetString(0)), "");
  std::unique_ptr<clsField> clone(cell->Clone());
  EXPECT_EQ(dynamic_cast<clsTFormulaField<clsString>*>(clone.get()), nullptr);
  EXPECT_EQ(Std(clone->GetString(0)), "x");
  EXPECT_NE(cell->Compare(clone.get()), 1);
  // The formula travels on its own, scrambled like any counted string.
  File f(std::tmpfile());
  ASSERT_TRUE(cell->WriteFormula(9, f.get()));
  std::rewind(f.get());
  clsTFormulaField<clsString> loose(nullptr, clsString());
  ASSERT_TRUE(loose.ReadFormula(9, f.get()));
  EXPECT_EQ(Std(loose.GetFormula()), "A+B");
  EXPECT_EQ(Std(loose.GetString(0)), "");  // no row: nothing to bind
}

TEST_F(RowTest, ComputeField) {
  clsRowSet* table = Table("T", "A,B", "TL");
  clsRow* row = table->NewRowData();
  row->SetString(0, clsString("say \"hi\""), 0);
  EXPECT_EQ(row->ComputeField(&archive, 'T', clsString(), false, true, 0), 0);
  EXPECT_EQ(Std(row->GetString(0, 0)), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(row->ComputeField(&archive, 'L', clsString("6*7"), false, false, 1), 1);
  EXPECT_EQ(row->GetInt(1, 0), 42);
  EXPECT_EQ(row->ComputeField(&archive, 'L', clsString("6*7"), false, false, 5), -1);
  EXPECT_EQ(row->ComputeField(&archive, 'L', clsString("1+1"), true, false, 2), 2);
  EXPECT_EQ(row->FieldCount(), 3);
  EXPECT_EQ(row->GetInt(2, 0), 2);
  // A computation the meter cuts short stores nothing, in an old cell or
  // a new one: its empty text is no value of the formula.
  dovrbase::clsMeter meter(
      {0, int64_t{1} << 30, kBytesPerWorkUnit, kCostComparison, kCostBuffer, kCostFileByte});
  const clsString formula("6*8");
  const dovrbase::clsMeterScope scope(&meter);
  EXPECT_EQ(row->ComputeField(&archive, 'L', formula, false, false, 1), -1);
  EXPECT_EQ(row->GetInt(1, 0), 42);
  EXPECT_EQ(row->ComputeField(&archive, 'L', formula, true, false, 3), -1);
  EXPECT_EQ(row->FieldCount(), 3);
}

TEST_F(RowTest, TextLines) {
  clsRowSet* table = Table("T", "K,A,B", "LTT");
  clsRow* row = table->NewRowData();
  row->FromStrings(clsStrings(clsString("5|a |b"), '|'), clsCInts());
  clsString line;
  row->WriteTextLine(line, true, 1, clsString("|"));
  EXPECT_EQ(Std(line), "5;\"a \";\"b\"");  // trimmed outside the quotes
  row->WriteTextLine(line, false, 0, clsString("|"));
  EXPECT_EQ(Std(line), "5\t\"a \"\t\"b\"");
  row->WriteTextLine(line, false, 2, clsString("|"));
  EXPECT_EQ(Std(line), "");
  // The key column takes only numbers of at least 1.
  for (const char* key : {"0", "-3", ""}) {
    ASSERT_TRUE(
        row->ReadTextLine(clsString(key) + "\tx\ty", false, clsString("|"), false, nullptr, 0));
    EXPECT_EQ(row->GetInt(0, 0), 5) << key;
  }
  row->ReadTextLine(clsString("12\t x \ty"), true, clsString("|"), false, nullptr, 0);
  EXPECT_EQ(row->GetInt(0, 0), 12);
  EXPECT_EQ(Std(row->GetString(1, 0)), "x");
  // Through a map: piece i goes to column map[i].
  clsCInts map;
  map.AddValues(2, 1);
  map.AddValues(1, 1);
  row->ReadTextLine(clsString("p\tq"), false, clsString("|"), true, &map, -1);
  EXPECT_EQ(Std(row->GetString(2, 0)), "p");
  EXPECT_EQ(Std(row->GetString(1, 0)), "q");
  clsStrings out;
  row->ToStrings(out);
  EXPECT_EQ(Std(out.Join(clsString(","), false)), "12,q,p");
  EXPECT_TRUE(row->EqualsStrings(clsStrings(clsString("12|Q|P"), '|')));
  EXPECT_FALSE(row->EqualsStrings(clsStrings(clsString("12|Q|P|extra"), '|')));
}

TEST_F(RowTest, FixedBuffers) {
  clsRowSet* table = Table("T", "A,B,C", "LIT");
  clsRow* row = table->NewRowData();
  const std::string packed = Hex("07 00 00 00 FE FF 61 62");
  ASSERT_TRUE(row->LoadFixed(0, reinterpret_cast<const uint8_t*>(packed.data()),
                             static_cast<int32_t>(packed.size())));
  EXPECT_EQ(row->GetInt(0, 0), 7);
  EXPECT_EQ(row->GetInt(1, 0), -2);
  EXPECT_EQ(Std(row->GetString(2, 0)), "ab");
  // Offsets: cell 1 starts at 10, cell 2 at 12 and ends at 13; the table
  // takes 6 bytes.
  const std::string table6 = Hex("0A 00 0C 00 0D 00") + Hex("09 00 00 00 05 00 7A 7A");
  const auto* buffer = reinterpret_cast<const uint8_t*>(table6.data());
  EXPECT_EQ(row->FixedFieldAddress(buffer, 0, 3), buffer + 6);
  EXPECT_EQ(row->FixedFieldAddress(buffer, 2, 3), buffer + 12);
  ASSERT_TRUE(row->LoadFixedOffsets(buffer, static_cast<int32_t>(table6.size())));
  EXPECT_EQ(row->GetInt(0, 0), 9);
  EXPECT_EQ(row->GetInt(1, 0), 5);
  EXPECT_EQ(Std(row->GetString(2, 0)), "z");
  // Offsets outside the buffer load nothing.
  const std::string wild = Hex("70 00 F0 7F 00 00 01 02");
  row->LoadFixedOffsets(reinterpret_cast<const uint8_t*>(wild.data()),
                        static_cast<int32_t>(wild.size()));
  EXPECT_EQ(row->GetInt(1, 0), 5);
}

TEST_F(RowTest, CellListOperations) {
  clsRowSet* table = Table("T", "A,B,C", "TTL");
  table->GetDefinition().widths.AddValues(0, 1);  // entry of column 0 only
  clsRow* row = table->NewRowData();
  row->FromStrings(clsStrings(clsString(" a |b|3"), '|'), clsCInts());
  EXPECT_EQ(row->GetColumnWidth(0), 80);
  row->SetColumnWidth(0, 12);
  EXPECT_EQ(row->GetColumnWidth(0), 12);
  EXPECT_EQ(row->SetColumnWidth(1, 30), 30);
  EXPECT_EQ(row->GetColumnWidth(1), 80);  // column 1 has no width entry
  ASSERT_TRUE(row->SwapFields(0, 2));
  EXPECT_EQ(Std(row->GetString(0, 0)), "3");
  EXPECT_EQ(Std(row->GetString(2, 0)), " a ");
  ASSERT_TRUE(row->MoveField(0, 2));
  EXPECT_EQ(Std(row->GetString(0, 0)), "b");
  EXPECT_FALSE(row->MoveField(1, 1));
  EXPECT_FALSE(row->SwapFields(0, 3));
  row->TrimStringFields();
  EXPECT_EQ(Std(row->GetString(1, 0)), " a");
  ASSERT_TRUE(row->RemoveField(0));
  EXPECT_EQ(row->FieldCount(), 2);
  EXPECT_FALSE(row->RemoveField(2));
}

TEST_F(RowTest, TextSignature) {
  clsRowSet* table = Table("T", "A", "T");
  clsRow* row = table->NewRowData();
  row->SetString(0, clsString("abc"), 0);
  EXPECT_EQ(row->GetTextSignature(0), 0u);  // no run of four
  row->SetString(0, clsString("  abcd  "), 0);
  const uint32_t word = row->GetTextSignature(0);
  // h = 'a'*1 ^ 'b'*2 ^ 'c'*3 ^ 'd'*4 = 97 ^ 196 ^ 297 ^ 400 = 28
  EXPECT_EQ(word, uint32_t{1} << 31);  // h & 31 = 28, table entry 31
  row->SetString(0, clsString("abcd, abcdef"), 0);
  EXPECT_EQ(row->GetTextSignature(0), word);
  EXPECT_EQ(row->GetTextSignature(1), 0u);
}

}  // namespace
}  // namespace velmora::testing
