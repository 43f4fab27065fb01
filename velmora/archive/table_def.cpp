// clsTableDef: made from its lists, its columns found by name, its lists as text; link items.

#include "velmora/archive/table_def.h"

#include <new>

namespace velmora {

namespace {

// Replaces list by the names of a comma list: every piece is a column
// under its own text as key.
void SplitColumns(clsStrings& list, const clsString& text) {
  list.Clear(true);
  list.Parse(text, ',', 1, false, false);
}

// name + prefix inserted behind every ",", for key and order field lists.
clsString QualifyList(const clsString& list, const clsString& prefix) {
  if (list.GetLength() == 0) return list;
  return prefix + list.Replace(clsString(","), clsString(",") + prefix);
}

}  // namespace

clsTableDef::clsTableDef() = default;

clsTableDef::clsTableDef(const char* name, const char* columnList, const char* typeLetters,
                         const char* keyField, const char* orderFields,
                         const clsString& filterFormula, int32_t folderCode,
                         int32_t autoIncrementColumn, int32_t autoIncrementCounter,
                         const clsString& dataSource, const char* linkList)
    : clsTableDef() {
  Init(name, columnList, typeLetters, keyField, orderFields, filterFormula, folderCode,
       autoIncrementColumn, autoIncrementCounter, dataSource, linkList);
}

clsTableDef::clsTableDef(const clsTableDef& other) : clsTableDef() { *this = other; }

clsTableDef& clsTableDef::operator=(const clsTableDef& other) {
  if (&other == this) return *this;
  owner = other.owner;
  folderCode = other.folderCode;
  autoIncrementCounter = other.autoIncrementCounter;
  autoIncrementColumn = other.autoIncrementColumn;
  name = other.name;
  filterFormula = other.filterFormula;
  filterOn = other.filterOn;
  removeRows = other.removeRows;
  dataSource = other.dataSource;
  dataSourceOption = other.dataSourceOption;
  links.Assign(other.links);
  formulas.Assign(other.formulas);
  columns.Assign(other.columns);
  types = other.types;
  orderFields = other.orderFields;
  widths.Assign(other.widths);
  keyField = other.keyField;
  keyConditions = other.keyConditions;
  return *this;
}

void clsTableDef::Reset() { *this = clsTableDef(); }

bool clsTableDef::Init(const char* name, const char* columnList, const char* typeLetters,
                       const char* keyField, const char* orderFields,
                       const clsString& filterFormula, int32_t folderCode,
                       int32_t autoIncrementColumn, int32_t autoIncrementCounter,
                       const clsString& dataSource, const char* linkList) {
  owner = nullptr;
  this->name = name;
  this->folderCode = folderCode;
  keyConditions = clsString();
  SplitColumns(columns, clsString(columnList));
  const clsString linkText(linkList);
  for (int32_t position = 0; position != -1;) {
    const clsString column = linkText.GetToken('=', position, false, false);
    const clsString link = linkText.GetToken(',', position, false, false);
    if (link.GetLength() > 0) links.Set(column, link, false);
  }
  types = typeLetters;
  if (types.GetLength() != columns.GetCount()) {
    Reset();
    return false;
  }
  this->keyField = keyField;
  this->orderFields = orderFields;
  this->autoIncrementCounter = autoIncrementCounter;
  this->autoIncrementColumn = autoIncrementColumn;
  this->filterFormula = filterFormula;
  this->dataSource = dataSource;
  filterOn = 0;
  removeRows = 0;
  dataSourceOption = 0;
  return true;
}

int32_t clsTableDef::AddColumn(const clsString& name, char typeLetter) {
  if (columns.FindIndex(name) >= 0) return -1;
  // Widths missing in front of the new column count as the default: they
  // are filled in, so that the new width lands at the new column's index.
  const int32_t index = columns.GetCount();
  while (widths.GetCount() < index) {
    if (widths.AddValues(kDefaultColumnWidth, 1) < 0) return -1;
  }
  if (columns.Set(name, name, false) < 0) return -1;
  types.Append(&typeLetter, 1);
  if (widths.GetCount() == index) widths.AddValues(kDefaultColumnWidth, 1);
  return index;
}

clsString clsTableDef::GetColumnName(int32_t i) const { return columns.GetAt(i); }

int32_t clsTableDef::GetColumnIndex(const clsString& name) const {
  const int32_t index = columns.FindIndex(name);
  if (index >= 0 || *name.CharAt(0) != '@') return index;
  if (*name.CharAt(1) == '1') {
    const int32_t newValue = columns.FindIndex(clsString("NuovoValore"));
    if (newValue >= 0) return newValue;
  }
  return columns.FindIndex(clsString("Valore"));
}

void clsTableDef::QualifyNames(const clsString& prefix) {
  for (int32_t i = 0; i < columns.GetCount(); ++i) {
    dovrbase::clsNodo<clsString>* node = columns.NodeAt(i);
    if (node == nullptr) continue;
    const clsString* item = node->GetObject();
    const clsString qualified = prefix + (item == nullptr ? clsString() : *item);
    node->Set(qualified, new (std::nothrow) clsString(qualified), true);
  }
  keyField = QualifyList(keyField, prefix);
  orderFields = QualifyList(orderFields, prefix);
}

clsString clsTableDef::GetColumnList() const { return columns.Join(clsString(","), false); }

void clsTableDef::SetColumnList(const clsString& text) { SplitColumns(columns, text); }

clsString clsTableDef::GetLinkList() const { return links.Join(clsString(","), true); }

void clsTableDef::SetLinkList(const clsString& text) {
  links.Clear(true);
  links.Parse(text, ',', 2, false, false);
}

clsString clsTableDef::GetFormulaList() const { return formulas.Join(clsString("\r"), true); }

void clsTableDef::SetFormulaList(const clsString& text) {
  formulas.Clear(true);
  formulas.Parse(text, '\r', 2, false, false);
}

clsLinkedField::clsLinkedField(clsRowSet* owner, const clsString& link)
    : owner(owner) {
  int32_t position = 0;
  name = link.GetToken('=', position, false, false);
  if (position != -1 && *link.CharAt(position) == '|') {
    valueList = link.Mid(position + 1);
    return;
  }
  table = link.GetToken('.', position, false, false);
  const clsString middle = link.GetToken(':', position, false, false);
  int32_t at = 0;
  keyField = middle.GetToken('?', at, false, false);
  if (at != -1) condition = middle.Mid(at);
  shownField = link.GetToken(',', position, false, false);
}

}  // namespace velmora
