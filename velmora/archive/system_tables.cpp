// The system tables, the archive's variables from ZSYSVARS, the folder
// path of a table, and the log.

#include "velmora/archive/system_tables.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "velmora/archive/archive.h"
#include "velmora/archive/limits.h"
#include "velmora/archive/open_result.h"
#include "velmora/archive/sql/sections.h"

namespace velmora {

constexpr SystemTable kSystemTables[kSystemTableCount] = {
    {"ZSYSOPTIONS", "Name,Value", "TT", "Name", "Name", 4, -1, -1, ""},
    {"ZSYSFOLDERS", "Code,Name,Parent,Type", "LTLL", "Parent,Code", "Parent,Code", 4, 0, 0, ""},
    {"ZSYSARIANNA", "Table,Fields,KeyField,DescField", "TTTT", "Table", "Table", 4, -1, -1, ""},
    {"ZSYSSUBSTS", "Order,Macro,Value", "LTT", "Macro", "Order,Macro", 4, -1, -1, ""},
    {"ZSYSRULES", "idRule,Name,Entry,Text", "LTTT", "idRule", "Name,Entry", 4, 0, 0, ""},
    {"ZSYSPARS", "idPar,Key,Order,Name,Values,Note", "LTLTTT", "idPar", "Key,Order,Name", 4, 0, 0,
     ""},
    {"ZSYSVARS", "Name,Value", "TT", "Name", "Name", 4, 0, 0, ""},
    {"ZSYSUPDATES", "Batch,Table,Expression,ExpField,CopyField", "TTTTT", "Batch,Table",
     "Batch,Table", 4, -1, -1, ""},
    {"ZSYSODBC", "idODBC,Name,Driver,Server,Options,DSN,User,Password,Database,Status",
     "LTTTTTTTTL", "idODBC", "Name", 4, 0, 0, ""},
    {"ZSYSBLOBS", "idBlob,Type,FileName,CryptCode,BlobID", "LLTLU", "idBlob", "idBlob", 4, 0, 0,
     ""},
    {"ZSYSMAILS", "idMail,idUser,Type,Date,To,CC,CCN,Subject,Text,Extra", "LLLDTTTTTT", "idMail",
     "idMail", 4, 0, 0, ""},
    {"ZSYSMAILATT", "idMailAtt,idMail,idBlob", "LLL", "idMailAtt", "idMailAtt", 4, 0, 0, ""},
    {"ZSYST_STYLES",
     "idStyle,Name,Font,Size,Color,BackColor,Bold,Italic,Strikethrough,Underline,Margins,Align,"
     "DrawFormula",
     "LTTFLLLLLLLLT", "idStyle", "Name", 4, 0, 0,
     "Align=|'0':'predefined'|'1':'left'|'2':'center'|'3':'right',Bold=|'0':'normal'|'1':'bold',"
     "Italic=|'0':'normal'|'1':'italic',Strikethrough=|'0':'normal'|'1':'strikethrough',"
     "Underline=|'0':'normal'|'1':'underline'"},
    {"ZSYST_SHEETS", "idSheet,idStyle,Name,Code,Order,ColumnWidths,RowWidths", "LLTTLll",
     "idSheet", "Order,Name", 4, 0, 0, "idStyle=ZSYST_STYLES.idStyle:Name"},
    {"ZSYST_CELLS",
     "idCell,idSheet,Row,Column,Protection,Type,Format,idStyle,Formula,Value,Validation,"
     "Reference,Error,Width,Height",
     "LLLLLLLTTTTTTLL", "idCell", "idSheet,Row,Column", 4, 0, 0,
     "idSheet=ZSYST_SHEETS.idSheet:Name,idStyle=ZSYST_STYLES.idStyle:Name,"
     "Protection=|'0':'locked'|'1':'unlocked'|'2':'hidden',"
     "Type=|'0':'text'|'1':'currency'|'2':'date'|'3':'decimal'|'4':'integer'"},
    {"ZSYSMODULI", "idModulo,idSubKey,Nome,Note,Configurazione,Sistema,Sql,Rotture,Titolo",
     "LLTTTLTTT", "idModulo", "Nome", 3, 0, 0, ""},
    {"ZSYSCELLEMODULO", "idCellaModulo,idModulo,X,Y,W,H,Stile,Ordine,Testo,Caratteri,Sfondo",
     "LLLLLLTLTLT", "idCellaModulo", "idModulo,Ordine,Y,X,idCellaModulo", 3, 0, 0,
     "idModulo=Moduli.idModulo:Nome"},
};

namespace {

// Every row filled (a row left out of the count would be all zeros), and
// one type letter for each of its columns.
constexpr bool RowsAreSound() {
  for (const SystemTable& t : kSystemTables) {
    if (t.name == nullptr || t.columns == nullptr || t.types == nullptr) return false;
    int32_t columns = 1;
    for (const char* c = t.columns; *c != '\0'; ++c) columns += *c == ',' ? 1 : 0;
    int32_t letters = 0;
    while (t.types[letters] != '\0') ++letters;
    if (letters != columns) return false;
  }
  return true;
}
static_assert(RowsAreSound(), "a system table row missing, or its type letters not one per column");

// The rows of ZSYSFOLDERS of a new archive: the folder tree of the tables.
constexpr struct {
  const char* name;
  int32_t code;
  int32_t parent;
} kFolders[] = {{"Tables", 1, 0},   {"User", 2, 1},     {"Application", 3, 1},
                {"System", 4, 1},   {"ZSYSCOPY", 5, 4}, {"ZSYSTRASH", 6, 4}};

// Whether text holds exactly the C string expected.
bool Holds(const clsString& text, const char* expected) {
  const size_t length = std::strlen(expected);
  return static_cast<size_t>(text.GetLength()) == length &&
         (length == 0 || std::memcmp(text.GetBuffer(), expected, length) == 0);
}

// Whether table was made as its row describes it. A definition is built
// and copied where no meter runs, and a copy that failed leaves a text or
// list short (an empty key field, a link missing) that nothing else sees.
bool MadeAsDescribed(const clsRowSet& table, const SystemTable& t) {
  const clsTableDef& d = table.GetDefinition();
  return Holds(d.name, t.name) && Holds(d.types, t.types) && Holds(d.keyField, t.keyField) &&
         Holds(d.orderFields, t.orderFields) && Holds(d.GetColumnList(), t.columns) &&
         Holds(d.GetLinkList(), t.links) && d.folderCode == t.folderCode &&
         d.autoIncrementColumn == t.autoIncrementColumn;
}

// Whether the text of column of table's row holds expected.
bool CellHolds(const clsRowSet& table, int32_t row, const char* column, const char* expected) {
  const clsString name(column);
  const int32_t c = name.GetLength() > 0 ? table.GetDefinition().GetColumnIndex(name) : -1;
  return c >= 0 && Holds(table.GetFieldText(c, row), expected);
}

// The default rows of a system table just made, stored and read back:
// statements are run where no meter runs, and one that failed on the way
// must not be taken for a table that is whole. True for a table that has
// none.
bool StoreDefaultRows(clsArchivio& archive, const clsRowSet& table) {
  const clsString& name = table.GetDefinition().name;
  if (Holds(name, "ZSYSOPTIONS")) {
    return archive.Insert(name, clsString("Name,Value"), clsString("'BACKUP_ON_SAVING', 'true'")) &&
           table.GetRowCount() == 1 && CellHolds(table, 0, "Name", "BACKUP_ON_SAVING") &&
           CellHolds(table, 0, "Value", "true");
  }
  if (!Holds(name, "ZSYSFOLDERS")) return true;
  int32_t row = 0;
  for (const auto& folder : kFolders) {
    char code[12];
    char parent[12];
    std::snprintf(code, sizeof code, "%d", static_cast<int>(folder.code));
    std::snprintf(parent, sizeof parent, "%d", static_cast<int>(folder.parent));
    if (!archive.AddFolder(clsString(folder.name), folder.code, folder.parent) ||
        table.GetRowCount() != row + 1 || !CellHolds(table, row, "Name", folder.name) ||
        !CellHolds(table, row, "Code", code) || !CellHolds(table, row, "Parent", parent)) {
      return false;
    }
    ++row;
  }
  return true;
}

}  // namespace

bool clsArchivio::CreateSystemTables() {
  bool whole = true;
  for (const SystemTable& t : kSystemTables) {
    const clsTableDef definition(t.name, t.columns, t.types, t.keyField, t.orderFields,
                                 clsString(), t.folderCode, t.autoIncrementColumn,
                                 t.autoIncrementCounter, clsString(), t.links);
    const bool created = CreateTable(definition);
    // A table made here, the last of the rowset list, is checked; one there
    // before is taken as it is. (Looked up, the new one would have sorted
    // the dictionary, and the file, once more.)
    const clsRowSet* table =
        created ? GetRowSet(mRowSets.GetCount() - 1) : FindTable(clsString(t.name));
    if (table == nullptr ||
        (created && !(MadeAsDescribed(*table, t) && StoreDefaultRows(*this, *table)))) {
      whole = false;
    }
  }
  return whole;
}

bool clsArchivio::LoadTableVariables(clsVariabili* scope) {
  const clsString table("ZSYSVARS");
  const clsString byName = SelectText(clsString("*"), table, clsString(), clsString("Name"));
  const clsOpenResult result(this, byName, false);
  // While the archive is being built the table does not exist yet, and the
  // statement fails with nothing to load.
  if (!result.valid()) return table.GetLength() > 0 && FindTable(table) == nullptr;
  clsRowSet* rows = GetRowSet(result.get());
  clsFormulaValue value;
  bool whole = true;
  while (!rows->IsEOF()) {
    whole = value.SetString(rows->GetFieldText(1, clsRowSet::kCurrentRow)) &&
            scope->Set(rows->GetFieldText(0, clsRowSet::kCurrentRow), value) && whole;
    rows->MoveNext();
  }
  return whole && !dovrbase::MeterSpent();
}

clsString clsArchivio::GetTableFolder(const clsString& tableName) {
  clsString path;
  const clsRowSet* table = FindTable(tableName);
  if (table == nullptr) return path;
  int32_t code = table->GetDefinition().folderCode;
  const clsOpenResult result(this, SelectText(clsString("*"), clsString("ZSYSFOLDERS")), false);
  if (!result.valid()) return path;
  clsRowSet* folders = GetRowSet(result.get());
  const int32_t codeColumn = folders->GetDefinition().GetColumnIndex(clsString("Code"));
  const int32_t nameColumn = folders->GetDefinition().GetColumnIndex(clsString("Name"));
  const int32_t parentColumn = folders->GetDefinition().GetColumnIndex(clsString("Parent"));
  // A folder met twice means the Parent links form a cycle: the walk ends.
  std::unordered_set<int32_t> seen;
  while (code > 0 && seen.insert(code).second) {
    if (folders->SeekInt(codeColumn, code) < 0) break;
    const clsString name = folders->GetFieldText(nameColumn, clsRowSet::kCurrentRow);
    path = path.GetLength() > 0 ? name + "." + path : name;
    code = folders->GetFieldInt(parentColumn, clsRowSet::kCurrentRow, -1);
  }
  return path;
}

void clsArchivio::Log(const clsString& line) {
  if (mLogLines.GetCount() >= kMaxLogLines) mLogLines.RemoveAt(0);
  mLogLines.AddCopies(line, 1);
  mLogLines.SaveToFile(clsString(kLogFileName), clsString("\r\n"));
}

}  // namespace velmora
