// Insert, update and delete.

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "dovrbase/meter.h"
#include "velmora/archive/archive.h"
#include "velmora/archive/limits.h"
#include "velmora/archive/sql/sections.h"
#include "velmora/archive/sql/sql.h"

namespace velmora {

using dovrbase::clsCStrings;
using dovrbase::clsNodo;

namespace {

bool IsQuote(char c) { return c == '\'' || c == '"'; }

// The position of the first c in s[from, length), or length.
int32_t NextOf(const char* s, int32_t from, int32_t length, char c) {
  if (from >= length) return length;
  const void* at = std::memchr(s + from, c, static_cast<size_t>(length - from));
  return at == nullptr ? length : static_cast<int32_t>(static_cast<const char*>(at) - s);
}

// The keyword list of a statement (bars: the keywords, each ended by a
// bar but the last), kept in `kept` for the process. It is made outside
// the meter of the statement that comes first: a keyword the meter
// refused would be missing for every statement after. A list that an
// allocation left short is not kept either: null, the allocation failed
// for the caller's meter, and the next statement makes it again.
const clsCStrings* Keywords(std::atomic<const clsCStrings*>& kept, const char* bars) {
  const clsCStrings* list = kept.load(std::memory_order_acquire);
  if (list != nullptr) return list;
  std::unique_ptr<clsCStrings> made;
  {
    const dovrbase::clsMeterScope unmetered(nullptr);
    made.reset(dovrbase::NewObject<clsCStrings>(clsString(bars)));
  }
  const int32_t length = static_cast<int32_t>(std::strlen(bars));
  int32_t count = 1;
  for (int32_t i = 0; i < length; ++i) count += bars[i] == '|' ? 1 : 0;
  int32_t bytes = 0;
  for (int32_t i = 0; made != nullptr && i < made->GetCount(); ++i) {
    const clsString* keyword = made->ItemAt(i);
    bytes += keyword != nullptr ? keyword->GetLength() : 0;
  }
  if (made == nullptr || made->GetCount() != count || bytes != length - (count - 1)) {
    dovrbase::AllocationFailed();
    return nullptr;
  }
  // Two threads may make it at once: the first one kept stands.
  if (kept.compare_exchange_strong(list, made.get(), std::memory_order_acq_rel)) {
    return made.release();
  }
  return list;
}

// The next value of a comma list from position (which becomes -1 after
// the last): blanks before it are skipped, a quoted value runs to its
// closing quote (a doubled quote inside it is one character) and may hold
// commas. The value is returned with its blanks trimmed. The bytes passed
// are charged (ChargeRead).
clsString NextValue(const clsString& list, int32_t& position) {
  const char* s = list.GetBuffer();
  const int32_t length = list.GetLength();
  const int32_t start = position;
  int32_t p = position;
  while (p < length && s[p] == ' ') ++p;
  int32_t end = p;
  if (end < length && IsQuote(s[end])) {
    const char q = s[end++];
    for (;;) {
      end = NextOf(s, end, length, q);
      if (end >= length) break;
      if (end + 1 < length && s[end + 1] == q) {
        end += 2;
        continue;
      }
      ++end;
      break;
    }
  }
  end = NextOf(s, end, length, ',');
  dovrbase::ChargeRead(end - start);
  clsString value = list.Substr(p, end - p);
  value.Trim(' ', true, false);
  position = end < length ? end + 1 : -1;
  return value;
}

// The enclosing quotes of a value removed, a doubled quote of their kind
// inside it made one; any other value unchanged. The bytes passed are
// charged (ChargeRead); the text between two doubled quotes is appended at
// once.
clsString UnquoteValue(const clsString& value) {
  const int32_t length = value.GetLength();
  if (length < 2) return value;
  const char q = *value.CharAt(0);
  if (!IsQuote(q) || *value.CharAt(length - 1) != q) return value;
  dovrbase::ChargeRead(length);
  const char* s = value.GetBuffer();
  const int32_t end = length - 1;  // the closing quote
  clsString result;
  int32_t kept = 1;  // where the text not yet appended starts
  for (int32_t i = NextOf(s, 1, end, q); i < end; i = NextOf(s, i + 1, end, q)) {
    if (i + 1 < end && s[i + 1] == q) {
      result.Append(s + kept, i + 1 - kept);  // up to the first of the two
      kept = i + 2;
      ++i;
    }
  }
  result.Append(s + kept, end - kept);
  return result;
}

// The row id given as a DummyROWID value: 0 keeps the row's own id; a
// value that is not a row id (negative, beyond 32 bits) is refused.
bool ReadRowId(const clsString& value, uint32_t& id) {
  errno = 0;
  const char* text = value.GetBuffer() != nullptr ? value.GetBuffer() : "";
  const long long n = std::strtoll(text, nullptr, 10);
  if (errno != 0 || n < 0 || n > static_cast<long long>(UINT32_MAX)) return false;
  id = static_cast<uint32_t>(n);
  return true;
}

// The writes an update has computed and not yet made. The list's room is
// held against the meter installed when it was made, and given back when
// it goes; the texts hold their own buffers.
class PendingWrites {
 public:
  struct Write {
    int32_t row;
    int32_t column;
    clsString text;
    std::unique_ptr<clsField> made;  // the cell's new value, made aside (Make)
  };

