// The where clause: compiled into a flat condition program and run on
// every row of the scanned table, left to right.
//
// Operators (flag bits): "!" 1 negates, "=" 16 equal, "<" 32 less (with
// "#": starts with), ">" 64 greater (with "#": ends with), "#" 128 text
// match (contains), "%" 256 with "#" a LIKE pattern held by the left
// operand, "/" 512 with "#" swaps the operands, a second "=" 1024 always
// true. Connectors: "and" ":" 2, "or" ";" 4, "xor" "^" 8; the short forms
// repeat the last comparison's column and operator ("a=1;2" is a=1 or
// a=2). No precedence and no parentheses: "a=1 or b=2 and c=3" is
// "(a=1 or b=2) and c=3". Names are columns; quoted texts, numbers and
// formulas in braces ({...}, computed for each row tested) are constants.
//
// Costs: each token compiled (kCostToken), each row visited
// (kCostRowVisited) and each comparison run on it (kCostConditionTested),
// beside the cells' own comparisons and the texts a match copies.

#include <memory>
#include <new>
#include <optional>
#include <unordered_set>
#include <vector>

#include "dovrbase/ascii.h"
#include "dovrbase/meter.h"
#include "velmora/archive/archive.h"
#include "velmora/archive/limits.h"
#include "velmora/archive/sql/sections.h"
#include "velmora/archive/sql/sql.h"

namespace velmora {

using dovrbase::clsCStrings;
using dovrbase::clsPCollection;

namespace {

constexpr uint32_t kNot = 1;
constexpr uint32_t kEqual = 16;
constexpr uint32_t kLess = 32;
constexpr uint32_t kGreater = 64;
constexpr uint32_t kText = 128;
constexpr uint32_t kLike = 256;
constexpr uint32_t kSwap = 512;
constexpr uint32_t kAlways = 1024;

constexpr int32_t kAnd = 2;
constexpr int32_t kOr = 4;
constexpr int32_t kXor = 8;

struct Program {
  int32_t operands[kProgramEntries];
  uint32_t flags[kProgramEntries];
  int32_t connectors[kProgramEntries];
  int32_t operandCount = 0;
  int32_t flagCount = 0;
  int32_t connectorCount = 0;

