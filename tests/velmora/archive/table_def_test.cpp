// Table definitions: Init and its refusal, column lists, lookups with the
// "@" fallbacks, qualified names, link and formula lists, linked fields.

#include "velmora/archive/table_def.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/velmora/test_util.h"

namespace velmora {
namespace {

// Calls Init with name "T", key "Code", order "Name", filter "F", folder 3, auto-increment column
// 0, counter 7 and data source "db", so each test varies only the columns, type letters and links.
bool InitDef(clsTableDef& def, const char* columns, const char* types, const char* links = "") {
  return def.Init("T", columns, types, "Code", "Name", clsString("F"), 3, 0, 7, clsString("db"),
                  links);
}

TEST(TableDef, InitFillsTheDefinition) {
  // Seven columns and seven type letters, so the definition is accepted; the letters keep their
  // case.
  clsTableDef def("ZSYST_SHEETS", "idSheet,idStyle,Name,Code,Order,ColumnWidths,RowWidths",
                  "LLTTLll", "idSheet", "Order,Name", clsString(), 4, 0, 0, clsString(),
                  "idStyle=ZSYST_STYLES.idStyle:Name");
  EXPECT_EQ(Str(def.name), "ZSYST_SHEETS");
  EXPECT_EQ(def.columns.GetCount(), 7);
  EXPECT_EQ(Str(def.types), "LLTTLll");
  EXPECT_EQ(Str(def.GetColumnName(6)), "RowWidths");
  EXPECT_EQ(Str(def.keyField), "idSheet");
  EXPECT_EQ(Str(def.orderFields), "Order,Name");
  EXPECT_EQ(def.folderCode, 4);
  EXPECT_EQ(def.autoIncrementColumn, 0);
  EXPECT_EQ(Str(def.GetLinkList()), "idStyle=ZSYST_STYLES.idStyle:Name");
  EXPECT_EQ(def.widths.GetCount(), 0);
  EXPECT_EQ(def.owner, nullptr);
  EXPECT_EQ(def.filterOn, 0);

  clsTableDef other;
  EXPECT_TRUE(InitDef(other, "A,B", "LT"));
  EXPECT_EQ(Str(other.filterFormula), "F");
  EXPECT_EQ(Str(other.dataSource), "db");
  EXPECT_EQ(other.autoIncrementCounter, 7);
  EXPECT_EQ(other.folderCode, 3);
}

// A definition whose letters and columns differ in number is refused (and
// left empty), not taken as a table.
TEST(TableDef, InitRefusesLettersThatDoNotMatchTheColumns) {
  clsTableDef def;
  // Two columns against three letters: refused, and every field is reset, the auto-increment
  // column to -1 even though 0 was passed.
  EXPECT_FALSE(InitDef(def, "Name,Value", "TTT", "Name=X.a:b"));
  EXPECT_EQ(Str(def.name), "");
  EXPECT_EQ(def.columns.GetCount(), 0);
  EXPECT_EQ(Str(def.types), "");
  EXPECT_EQ(def.links.GetCount(), 0);
  EXPECT_EQ(def.autoIncrementColumn, -1);
  // Zero columns and zero letters count as matching, so an empty definition is accepted.
  EXPECT_TRUE(InitDef(def, "", ""));
}

TEST(TableDef, ColumnListSplitting) {
  const struct {
    const char* list;
    int32_t count;
    const char* joined;
  } kCases[] = {
      {"a,b", 2, "a,b"}, {"a,,b", 3, "a,,b"}, {"a,b,", 2, "a,b"}, {",a", 2, ",a"},
      {"", 0, ""},       {"'x,y'", 2, "'x,y'"},  // quotes give no protection
  };
  // Splitting at each comma keeps empty pieces in the middle or at the front ("a,,b" gives 3) but
  // drops one at the end ("a,b," gives 2). "" gives no columns, and "'x,y'" splits into "'x" and
  // "y'".
  for (const auto& c : kCases) {
    clsTableDef def;
    def.SetColumnList(clsString(c.list));
    EXPECT_EQ(def.columns.GetCount(), c.count) << c.list;
    EXPECT_EQ(Str(def.GetColumnList()), c.joined) << c.list;
  }
  clsTableDef def;
  def.SetColumnList(clsString("a,,b"));
  // An empty name in the list reads as "", and so do the out-of-range indexes 3 and -1.
  EXPECT_EQ(Str(def.GetColumnName(1)), "");
  EXPECT_EQ(Str(def.GetColumnName(3)), "");
  EXPECT_EQ(Str(def.GetColumnName(-1)), "");
}

TEST(TableDef, GetColumnIndexWithTheAtFallbacks) {
  clsTableDef both;
  // The fourth column repeats Name in another case, so a lookup by that name finds index 0, the
  // first match.
  both.SetColumnList(clsString("Name,Valore,NuovoValore,name"));
  clsTableDef valoreOnly;
  valoreOnly.SetColumnList(clsString("Name,Valore"));
  clsTableDef neither;
  neither.SetColumnList(clsString("Name"));
  const struct {
    const char* name;
    int32_t inBoth;
    int32_t inValoreOnly;
    int32_t inNeither;
  } kCases[] = {
      {"Name", 0, 0, 0},      {"NAME", 0, 0, 0},  // ignoring case; the first wins
      {"valore", 1, 1, -1},   {"@1", 2, 1, -1},   {"@1x", 2, 1, -1},
      {"@", 1, 1, -1},        {"@2", 1, 1, -1},   {"@x", 1, 1, -1},
      {"Missing", -1, -1, -1}, {"", -1, -1, -1},  {"1@", -1, -1, -1},
  };
  // A name starting with "@1" maps to NuovoValore and falls back to Valore. Any other name
  // starting with "@" maps to Valore. With neither column present, or with "@" not first as in
  // "1@", the result is -1.
  for (const auto& c : kCases) {
    EXPECT_EQ(both.GetColumnIndex(clsString(c.name)), c.inBoth) << c.name;
    EXPECT_EQ(valoreOnly.GetColumnIndex(clsString(c.name)), c.inValoreOnly) << c.name;
    EXPECT_EQ(neither.GetColumnIndex(clsString(c.name)), c.inNeither) << c.name;
  }
}

TEST(TableDef, AddColumnRefusesDuplicatesAndPlacesItsWidth) {
  clsTableDef def;
  ASSERT_TRUE(InitDef(def, "A,B", "LT"));
  // B already exists, matched ignoring case, so the add is refused with -1 and types stays "LT".
  EXPECT_EQ(def.AddColumn(clsString("b"), 'F'), -1);
  // The new column goes at the end, index 2, and its letter is appended to types.
  EXPECT_EQ(def.AddColumn(clsString("C"), 'F'), 2);
  EXPECT_EQ(Str(def.types), "LTF");
  EXPECT_EQ(def.GetColumnIndex(clsString("c")), 2);
  // Widths were empty after Init; one add gives every column a width, 80 each, three in all.
  ASSERT_EQ(def.widths.GetCount(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(*def.widths.ItemAt(i), 80);
}

TEST(TableDef, QualifyNames) {
  clsTableDef def;
  def.SetColumnList(clsString("Parent,Code"));
  def.keyField = "Parent,Code";
  def.orderFields = "Code";
  // The prefix goes before each comma-separated name in the column list, the key and the order
  // fields.
  def.QualifyNames(clsString("T."));
  EXPECT_EQ(Str(def.GetColumnList()), "T.Parent,T.Code");
  EXPECT_EQ(Str(def.keyField), "T.Parent,T.Code");
  EXPECT_EQ(Str(def.orderFields), "T.Code");
  EXPECT_EQ(def.GetColumnIndex(clsString("t.code")), 1);
  // Lookups now need the qualified name, still ignoring case; the bare name is not found.
  EXPECT_EQ(def.GetColumnIndex(clsString("Code")), -1);

  clsTableDef bare;
  bare.SetColumnList(clsString("A"));
  bare.QualifyNames(clsString("X."));
  // Empty key and order fields stay empty rather than becoming a lone prefix.
  EXPECT_EQ(Str(bare.keyField), "");
  EXPECT_EQ(Str(bare.orderFields), "");
}

TEST(TableDef, LinkListsThroughInitAndSetLinkList) {
  const char* kLinks = "Code=,Bold=|'0':'normal'|'1':'bold'";
  clsTableDef def;
  ASSERT_TRUE(InitDef(def, "Code,Bold", "LI", kLinks));
  // Init drops the piece "Code=", whose specification is empty, and keeps only Bold.
  EXPECT_EQ(Str(def.GetLinkList()), "Bold=|'0':'normal'|'1':'bold'");
  // SetLinkList keeps both pieces, so the list reads back unchanged.
  def.SetLinkList(clsString(kLinks));
  EXPECT_EQ(def.links.GetCount(), 2);
  EXPECT_EQ(Str(def.GetLinkList()), kLinks);
  // Lookup ignores case and returns the text after the first "=".
  EXPECT_EQ(Str(def.links.Lookup(clsString("bold"))), "|'0':'normal'|'1':'bold'");
  // A piece without "=" is a column with nothing defined for it.
  def.SetLinkList(clsString("A"));
  EXPECT_EQ(Str(def.GetLinkList()), "A=");
}

TEST(TableDef, FormulaListsAreCutAtCR) {
  clsTableDef def;
  // Pieces are split at "\r", and each piece at its first "=", so "Flag=A=B" names Flag with the
  // formula "A=B".
  def.SetFormulaList(clsString("Total=A+B\rFlag=A=B"));
  EXPECT_EQ(def.formulas.GetCount(), 2);
  EXPECT_EQ(Str(def.formulas.Lookup(clsString("flag"))), "A=B");
  // Reading back joins the pieces with "\r" again.
  EXPECT_EQ(Str(def.GetFormulaList()), "Total=A+B\rFlag=A=B");
}

TEST(TableDef, CopyTakesEveryField) {
  clsTableDef def;
  ASSERT_TRUE(InitDef(def, "A,B", "LT", "A=X.k:s"));
  def.SetFormulaList(clsString("B=1"));
  def.AddColumn(clsString("C"), 'D');
  // Any non-null address serves here, since the test only compares the pointer.
  def.owner = reinterpret_cast<clsRowSet*>(&def);
  def.removeRows = 1;
  def.keyConditions = "k";
  clsTableDef copy;
  // Assignment also carries fields that Init does not set: owner, removeRows, keyConditions, the
  // formulas, and the widths added by AddColumn.
  copy = def;
  EXPECT_EQ(copy.owner, def.owner);
  EXPECT_EQ(Str(copy.GetColumnList()), "A,B,C");
  EXPECT_EQ(Str(copy.types), "LTD");
  EXPECT_EQ(Str(copy.GetLinkList()), "A=X.k:s");
  EXPECT_EQ(Str(copy.GetFormulaList()), "B=1");
  EXPECT_EQ(copy.widths.GetCount(), 3);
  EXPECT_EQ(copy.removeRows, 1);
  EXPECT_EQ(Str(copy.keyConditions), "k");
  EXPECT_EQ(copy.GetColumnIndex(clsString("b")), 1);
  const clsTableDef constructed(copy);
  EXPECT_EQ(Str(constructed.GetColumnList()), "A,B,C");
}

// A specification reads "name=table.key?condition:shown". A "|" right after "=" instead starts a
// value list, kept without that first "|". The condition after "?" may be empty, text after a
// comma that follows shown is dropped, and a piece without "=" gives only a name.
TEST(LinkedField, ParsesSpecifications) {
  const struct {
    const char* item;
    const char* name;
    const char* table;
    const char* keyField;
    const char* condition;
    const char* shown;
    const char* values;
  } kCases[] = {
      {"idStyle=ZSYST_STYLES.idStyle:Name", "idStyle", "ZSYST_STYLES", "idStyle", "", "Name", ""},
      {"Bold=|'0':'normal'|'1':'bold'", "Bold", "", "", "", "", "'0':'normal'|'1':'bold'"},
      {"x=T.k?Active=1:Label", "x", "T", "k", "Active=1", "Label", ""},
      {"x=T.k?:Label", "x", "T", "k", "", "Label", ""},
      {"x=T.k:Label,more", "x", "T", "k", "", "Label", ""},
      {"lonely", "lonely", "", "", "", "", ""},
      {"y=", "y", "", "", "", "", ""},
  };
  for (const auto& c : kCases) {
    const clsLinkedField link(nullptr, clsString(c.item));
    EXPECT_EQ(Str(link.name), c.name) << c.item;
    EXPECT_EQ(Str(link.table), c.table) << c.item;
    EXPECT_EQ(Str(link.keyField), c.keyField) << c.item;
    EXPECT_EQ(Str(link.condition), c.condition) << c.item;
    EXPECT_EQ(Str(link.shownField), c.shown) << c.item;
    EXPECT_EQ(Str(link.valueList), c.values) << c.item;
    // Parsing sets neither flag nor the values collection, even when there is a value list.
    EXPECT_EQ(link.flag, 0);
    EXPECT_EQ(link.values.GetCount(), 0);
  }
}

}  // namespace
}  // namespace velmora
