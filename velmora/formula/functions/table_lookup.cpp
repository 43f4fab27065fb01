// Table lookup functions: select statements built as texts, run through
// the archive's rowset handles, answered from their first row.
//
//   grid lookups  FT FTY FMIN FMAX on a table with columns X (and Y) and
//                 the value column named by the FT_FIELD option; FINTER
//                 interpolates between the rows around x
//   queries       FGET FGETX FGETF FGETV: the first value of a select
//   listing       FLIST: the listed fields of every row, separated
//
// A table name ending in "?" makes the function give the statement it
// built instead of running it. The lookup values (x and y of the grid
// lookups and FINTER, the values of FGETV, the range key of FLIST) are
// quoted as the dialect quotes a literal, a quote inside doubled, so a
// value can never change the statement around it; conditions, column
// lists and FGET's one-argument statement are used as written. A failed
// lookup (bad argument count, empty table name, error argument, a
// statement that cannot run or finds no row) is an error value; FINTER
// fails with error 15.

#include <cstdint>
#include <optional>

#include "velmora/archive/archive.h"
#include "velmora/archive/cell.h"
#include "velmora/archive/open_result.h"
#include "velmora/archive/sql/sections.h"
#include "velmora/formula/functions/functions.h"

namespace velmora {

namespace {


// The column names of the grid lookups.
const char kColumnX[] = "X";

// A lookup value as a literal of the dialect.
clsString Literal(const clsString& value) { return value.Quote('\''); }

void Append(clsString& text, const clsString& piece) {
  text.Append(piece.GetBuffer(), piece.GetLength());
}

int ErrorValue(clsCall& call) {
  call.Result().SetError(call.position);
  return 0;
}

bool ArgumentCountFits(int32_t code, int32_t argc) {
  switch (code) {
    case clsParser::fnFT:
    case clsParser::fnFMIN:
    case clsParser::fnFMAX: return argc == 2 || argc == 3;
    case clsParser::fnFTY: return argc == 3 || argc == 4;
    case clsParser::fnFGET: return argc == 1 || argc >= 3;
    case clsParser::fnFLIST: return argc == 4 || argc == 7;
    default: return argc >= 2;  // FGETX FGETF FGETV
  }
}

// The checks every lookup but FINTER starts with: the argument count, the
// table name t (a trailing "?" asks for the statement only, textOnly) and
// no error among the arguments 2 to 4. False when the lookup is an error
// value.
bool Prepare(clsCall& call, clsString& t, bool& textOnly) {
  if (!ArgumentCountFits(call.code, call.argc)) return false;
  t = call.Arg(0).ToString();
  textOnly = t.GetLength() > 0 && *t.CharAt(t.GetLength() - 1) == '?';
  if (textOnly) t = t.Left(t.GetLength() - 1);
  // A name the meter refused to copy may be empty or stale.
  if (dovrbase::MeterSpent()) return false;
  return !(t.GetLength() == 0 || (call.argc >= 2 && call.Arg(1).IsError()) ||
           (call.argc == 3 && call.Arg(2).IsError()) || (call.argc == 4 && call.Arg(3).IsError()));
}

// Runs statement (unless only its text is asked for) and gives the text of
// the first row's column valueColumn (column 0 when it is empty).
int Answer(clsCall& call, const clsString& statement, bool textOnly,
           const clsString& valueColumn) {
  if (textOnly) {
    call.Result().SetString(statement);
    return 0;
  }
  clsArchivio* archive = call.parser.GetArchive();
  const clsOpenResult result(archive, statement, true);
  if (!result.valid() || archive->GetRecordCount(result.get()) <= 0) return ErrorValue(call);
  const clsString text = valueColumn.GetLength() == 0
                             ? archive->GetFieldText(result.get(), 0)
                             : archive->GetFieldTextByName(result.get(), valueColumn);
  call.Result().SetString(text);
  return 0;
}

// FT, FTY, FMIN, FMAX: the statement over the grid table t.
clsString GridStatement(clsCall& call, const clsString& t) {
  const int32_t code = call.code;
  const clsString& f = call.parser.GetFtField();
  const bool typed = code == clsParser::fnFTY;
  const int32_t first = typed ? 2 : 1;  // the argument holding x
  const bool withY = call.argc > first + 1;
  clsString columns = f;
  if (typed) columns = columns + "[" + call.Arg(1).ToString() + "]";
  columns = columns + (withY ? ",X,Y" : ",X");
  const char* compare = code == clsParser::fnFMIN ? "<=" : (code == clsParser::fnFMAX ? ">=" : "=");
  clsString filter = clsString("X") + compare + Literal(call.Arg(first).ToString());
  if (withY) filter = filter + " and Y" + compare + Literal(call.Arg(first + 1).ToString());
  const char* order = "";
  if (code == clsParser::fnFMIN) order = withY ? "X desc,Y desc" : "X desc";
  if (code == clsParser::fnFMAX) order = withY ? "X asc,Y asc" : "X asc";
  clsString& q = call.Query();
  q = SelectText(columns, t, filter, clsString(order));
  return q;
}

// The condition of FGETX, FGETF and FGETV: name and value turns over the
// key names (when useKeys) and the arguments from firstArg on.
clsString Condition(clsCall& call, int32_t firstArg, bool useKeys, const clsString& keyNames,
                    bool quoteValues) {
  clsString condition;
  int32_t keyPosition = keyNames.GetLength() > 0 ? 0 : -1;
  int32_t arg = firstArg;
  bool nameTurn = true;
  bool firstToken = true;
  clsString previous;
  for (;;) {
    if (!ChargeTrip()) break;
    const bool keysLeft = useKeys && keyPosition >= 0;
    if (!keysLeft && arg >= call.argc) break;
    clsString token;
    if (nameTurn && useKeys) {
      // Key names are used only while there is a value for them: a key
      // without its argument ends the condition.
      if (!keysLeft) break;
      token = keyNames.GetToken(',', keyPosition);
      token.Trim(' ', true);
      if (*token.CharAt(0) != '_' && arg >= call.argc) break;
    } else {
      if (arg >= call.argc) break;
      token = call.Arg(arg++).ToString();
      if (quoteValues) token = Literal(token);
    }
    if (nameTurn) {
      if (*token.CharAt(0) == '_') {
        condition.Append(" and ", 5);
        Append(condition, previous);
        Append(condition, token.Mid(1));
      } else {
        if (!firstToken) condition.Append(" and ", 5);
        Append(condition, token);
        nameTurn = false;
      }
      firstToken = false;
    } else {
      Append(condition, token);
      nameTurn = true;
    }
    previous = token;
  }
  return condition;
}

// The select of FGETX, FGETF and FGETV over the table t.
const clsString& TokenStatement(clsCall& call, const clsString& t) {
  clsArchivio* archive = call.parser.GetArchive();
  clsString selected = call.Arg(1).ToString();
  clsString keyNames;
  bool useKeys = false;
  int32_t firstArg = 2;
  const bool byValues = call.code == clsParser::fnFGETV;
  if (call.code == clsParser::fnFGETF) {
    const clsRowSet* table = archive->FindTable(t);
    if (table != nullptr) keyNames = table->GetDefinition().keyConditions;
    useKeys = true;
  } else if (byValues) {
    firstArg = 1;
    const clsRowSet* table = archive->FindTable(t);
    if (table != nullptr) {
      // FGETV(T, v1, ..., vc): column c of T where the first c columns
      // equal the values.
      const int32_t c = call.argc - 1;
      const clsTableDef& definition = table->GetDefinition();
      selected = definition.GetColumnName(c);
      for (int32_t k = 0; k < c && ChargeTrip(); ++k) {
        if (k > 0) keyNames.Append(",", 1);
        Append(keyNames, definition.GetColumnName(k));
        keyNames.Append("=", 1);
      }
      useKeys = true;
    }
  }
  clsString& q = call.Query();
  q = "select ";
  Append(q, selected);
  q.Append(" from ", 6);
  Append(q, t);
  q.Append(" where ", 7);
  Append(q, Condition(call, firstArg, useKeys, keyNames, byValues));
  return q;
}

// The number in the first row of the handle's column X and value column;
// false when the X text is too long to be a number of the grid.
bool ReadPoint(clsArchivio* archive, int32_t handle, const clsString& valueColumn, double& x,
               clsString& lastText) {
  const clsString xText = archive->GetFieldTextByName(handle, clsString(kColumnX));
  if (xText.GetLength() >= kQueryReserve) return false;
  x = xText.ToDouble(0.0);
  lastText = archive->GetFieldTextByName(handle, valueColumn);
  return true;
}

}  // namespace

// FT, FTY, FMIN, FMAX: the value column of the grid row at (or nearest
// below or above) x and y.
int GridLookup(clsCall& call) {
  clsString t;
  bool textOnly = false;
  if (!Prepare(call, t, textOnly)) return ErrorValue(call);
  const clsString statement = GridStatement(call, t);
  if (dovrbase::MeterSpent()) return call.Refused();
  return Answer(call, statement, textOnly, call.parser.GetFtField());
}

// FINTER: the value column interpolated at x between the nearest rows
// at or below and at or above it.
int Interpolate(clsCall& call) {
  clsArchivio* archive = call.parser.GetArchive();
  const clsString& f = call.parser.GetFtField();
  const clsString t = call.Arg(0).ToString();
  const clsString x = Literal(call.Arg(1).ToString());
  const double v = call.Arg(1).ToDouble();
  const clsString below =
      SelectText(clsString("X,") + f, t, clsString("X<=") + x, clsString("X desc"));
  const clsString above =
      SelectText(clsString("X,") + f, t, clsString("X>=") + x, clsString("X asc"));
  if (dovrbase::MeterSpent()) return call.Refused();

  double x0 = 0.0;
  double y0 = 0.0;
  clsString lastText;
  {
    // The lower result closes before the upper one opens.
    const clsOpenResult lower(archive, below, false);
    if (!lower.valid()) return call.Fail(kErrFINTER);
    if (archive->GetRecordCount(lower.get()) > 0) {
      if (!ReadPoint(archive, lower.get(), f, x0, lastText)) return call.Fail(kErrFINTER);
      y0 = lastText.ToDouble(0.0);
    }
  }

  double x1 = 0.0;
  double y1 = 0.0;
  {
    const clsOpenResult upper(archive, above, false);
    if (!upper.valid()) return call.Fail(kErrFINTER);
    if (archive->GetRecordCount(upper.get()) > 0) {
      if (!ReadPoint(archive, upper.get(), f, x1, lastText)) return call.Fail(kErrFINTER);
      y1 = lastText.ToDouble(0.0);
    } else {
      // Above the table the last value holds.
      x1 = y1 = lastText.ToDouble(0.0);
    }
  }

  if (y1 == y0) {
    call.Result().SetDouble(y0);
    return 0;
  }
  if (x1 == x0) return call.Fail(kErrFINTER);
  clsFormulaValue value;
  value.SetDouble((y1 - y0) * (v - x0) / (x1 - x0) + y0);
  call.Result().SetInt(value.ToInt());
  return 0;
}

// FGET: the statement t, or the select of field (and a5) from t where a3.
int GetValue(clsCall& call) {
  clsString t;
  bool textOnly = false;
  if (!Prepare(call, t, textOnly)) return ErrorValue(call);
  if (call.argc == 1) return Answer(call, t, textOnly, clsString());
  const clsString field = call.Arg(1).ToString();
  clsString& q = call.Query();
  q = "select ";
  Append(q, field);
  if (call.argc >= 5) {
    q.Append(",", 1);
    Append(q, call.Arg(4).ToString());
  }
  q.Append(" from ", 6);
  Append(q, t);
  q.Append(" where ", 7);
  Append(q, call.Arg(2).ToString());
  // A statement the meter cut short is not run, not even for its text.
  if (dovrbase::MeterSpent()) return call.Refused();
  return Answer(call, q, textOnly, field);
}

// FGETX, FGETF, FGETV: the first column of the first row the condition
// finds.
int QueryByTokens(clsCall& call) {
  clsString t;
  bool textOnly = false;
  if (!Prepare(call, t, textOnly)) return ErrorValue(call);
  const clsString& statement = TokenStatement(call, t);
  if (dovrbase::MeterSpent()) return call.Refused();
  return Answer(call, statement, textOnly, clsString());
}

// FLIST: the values of the listed fields of every row, one separator
// between every two, optionally only the rows whose key lies in a range
// of the range table.
int ListRows(clsCall& call) {
  clsString t;
  bool textOnly = false;
  if (!Prepare(call, t, textOnly)) return ErrorValue(call);
  const clsString fields = call.Arg(1).ToString();
  const bool ranged = call.argc == 7;
  const clsString keyColumn = ranged ? call.Arg(4).ToString() : clsString();
  clsString& q = call.Query();
  q = "select ";
  Append(q, fields);
  if (ranged) {
    q.Append(",", 1);
    Append(q, keyColumn);
  }
  q.Append(" from ", 6);
  Append(q, t);
  q.Append(" where ", 7);
  Append(q, call.Arg(2).ToString());
  if (dovrbase::MeterSpent()) return call.Refused();
  if (textOnly) {
    call.Result().SetString(q);
    return 0;
  }
  clsArchivio* archive = call.parser.GetArchive();
  const clsOpenResult result(archive, q, false);
  if (!result.valid() || archive->GetRecordCount(result.get()) <= 0) return ErrorValue(call);
  const int32_t handle = result.get();
  const clsString separator = call.Arg(3).ToString();
  // Made after the main result, the range result closes before it.
  std::optional<clsOpenResult> range;
  if (ranged) {
    const clsString& f = call.parser.GetFtField();
    range.emplace(archive,
                  SelectText(f + ",X,Y", call.Arg(5).ToString(),
                             f + "=" + Literal(call.Arg(6).ToString()), clsString("X,Y")),
                  false);
  }
  const int32_t rangeHandle = range ? range->get() : -1;
  clsRowSet* main = archive->GetRowSet(handle);
  const int32_t keyIndex = ranged ? main->GetDefinition().GetColumnIndex(keyColumn) : -1;
  clsCInts indexes;
  int32_t position = 0;
  while (position >= 0 && ChargeTrip()) {
    const clsString name = fields.GetToken(',', position);
    const int32_t index = archive->GetFieldIndex(handle, name);
    if (index >= 0) indexes.AddValues(index, 1);
  }
  clsBoundedText built;
  bool firstValue = true;
  clsField* key = ranged ? clsField::Create('T') : nullptr;
  for (int32_t row = archive->MoveFirst(handle); row >= 0 && !built.IsOver() && ChargeTrip();
       row = archive->MoveNext(handle)) {
    if (rangeHandle >= 0 && key != nullptr) {
      const clsString keyText = archive->GetFieldText(handle, keyIndex);
      if (keyText.GetLength() > 0) {
        key->SetString(keyText, 0);
        if (archive->GetRowSet(rangeHandle)->SeekRange(clsString(kColumnX), clsString("Y"), key) <
            0) {
          continue;
        }
      }
    }
    for (int32_t i = 0; i < indexes.GetCount(); ++i) {
      if (!firstValue) built.Append(separator);
      firstValue = false;
      built.Append(archive->GetFieldText(handle, *indexes.ItemAt(i)));
    }
  }
  delete key;
  if (dovrbase::MeterSpent()) return call.Refused();
  if (built.IsOver()) return ErrorValue(call);
  call.Result().SetString(built.GetText());
  return 0;
}

}  // namespace velmora