  PendingWrites() : mMeter(dovrbase::CurrentMeter()) {}
  ~PendingWrites() {
    if (mMeter != nullptr) mMeter->Free(mHeld);
  }
  PendingWrites(const PendingWrites&) = delete;
  PendingWrites& operator=(const PendingWrites&) = delete;

  // False, nothing added, when the meter or the machine refuses the room
  // for it.
  bool Add(int32_t row, int32_t column, const clsString& text) {
    if (mWrites.size() == mWrites.capacity()) {
      const size_t room = mWrites.capacity() < 8 ? 8 : 2 * mWrites.capacity();
      const int64_t bytes = static_cast<int64_t>((room - mWrites.capacity()) * sizeof(Write));
      if (mMeter != nullptr && !mMeter->Hold(bytes)) return false;
      mHeld += bytes;
      try {
        mWrites.reserve(room);
      } catch (const std::bad_alloc&) {
        dovrbase::AllocationFailed();
        return false;
      }
    }
    mWrites.push_back({row, column, text, nullptr});
    return true;
  }

  // The first step of the writes into the rows of result: the new value
  // of each cell is made aside, in a cell of its own that takes the
  // write's text. False when one could not be made whole (the statement's
  // meter is then spent); nothing is changed either way.
  bool Make(const clsRowSet& result) {
    for (Write& w : mWrites) {
      const clsRow* row = result.GetRow(w.row);
      const clsField* cell = row != nullptr ? row->GetField(w.column) : nullptr;
      if (cell == nullptr) continue;
      w.made.reset(cell->MakeString(w.text, result.ElementIndex(w.column, -1)));
      if (w.made == nullptr || dovrbase::MeterSpent()) return false;
    }
    return true;
  }
  // The second step: every cell takes the value made for it by an
  // exchange, which allocates nothing and cannot fail.
  void Put(const clsRowSet& result) {
    for (Write& w : mWrites) {
      if (w.made == nullptr) continue;
      clsRow* row = result.GetRow(w.row);
      row->SetModified(true);
      row->GetField(w.column)->TakeValue(*w.made);
    }
  }