  bool AddOperand(int32_t operand) {
    if (operandCount >= kProgramEntries) return false;
    operands[operandCount++] = operand;
    return true;
  }
  bool AddFlags(uint32_t word) {
    if (flagCount >= kProgramEntries) return false;
    flags[flagCount++] = word;
    return true;
  }
  bool AddConnector(int32_t connector) {
    if (connectorCount >= kProgramEntries) return false;
    connectors[connectorCount++] = connector;
    return true;
  }
  // At least one comparison, one connector fewer than comparisons, and
  // both operands of every comparison.
  bool Runnable() const {
    return flagCount > 0 && connectorCount == flagCount - 1 &&
           operandCount / 2 >= flagCount;
  }
};

// The constants of one scan: cells of a scratch row, and the formulas of
// the constants that are computed for each row.
struct Constants {
  clsRowData* row = nullptr;
  clsPCollection<clsField> cells{false};
  clsStrings formulas;      // the formula text of each formula constant
  clsCInts formulaIndexes;  // its index in cells
};

// The tables whose filter formula is being computed on this thread.
thread_local std::unordered_set<const clsRowSet*> tFiltering;

bool IsNameStart(char c) { return c == '@' || c == '_' || dovrbase::IsAsciiLetter(c); }

// A constant cell of the type letter with text; its operand ~index. kNone,
// or why it could not be added.
SqlRefusal AddConstant(Constants& constants, char typeLetter, const clsString& text,
                       Program& program) {
  if (typeLetter == 0 || typeLetter == '=') typeLetter = 'T';
  clsField* cell = constants.row->CreateField(typeLetter, text);
  if (cell == nullptr) return SqlRefusal::kOutOfMemory;
  cell->SetString(text, 0);
  const int32_t index = constants.cells.Add(cell);
  if (index < 0) return SqlRefusal::kOutOfMemory;
  return program.AddOperand(~index) ? SqlRefusal::kNone : SqlRefusal::kClauseTooLong;
}

// Compiles clause over the columns of table into program. kNone, or why
// the clause cannot be run.
SqlRefusal Compile(const clsString& clause, const clsRowSet& table, Constants& constants,
                   Program& program) {
  clsCStrings tokens;
  clause.SplitFields(" =#%<>!/:;^{}|", tokens);
  uint32_t pending = 0;
  int32_t lastColumn = -1;
  for (int32_t t = 0; t < tokens.GetCount(); ++t) {
    if (!dovrbase::ChargeWork(kCostToken)) return SqlRefusal::kMeterSpent;
    clsString token = tokens.GetAt(t);
    token.Trim(' ', true, false);
    if (token.GetLength() == 0) continue;
    const char first = *token.CharAt(0);
    switch (first) {
      case '!': pending += kNot; continue;
      case '#': pending += kText; continue;
      case '%': pending += kLike; continue;
      case '/': pending += kSwap; continue;
      case '<': pending += kLess; continue;
      case '>': pending += kGreater; continue;
      case '=': pending += (pending & kEqual) ? kAlways : kEqual; continue;
      case ':':
      case ';':
      case '^':
        if (program.operandCount >= 2 && program.flagCount >= 1) {
          const int32_t connector = first == ':' ? kAnd : (first == ';' ? kOr : kXor);
          if (!program.AddConnector(connector) ||
              !program.AddOperand(program.operands[program.operandCount - 2]) ||
              !program.AddFlags(program.flags[program.flagCount - 1])) {
            return SqlRefusal::kClauseTooLong;
          }
        }
        continue;
      default: break;
    }
    if (token.CompareNoCase(clsString("and")) == 0 || token.CompareNoCase(clsString("or")) == 0 ||
        token.CompareNoCase(clsString("xor")) == 0) {
      const char c = *token.CharAt(0) | 0x20;
      if (!program.AddConnector(c == 'a' ? kAnd : (c == 'o' ? kOr : kXor))) {
        return SqlRefusal::kClauseTooLong;
      }
      continue;
    }
    // An operand.
    if ((pending & kEqual) != 0 && (pending & (kText | kLike)) != 0) {
      return SqlRefusal::kEqualWithMatch;
    }
    if (pending != 0) {
      if (!program.AddFlags(pending)) return SqlRefusal::kClauseTooLong;
      pending = 0;
    }
    if (IsNameStart(first)) {
      const int32_t column = table.GetDefinition().GetColumnIndex(token);
      if (column < 0) return SqlRefusal::kUnknownColumn;
      if (!program.AddOperand(column)) return SqlRefusal::kClauseTooLong;
      lastColumn = column;
    } else if (first == '{') {
      clsString formula;
      for (++t; t < tokens.GetCount(); ++t) {
        if (!dovrbase::ChargeWork(kCostToken)) return SqlRefusal::kMeterSpent;
        const clsString piece = tokens.GetAt(t);
        if (piece.Compare("}") == 0) break;
        formula.Append(piece.GetBuffer(), piece.GetLength());
      }
      const int32_t cell = constants.cells.GetCount();
      if (constants.formulas.Add(formula) < 0 || constants.formulaIndexes.AddValues(cell, 1) < 0) {
        return SqlRefusal::kOutOfMemory;
      }
      const SqlRefusal added = AddConstant(constants, 'T', clsString(), program);
      if (added != SqlRefusal::kNone) return added;
    } else {
      if (first == '\'' || first == '"') token.Unquote();
      const char letter = lastColumn >= 0 ? table.GetColumnType(lastColumn) : 'T';
      const SqlRefusal added = AddConstant(constants, letter, token, program);
      if (added != SqlRefusal::kNone) return added;
    }
  }
  // An operator without its operand is as incomplete as a missing one.
  return pending == 0 && program.Runnable() ? SqlRefusal::kNone : SqlRefusal::kIncompleteClause;
}

// Runs program on row; tested counts the comparisons it runs.
bool RunProgram(const Program& program, const clsRow& row,
                const clsPCollection<clsField>& constants, int64_t& tested) {
  auto test = [&](int32_t k) {
    ++tested;
    return TestCondition(row, program.operands[2 * k], program.operands[2 * k + 1],
                         program.flags[k], constants);
  };
  bool result = test(0);
  for (int32_t k = 1; k < program.flagCount; ++k) {
    switch (program.connectors[k - 1]) {
      case kAnd:
        if (result) result = test(k);
        break;
      case kOr:
        if (!result) result = test(k);
        break;
      default:
        result = result != test(k);
        break;
    }
  }
  return result;
}

// Adds a reference to row, a match of the scan, to result (and its keys
// to sortKeys when given). kNone, or why it was not added.
SqlRefusal AddMatch(clsRowSet& result, clsRow* row, clsSortKeys* sortKeys) {
  if (result.GetRowCount() >= kMaxResultRows) return SqlRefusal::kTooManyRows;
  if (!dovrbase::ChargeWork(kCostRowProduced)) return SqlRefusal::kMeterSpent;
  const int32_t added = result.AddRowReference(row);
  if (added < 0) return SqlRefusal::kOutOfMemory;
  if (sortKeys != nullptr && !sortKeys->Take(result.GetRow(added))) return SqlRefusal::kMeterSpent;
  return SqlRefusal::kNone;
}

// Deletes the rows of table at the gathered indexes, unless the meter was
// spent on the way to them (a refused buffer may have emptied a constant
// or the filter): kMeterSpent then, nothing deleted. The deletes are not
// charged: cut short, they would leave the delete half done.
SqlRefusal DeleteRows(clsRowSet& table, const std::vector<int32_t>& doomed) {
  if (dovrbase::MeterSpent()) return SqlRefusal::kMeterSpent;
  const dovrbase::clsMeterScope unmetered(nullptr);
  for (const int32_t i : doomed) table.DeleteRow(i);
  return SqlRefusal::kNone;
}

}  // namespace

bool TestCondition(const clsRow& row, int32_t left, int32_t right, uint32_t flags,
                   const clsPCollection<clsField>& constants) {
  if ((flags & kAlways) != 0) return true;
  const clsField* a = left < 0 ? constants.ItemAt(-1 - left) : row.GetField(left);
  const clsField* b = right < 0 ? constants.ItemAt(-1 - right) : row.GetField(right);
  if (a == nullptr || b == nullptr) return false;
  bool result = false;
  if ((flags & kText) == 0) {
    const int c = a->CompareValue(b);
    result = ((flags & kLess) != 0 && c < 0) || ((flags & kEqual) != 0 && c == 0) ||
             ((flags & kGreater) != 0 && c > 0);
  } else {
    const clsString left = a->GetString(0);
    const clsString right = b->GetString(0);
    // The swap exchanges the texts' roles, not the texts: a copy the
    // meter refused would leave a stale text in place.
    const bool swap = (flags & kSwap) != 0;
    const clsString& x = swap ? right : left;
    const clsString& y = swap ? left : right;
    const char* yText = y.GetBuffer() != nullptr ? y.GetBuffer() : "";
    if ((flags & kLess) != 0) {
      result = x.CompareEx(yText, clsString::kCompareTrimmed | clsString::kCompareStartsWith,
                           y.GetLength()) != 0;
    } else if ((flags & kGreater) != 0) {
      result = x.CompareEx(yText, clsString::kCompareTrimmed | clsString::kCompareEndsWith,
                           y.GetLength()) != 0;
    } else if ((flags & kLike) == 0) {
      result = x.CompareEx(yText, clsString::kCompareTrimmed | clsString::kCompareContains,
                           y.GetLength()) != 0;
    } else {
      const char* xText = x.GetBuffer() != nullptr ? x.GetBuffer() : "";
      result = y.CompareEx(xText, clsString::kCompareTrimmed | clsString::kCompareLike,
                           x.GetLength()) != 0;
    }
  }
  return (flags & kNot) != 0 ? !result : result;
}

bool clsSql::ScanWhere(const clsString& where, bool deleteMode, bool stopAtFirst,
                       bool filterOwn, clsSortKeys* sortKeys) {
  clsRowSet* table = filterOwn ? this : GetSource();
  if (table == nullptr) return Refuse(SqlRefusal::kUnknownTable);
  clsArchivio* archive = GetArchive();
  clsUser* user = archive->GetCurrentUser();
  const clsTableDef& definition = table->GetDefinition();

  // The table's filter formula gives a condition of its own. A scan that
  // the formula itself runs over the same table reads it unfiltered: the
  // formula is not computed again inside its own computation, where each
  // level could open the table more than once. A formula that fails by
  // itself filters nothing; one cut short by a limit fails the statement,
  // which would otherwise run over rows the filter keeps out.
  clsString filter;
  if (definition.filterOn != 0 && definition.filterFormula.GetLength() > 0 && user != nullptr &&
      tFiltering.count(table) == 0) {
    tFiltering.insert(table);
    clsString text;
    int code = 0;
    const SqlRefusal cut = ComputeFormula(*user, definition.filterFormula, false, text, code);
    tFiltering.erase(table);
    if (cut != SqlRefusal::kNone) return Refuse(cut);
    if (code == 0) filter = text;
  }
  // A linked table is read by its data source, which gets the query (the
  // statement as written when the table asks for that). Its rows cannot be
  // read back here, so the scan fails whatever the source did.
  if (definition.dataSource.GetLength() > 0) {
    GetRows().DeleteAll();
    clsString query = GetStatement();
    if (definition.dataSourceOption == 0) {
      clsString clause = filter;
      if (filter.GetLength() > 0 && where.GetLength() > 0) clause = clause + " and ";
      clause = clause + where;
      query = SelectText(definition.GetColumnList(), definition.name, clause);
    }
    return Refuse(DataSourceRefusal(HandToDataSource(definition, query)));
  }

  // A delete gathers the rows it takes and deletes them once the scan has
  // run to its end: a scan cut short deletes nothing.
  std::vector<int32_t> doomed;
  SqlRefusal stopped = SqlRefusal::kNone;
  const int32_t count = table->GetRowCount();
  if (where.GetLength() == 0 && filter.GetLength() == 0) {
    if (filterOwn) return true;
    for (int32_t i = 0; i < count; ++i) {
      if (!dovrbase::ChargeWork(kCostRowVisited)) {
        stopped = SqlRefusal::kMeterSpent;
        break;
      }
      if (deleteMode) {
        doomed.push_back(i);
        continue;
      }
      clsRow* row = table->GetRow(i);
      if (row == nullptr || row->IsDeleted() || row->IsMarked()) continue;
      stopped = AddMatch(*this, row, sortKeys);
      if (stopped != SqlRefusal::kNone) break;
    }
    if (stopped == SqlRefusal::kNone && deleteMode) stopped = DeleteRows(*table, doomed);
    if (stopped != SqlRefusal::kNone) return Refuse(stopped);
    return true;
  }

  // The scratch row of the constants lives as long as the scan.
  std::unique_ptr<clsRowData> scratch(dovrbase::NewObject<clsRowData>(this));
  std::unique_ptr<Program> clause(dovrbase::NewObject<Program>());
  std::unique_ptr<Program> condition(dovrbase::NewObject<Program>());
  if (scratch == nullptr || clause == nullptr || condition == nullptr) {
    return Refuse(SqlRefusal::kOutOfMemory);
  }
  Constants constants;
  constants.row = scratch.get();
  const bool hasClause = where.GetLength() > 0;
  const bool hasFilter = filter.GetLength() > 0;
  SqlRefusal unclear = SqlRefusal::kNone;
  if (hasClause) unclear = Compile(where, *table, constants, *clause);
  if (hasFilter && unclear == SqlRefusal::kNone) {
    unclear = Compile(filter, *table, constants, *condition);
  }
  if (unclear != SqlRefusal::kNone) return Refuse(unclear);

  const int32_t formulaCount = constants.formulas.GetCount();
  if (formulaCount > 0 && user == nullptr) return Refuse(SqlRefusal::kNoUser);
  // Formula constants run in a scope of their own.
  std::optional<clsScopeFrame> frame;
  if (formulaCount > 0) {
    frame.emplace(*user);
    sortKeys = nullptr;
  }
  const clsString prefix = table->GetName();
  // The comparisons run on a row are charged with the visit of the next
  // one (and those of the last row after the scan): one charge a row.
  int64_t tested = 0;
  for (int32_t i = 0; i < count && stopped == SqlRefusal::kNone; ++i) {
    if (!dovrbase::ChargeWork(kCostRowVisited + tested * kCostConditionTested)) {
      stopped = SqlRefusal::kMeterSpent;
      break;
    }
    tested = 0;
    clsRow* row = table->GetRow(i);
    if (row == nullptr || row->IsDeleted() || row->IsMarked()) continue;
    // Formula constants are computed against the row being tested. One
    // that fails by itself reads as the empty text; one cut short by a
    // limit ends the scan.
    if (formulaCount > 0) {
      // Under the table's name ("T.Code") and bare ("Code").
      table->BindRowVariables(prefix, i);
      table->BindRowVariables(clsString(), i);
      for (int32_t f = 0; f < formulaCount && stopped == SqlRefusal::kNone; ++f) {
        clsString value;
        int code = 0;
        stopped = ComputeFormula(*user, constants.formulas.GetAt(f), false, value, code);
        clsField* cell = constants.cells.ItemAt(*constants.formulaIndexes.ItemAt(f));
        if (cell != nullptr) cell->SetString(value, 0);
      }
      if (stopped != SqlRefusal::kNone) break;
      // A formula may have changed the table: the row is looked up again.
      row = table->GetRow(i);
      if (row == nullptr || row->IsDeleted() || row->IsMarked()) continue;
    }
    const bool match = (!hasFilter || RunProgram(*condition, *row, constants.cells, tested)) &&
                       (!hasClause || RunProgram(*clause, *row, constants.cells, tested));
    if (filterOwn) {
      if (!match) GetRows().DeleteAt(i);
      continue;
    }
    if (!match) continue;
    if (deleteMode) {
      doomed.push_back(i);
    } else {
      stopped = AddMatch(*this, row, sortKeys);
    }
    if (stopAtFirst) break;
  }
  if (stopped == SqlRefusal::kNone && !dovrbase::ChargeWork(tested * kCostConditionTested)) {
    stopped = SqlRefusal::kMeterSpent;
  }
  if (filterOwn) GetRows().Compact();
  if (stopped == SqlRefusal::kNone && deleteMode) stopped = DeleteRows(*table, doomed);
  if (stopped != SqlRefusal::kNone) return Refuse(stopped);
  return true;
}

}  // namespace velmora
