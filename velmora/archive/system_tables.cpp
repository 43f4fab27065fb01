// The system tables, the archive's variables from ZSYSVARS, the folder
// path of a table, and the log.

#include "velmora/archive/system_tables.h"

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

}  // namespace

void clsArchivio::CreateSystemTables() {
  for (const SystemTable& t : kSystemTables) {
    const clsTableDef definition(t.name, t.columns, t.types, t.keyField, t.orderFields,
                                 clsString(), t.folderCode, t.autoIncrementColumn,
                                 t.autoIncrementCounter, clsString(), t.links);
    if (!CreateTable(definition)) continue;
    const clsString name(t.name);
    if (name.Compare("ZSYSOPTIONS") == 0) {
      Insert(name, clsString("Name,Value"), clsString("'BACKUP_ON_SAVING', 'true'"));
    } else if (name.Compare("ZSYSFOLDERS") == 0) {
      AddFolder(clsString("Tables"), 1, 0);
      AddFolder(clsString("User"), 2, 1);
      AddFolder(clsString("Application"), 3, 1);
      AddFolder(clsString("System"), 4, 1);
      AddFolder(clsString("ZSYSCOPY"), 5, 4);
      AddFolder(clsString("ZSYSTRASH"), 6, 4);
    }
  }
}

void clsArchivio::LoadTableVariables(clsVariabili* scope) {
  const clsString byName =
      SelectText(clsString("*"), clsString("ZSYSVARS"), clsString(), clsString("Name"));
  const clsOpenResult result(this, byName, false);
  if (!result.valid()) return;
  clsRowSet* rows = GetRowSet(result.get());
  clsFormulaValue value;
  while (!rows->IsEOF()) {
    value.SetString(rows->GetFieldText(1, clsRowSet::kCurrentRow));
    scope->Set(rows->GetFieldText(0, clsRowSet::kCurrentRow), value);
    rows->MoveNext();
  }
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