 private:
  dovrbase::clsMeter* mMeter;
  int64_t mHeld = 0;
  std::vector<Write> mWrites;
};

}  // namespace

// ---- Insert ----

int32_t clsSql::Insert(const clsString& statement) {
  int32_t handed = 0;
  if (PassToOdbc(statement, 2, handed)) return handed;
  static std::atomic<const clsCStrings*> kept{nullptr};
  const clsCStrings* keywords = Keywords(kept, "insert into |(|)|values(|)");
  if (keywords == nullptr) return Refuse(SqlRefusal::kMeterSpent);
  if (statement.CompareEx(kInsertInto, clsString::kCompareStartsWith, 12) == 0) {
    return Refuse(SqlRefusal::kBadOpening);
  }
  clsStrings sections;
  if (SplitSections(statement, *keywords, sections) < 2) {
    return Refuse(SqlRefusal::kMissingSection);
  }
  return InsertParsed(sections);
}

int32_t clsSql::InsertParsed(clsStrings& sections) {
  // insert into T(columns) values(values), with nothing but blanks after
  // either closing parenthesis.
  if (!HasSection(sections, kInsertInto) || !HasSection(sections, "(") ||
      !HasSection(sections, kValues) || sections.GetCount() != 5) {
    return Refuse(SqlRefusal::kMissingSection);
  }
  for (int32_t i = 0; i < sections.GetCount(); ++i) {
    const clsNodo<clsString>* node = sections.NodeAt(i);
    if (node == nullptr || node->GetKey() == nullptr || node->GetKey()->Compare(")") != 0) continue;
    clsString rest = sections.GetAt(i);
    if (rest.Trim(' ', true, false).GetLength() > 0) return Refuse(SqlRefusal::kTextAfterEnd);
  }
  return InsertRow(SectionText(sections, kInsertInto), SectionText(sections, "("),
                   SectionText(sections, kValues));
}

int32_t clsSql::InsertRow(const clsString& tableName, const clsString& columnList,
                          const clsString& values) {
  clsRowSet* table = GetArchive()->FindTable(tableName);
  if (table == nullptr) return Refuse(SqlRefusal::kUnknownTable);
  const clsTableDef& definition = table->GetDefinition();
  const clsString columns = columnList.GetLength() > 0 ? columnList : definition.GetColumnList();
  // A linked table is written by its data source.
  if (definition.dataSource.GetLength() > 0) {
    const clsString query = InsertText(tableName, columns, values);
    const int32_t handed = HandToDataSource(definition, query);
    if (handed == 1) return 1;
    return Refuse(DataSourceRefusal(handed));
  }

  // Every name and value is read before the row is made: a bad name or
  // row id adds nothing.
  struct Assignment {
    int32_t column;  // -1: the row id
    clsString value;
  };
  std::vector<Assignment> assignments;
  int32_t namePosition = 0;
  int32_t valuePosition = 0;
  while (namePosition >= 0) {
    if (!dovrbase::ChargeWork(kCostListItem)) return Refuse(SqlRefusal::kMeterSpent);
    clsString name = columns.GetToken(',', namePosition);
    name.Trim(' ', true, false);
    const clsString value =
        valuePosition >= 0 ? UnquoteValue(NextValue(values, valuePosition)) : clsString();
    int32_t column = -1;
    if (name.CompareNoCase(clsString("DummyROWID")) != 0) {
      column = definition.GetColumnIndex(name);
      if (column < 0) return Refuse(SqlRefusal::kUnknownColumn);
    } else {
      uint32_t id = 0;
      if (!ReadRowId(value, id)) return Refuse(SqlRefusal::kBadRowId);
    }
    assignments.push_back({column, value});
  }

  // A value a spent meter refused its buffer would be stored empty: the
  // row is made only when nothing was cut short. It is made whole aside
  // first, every value in its cell, where failing changes nothing; then
  // it is added by a step that cannot fail.
  if (!dovrbase::ChargeWork(kCostRowProduced) || dovrbase::MeterSpent()) {
    return Refuse(SqlRefusal::kMeterSpent);
  }
  clsRowSet* root = table->GetRoot();
  std::unique_ptr<clsRowData> row(root->MakeRowData());
  if (row == nullptr) {
    return Refuse(dovrbase::MeterSpent() ? SqlRefusal::kMeterSpent : SqlRefusal::kRowNotMade);
  }
  uint32_t givenId = 0;  // the last row id given that is not 0
  for (const Assignment& a : assignments) {
    if (a.column >= 0) {
      row->SetString(a.column, a.value, 0);
      continue;
    }
    uint32_t id = 0;
    ReadRowId(a.value, id);
    if (id != 0) {
      row->SetRowId(id);
      givenId = id;
    }
  }
  // A cell refused its buffer or element may look whole: the statement's
  // meter tells.
  if (dovrbase::MeterSpent()) return Refuse(SqlRefusal::kMeterSpent);
  root->AddRowData(row.release());
  if (givenId != 0) GetArchive()->RaiseRowId(givenId);
  return 1;
}

// ---- Update ----

int32_t clsSql::Update(const clsString& statement) {
  int32_t handed = 0;
  if (PassToOdbc(statement, 1, handed)) return handed;
  static std::atomic<const clsCStrings*> kept{nullptr};
  const clsCStrings* keywords = Keywords(kept, "update |set |order by |where ");
  if (keywords == nullptr) return Refuse(SqlRefusal::kMeterSpent);
  if (statement.CompareEx(kUpdate, clsString::kCompareStartsWith, 7) == 0) {
    return Refuse(SqlRefusal::kBadOpening);
  }
  clsStrings sections;
  if (SplitSections(statement, *keywords, sections) < 2) {
    return Refuse(SqlRefusal::kMissingSection);
  }
  // A keyword out of its place ("... where b=2 order by c") is not
  // understood; neither is a where without a clause.
  for (int32_t i = 0; i < sections.GetCount(); ++i) {
    const clsString* section = sections.ItemAt(i);
    if (section != nullptr && HoldsKeyword(*section, *keywords)) {
      return Refuse(SqlRefusal::kKeywordOutOfPlace);
    }
  }
  if (!HasSection(sections, kUpdate) || SectionText(sections, kSet).GetLength() == 0) {
    return Refuse(SqlRefusal::kMissingSection);
  }
  if (HasSection(sections, kWhere) && SectionText(sections, kWhere).GetLength() == 0) {
    return Refuse(SqlRefusal::kEmptyWhere);
  }
  return UpdateParsed(sections);
}

int32_t clsSql::UpdateParsed(clsStrings& sections) {
  const clsString tableName = SectionText(sections, kUpdate);
  const clsString sets = SectionText(sections, kSet);
  const clsString order = SectionText(sections, kOrderBy);
  const clsString where = SectionText(sections, kWhere);
  clsRowSet* table = GetArchive()->FindTable(tableName);
  clsUser* user = GetArchive()->GetCurrentUser();
  if (table == nullptr) return Refuse(SqlRefusal::kUnknownTable);
  if (user == nullptr) return Refuse(SqlRefusal::kNoUser);
  // A linked table is changed by its data source.
  if (table->GetDefinition().dataSource.GetLength() > 0) {
    const clsString query = UpdateText(tableName, sets, where);
    const int32_t handed = HandToDataSource(table->GetDefinition(), query);
    if (handed == 1) return 1;
    return Refuse(DataSourceRefusal(handed));
  }

  const clsString select = SelectText(clsString("*"), tableName, where, order);
  if (Select(select, false, false) < 0) return -1;  // Select keeps its cause

  clsStrings assignments;
  assignments.Parse(sets, ',', 2, true, true);
  // The column of each assignment's name (-1: a variable only), looked up
  // once for every row.
  std::vector<int32_t> columns;
  for (int32_t a = 0; a < assignments.GetCount(); ++a) {
    if (!dovrbase::ChargeWork(kCostListItem)) return Refuse(SqlRefusal::kMeterSpent);
    const clsNodo<clsString>* node = assignments.NodeAt(a);
    columns.push_back(node != nullptr && node->GetKey() != nullptr
                          ? GetDefinition().GetColumnIndex(*node->GetKey())
                          : -1);
  }

  // Every assignment of every row is computed before anything is
  // written: a computation that fails, or a limit met on the way, leaves
  // the table as it was. The pending writes hold their memory against the
  // meter (their texts by themselves, the list by PendingWrites).
  PendingWrites writes;
  clsFormulaValue value;
  while (!IsEOF()) {
    const int32_t row = GetCursor();
    BindRowVariables(clsString(), row);
    for (int32_t a = 0; a < assignments.GetCount(); ++a) {
      const clsNodo<clsString>* node = assignments.NodeAt(a);
      if (node == nullptr) continue;
      const clsString name = node->GetKey() != nullptr ? *node->GetKey() : clsString();
      const clsString formula = assignments.GetAt(a);
      clsString result;
      int code = 0;
      const SqlRefusal cut = ComputeFormula(*user, formula, true, result, code);
      if (cut != SqlRefusal::kNone) return Refuse(cut);
      if (code != 0) return Refuse(SqlRefusal::kFormulaFailed);
      if (name.GetLength() == 0) continue;
      if (!value.SetString(result) || dovrbase::MeterSpent() || !user->SetVariable(name, value)) {
        return Refuse(SqlRefusal::kMeterSpent);
      }
      const int32_t column = columns[static_cast<size_t>(a)];
      if (column >= 0 && !writes.Add(row, column, result)) {
        return Refuse(SqlRefusal::kMeterSpent);
      }
    }
    MoveNext();
  }
  // A buffer the meter refused may have emptied a value: the writes are
  // made only when nothing was cut short. Every new cell value is made
  // first, where failing changes nothing; then each cell takes its own by
  // a step that cannot fail, so that the table changes whole or not at all.
  if (dovrbase::MeterSpent()) return Refuse(SqlRefusal::kMeterSpent);
  if (!writes.Make(*this)) return Refuse(SqlRefusal::kMeterSpent);
  writes.Put(*this);
  return GetRowCount();
}

// ---- Delete ----

int32_t clsSql::Delete(const clsString& statement) {
  int32_t handed = 0;
  if (PassToOdbc(statement, 2, handed)) return handed;
  // Only the statement's own keyword is replaced: a value that holds the
  // words "delete from" is left as written.
  const clsString text = statement.Normalized();
  const char kDeleteFrom[] = "delete from ";
  if (text.CompareEx(kDeleteFrom, clsString::kCompareStartsWith, 12) == 0) {
    return Refuse(SqlRefusal::kBadOpening);
  }
  return Select(clsString("select * from ") + text.Mid(12), true, false);
}

}  // namespace velmora
