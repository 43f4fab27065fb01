// Joins: the join path of select. The first table is selected as in a
// single-table select (every row; the where clause waits for the joined
// rows), its column names are qualified with its name and ".", and each
// join of the from section then merges the rows produced so far with the
// rows of the next table, sorted by their keys on both sides:
//
//   select * from T1 [left|right|inner] [join] T2 on T1.a=T2.b [T1.c=T2.d]
//                    [left|right|inner ...] [where ...] [order by ...]
//
// "join" alone is an inner join; blanks around "=" are allowed, and "and"
// may stand between two key pairs. Key names are the qualified names
// ("T2.b"). A join result holds copies of the values (clsRowData rows,
// no source), so writing a cell of it changes only the copy; its rows take
// no autoincrement value from any table. After the last join the where
// clause (or, without one, the having text) filters the joined rows under
// their qualified names and the order list sorts them.
//
// Failures: -3 when a joined table is not followed by "on"; -1 for any
// other text not understood, an unknown joined table or key column, key
// lists of different length, a where clause or order list that does not
// fit the joined columns, a join in delete mode (a join only reads), and
// a step that would produce more than kMaxResultRows rows or spends the
// meter (each row costs kCostRowProduced and kCostCellCopied for each
// column; each word of the join text kCostToken, each key pair and
// joined column kCostListItem; the sorts and the merge their key
// comparisons): the step
// stops at the row beyond, before its rows are copied.
//
// Keys of the same type letter compare by their typed values; two numeric
// letters (C F I L S U) compare as doubles; any other pair compares the
// texts of element 0, ignoring case. Both sides are sorted with that same
// comparison, so the merge sees one order.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "dovrbase/meter.h"
#include "velmora/archive/archive.h"
#include "velmora/archive/cell.h"
#include "velmora/archive/limits.h"
#include "velmora/archive/open_result.h"
#include "velmora/archive/sql/sections.h"
#include "velmora/archive/sql/sql.h"

namespace velmora {

namespace {

constexpr int32_t kLeftJoin = 1;
constexpr int32_t kRightJoin = 2;
constexpr int32_t kInnerJoin = 3;

// One join of the from section.
struct JoinStep {
  int32_t type = kInnerJoin;
  clsString table;
  clsString leftKeys;   // comma list, names of the rows produced so far
  clsString rightKeys;  // comma list, qualified names of the joined table
};

enum class KeyMode { kTyped, kNumber, kText };

// One key pair: the left column in the result, the right column in the
// joined table's temporary result, and how they compare.
struct KeyPair {
  int32_t left;
  int32_t right;
  KeyMode mode;
};

// 1, 2 or 3 for "left", "right", "inner"; 4 for "join"; 0 otherwise.
int32_t JoinWord(const clsString& word) {
  if (word.CompareNoCase(clsString("left")) == 0) return kLeftJoin;
  if (word.CompareNoCase(clsString("right")) == 0) return kRightJoin;
  if (word.CompareNoCase(clsString("inner")) == 0) return kInnerJoin;
  if (word.CompareNoCase(clsString("join")) == 0) return 4;
  return 0;
}

// The text with every run of blanks next to an "=" removed; the bytes
// passed are charged (ChargeRead). The search jumps from blank to blank,
// and the text between two removed runs is appended at once.
clsString JoinEquals(const clsString& text) {
  clsString out;
  const int32_t length = text.GetLength();
  if (length == 0) return out;
  const char* p = text.GetBuffer();
  dovrbase::ChargeRead(length);
  int32_t kept = 0;  // where the text not yet appended starts
  int32_t i = 0;
  while (i < length) {
    const void* blank = std::memchr(p + i, ' ', static_cast<size_t>(length - i));
    if (blank == nullptr) break;
    const auto at = static_cast<int32_t>(static_cast<const char*>(blank) - p);
    int32_t next = at;
    while (next < length && p[next] == ' ') ++next;
    // Runs are whole, so the character before this one is kept text.
    const char last = at > 0 ? p[at - 1] : '\0';
    if (last == '=' || (next < length && p[next] == '=')) {
      out.Append(p + kept, at - kept);
      kept = next;
    }
    i = next;
  }
  out.Append(p + kept, length - kept);
  return out;
}

// Reads the join text into steps: kNone, kBadJoin for text not understood,
// kJoinWithoutOn for a joined table without "on".
SqlRefusal ReadJoins(const clsString& joinText, std::vector<JoinStep>& steps) {
  const clsString text = JoinEquals(joinText);
  std::vector<clsString> words;
  int32_t position = 0;
  while (position >= 0) {
    if (!dovrbase::ChargeWork(kCostToken)) return SqlRefusal::kMeterSpent;
    const clsString word = text.GetToken(' ', position, false, true);
    if (word.GetLength() > 0) words.push_back(word);
  }
  const size_t n = words.size();
  size_t i = 0;
  while (i < n) {
    JoinStep step;
    const int32_t type = JoinWord(words[i]);
    if (type == 0) return SqlRefusal::kBadJoin;
    step.type = type == 4 ? kInnerJoin : type;
    ++i;
    if (type != 4 && i < n && JoinWord(words[i]) == 4) ++i;
    if (i >= n || JoinWord(words[i]) != 0) return SqlRefusal::kBadJoin;
    step.table = words[i++];
    if (i >= n || words[i].CompareNoCase(clsString("on")) != 0) {
      return SqlRefusal::kJoinWithoutOn;
    }
    ++i;
    int32_t pairs = 0;
    while (i < n && JoinWord(words[i]) == 0) {
      const clsString& word = words[i++];
      if (word.CompareNoCase(clsString("and")) == 0 && pairs > 0 && i < n &&
          JoinWord(words[i]) == 0) {
        continue;
      }
      const int32_t equals = word.Find(clsString("="));
      if (equals <= 0 || equals + 1 >= word.GetLength()) return SqlRefusal::kBadJoin;
      const clsString right = word.Mid(equals + 1);
      if (right.Find(clsString("=")) >= 0) return SqlRefusal::kBadJoin;
      if (pairs > 0) {
        step.leftKeys.Append(",", 1);
        step.rightKeys.Append(",", 1);
      }
      const clsString left = word.Left(equals);
      step.leftKeys.Append(left.GetBuffer(), left.GetLength());
      step.rightKeys.Append(right.GetBuffer(), right.GetLength());
      ++pairs;
    }
    if (pairs == 0) return SqlRefusal::kBadJoin;
    steps.push_back(step);
  }
  return SqlRefusal::kNone;
}

// Unknown letters are text cells.
char CellLetter(char c) {
  switch (c) {
    case 'C': case 'D': case 'F': case 'I': case 'L': case 'S': case 'U': case '=':
    case 'c': case 'd': case 'f': case 'i': case 'l': case 's': case 'u': case 't':
      return c;
    default:
      return 'T';
  }
}

KeyMode ModeOf(char left, char right) {
  left = CellLetter(left);
  right = CellLetter(right);
  if (left == right && left != '=') return KeyMode::kTyped;
  if (IsNumberLetter(left) && IsNumberLetter(right)) return KeyMode::kNumber;
  return KeyMode::kText;
}

int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// -1, 0 or 1: cell ca of a against cell cb of b; a missing cell sorts
// before a present one.
int CompareKey(const clsRow* a, int32_t ca, const clsRow* b, int32_t cb, KeyMode mode) {
  const clsField* x = a->GetField(ca);
  const clsField* y = b->GetField(cb);
  if (x == nullptr || y == nullptr) return x != nullptr ? 1 : (y != nullptr ? -1 : 0);
  switch (mode) {
    case KeyMode::kTyped:
      return Sign(x->CompareValue(y));
    case KeyMode::kNumber: {
      const double u = x->GetDouble(0);
      const double v = y->GetDouble(0);
      // A NaN sorts first, so that the order stays total.
      if (std::isnan(u) || std::isnan(v)) return std::isnan(v) - std::isnan(u);
      return u < v ? -1 : (u > v ? 1 : 0);
    }
    case KeyMode::kText:
    default:
      return Sign(x->GetString(0).CompareNoCase(y->GetString(0)));
  }
}

// Key comparison of a left and a right row; 0 when either is missing.
int CompareRows(const clsRow* left, const clsRow* right, const std::vector<KeyPair>& keys) {
  if (left == nullptr || right == nullptr) return 0;
  for (const KeyPair& key : keys) {
    const int c = CompareKey(left, key.left, right, key.right, key.mode);
    if (c != 0) return c;
  }
  return 0;
}

// Sorts rows of one side by its key columns, stable. Once the meter is
// spent the sort compares no more (every pair reads as in order, which
// ends the sort with every row in some place).
void SortSide(std::vector<clsRow*>& rows, const std::vector<KeyPair>& keys, bool leftSide) {
  // Each comparison is charged as it is made, so that a side of a million
  // rows stops comparing at the first refusal instead of sorting on.
  std::stable_sort(rows.begin(), rows.end(), [&](const clsRow* a, const clsRow* b) {
    if (!dovrbase::ChargeComparisons(1)) return false;
    for (const KeyPair& key : keys) {
      const int32_t column = leftSide ? key.left : key.right;
      const int c = CompareKey(a, column, b, column, key.mode);
      if (c != 0) return c < 0;
    }
    return false;
  });
}

// The present rows of rowset, in order.
std::vector<clsRow*> PresentRows(clsRowSet& rowset) {
  std::vector<clsRow*> rows;
  for (int32_t i = 0; i < rowset.GetRowCount(); ++i) {
    clsRow* row = rowset.GetRow(i);
    if (row != nullptr) rows.push_back(row);
  }
  return rows;
}

using RowPairs = std::vector<std::pair<const clsRow*, const clsRow*>>;

// Appends the pair of a row the join produces, charging rowCost: kNone,
// or kTooManyRows or kMeterSpent when it cannot.
SqlRefusal Produce(RowPairs& out, const clsRow* left, const clsRow* right, int64_t rowCost) {
  if (out.size() >= static_cast<size_t>(kMaxResultRows)) return SqlRefusal::kTooManyRows;
  if (!dovrbase::ChargeWork(rowCost)) return SqlRefusal::kMeterSpent;
  out.emplace_back(left, right);
  return SqlRefusal::kNone;
}

// The pairs of left and right rows that a join of type produces, in
// output order, into out; a null side stands for a row alone. Each pair
// costs rowCost, each key comparison what comparing its cells costs; a
// spent meter stops the merge. kNone, or why the merge stopped.
SqlRefusal Merge(int32_t type, const std::vector<clsRow*>& left,
                 const std::vector<clsRow*>& right, const std::vector<KeyPair>& keys,
                 int64_t rowCost, RowPairs& out) {
  const size_t leftCount = left.size();
  const size_t rightCount = right.size();
  if (type == kRightJoin) {
    // For every right row in order, its equal left rows, or the row alone.
    size_t i = 0;
    for (size_t j = 0; j < rightCount; ++j) {
      // Left rows below the key are passed over once: both sides are
      // sorted, so the next right row starts where this one's group did.
      while (i < leftCount && CompareRows(left[i], right[j], keys) < 0) {
        if (dovrbase::MeterSpent()) return SqlRefusal::kMeterSpent;
        ++i;
      }
      if (dovrbase::MeterSpent()) return SqlRefusal::kMeterSpent;
      size_t k = i;
      bool matched = false;
      while (k < leftCount && CompareRows(left[k], right[j], keys) == 0) {
        const SqlRefusal stopped = Produce(out, left[k], right[j], rowCost);
        if (stopped != SqlRefusal::kNone) return stopped;
        matched = true;
        ++k;
      }
      if (!matched) {
        const SqlRefusal stopped = Produce(out, nullptr, right[j], rowCost);
        if (stopped != SqlRefusal::kNone) return stopped;
      }
    }
    return SqlRefusal::kNone;
  }
  // Left and inner: for every left row in order, its equal right rows, or
  // (left join) the row alone.
  size_t j = 0;
  for (size_t i = 0; i < leftCount; ++i) {
    while (j < rightCount && CompareRows(left[i], right[j], keys) > 0) {
      if (dovrbase::MeterSpent()) return SqlRefusal::kMeterSpent;
      ++j;
    }
    if (dovrbase::MeterSpent()) return SqlRefusal::kMeterSpent;
    size_t k = j;
    bool matched = false;
    while (k < rightCount && CompareRows(left[i], right[k], keys) == 0) {
      const SqlRefusal stopped = Produce(out, left[i], right[k], rowCost);
      if (stopped != SqlRefusal::kNone) return stopped;
      matched = true;
      ++k;
    }
    if (!matched && type == kLeftJoin) {
      const SqlRefusal stopped = Produce(out, left[i], nullptr, rowCost);
      if (stopped != SqlRefusal::kNone) return stopped;
    }
  }
  return SqlRefusal::kNone;
}

}  // namespace

int32_t clsSql::SelectJoins(const clsStrings& sections, const clsString& firstTable,
                            const clsString& joinText, bool deleteMode) {
  // A join only reads: a delete over a join would have no rows of one
  // table to delete.
  if (deleteMode) return Refuse(SqlRefusal::kDeleteOverJoin);
  std::vector<JoinStep> steps;
  const SqlRefusal unread = ReadJoins(joinText, steps);
  if (unread != SqlRefusal::kNone) return Refuse(unread);

  const clsString columns = SectionText(sections, kSelect);
  clsString where = SectionText(sections, kWhere);
  if (where.GetLength() == 0) where = SectionText(sections, kHaving);
  const clsString order = SectionText(sections, kOrderBy);

  clsStrings first;
  first.Set(kSelect, columns, true);
  first.Set(kFrom, firstTable, true);
  // A step that fails keeps its own cause.
  if (SelectTable(first, false, false) < 0) return -1;
  GetDefinition().QualifyNames(firstTable + ".");

  for (const JoinStep& step : steps) {
    if (SelectJoin(step.type, columns, step.leftKeys, step.rightKeys, step.table) < 0) {
      Clear();
      return -1;
    }
  }
  if (where.GetLength() > 0 && !ScanWhere(where, false, false, true)) {
    Clear();
    return -1;
  }
  if (!OrderBy(order)) {
    Clear();
    return -1;
  }
  SetCursor(GetRowCount() > 0 ? 0 : kBeforeFirst);
  return GetRowCount();
}

int32_t clsSql::SelectJoin(int32_t joinType, const clsString& columns,
                           const clsString& leftKeys, const clsString& rightKeys,
                           const clsString& table) {
  clsStrings lefts(leftKeys, ',');
  clsStrings rights(rightKeys, ',');
  if (lefts.GetCount() != rights.GetCount() || lefts.GetCount() == 0) {
    return Refuse(SqlRefusal::kJoinKeyCount);
  }
  std::vector<KeyPair> keys;
  for (int32_t k = 0; k < lefts.GetCount(); ++k) {
    if (!dovrbase::ChargeWork(kCostListItem)) return Refuse(SqlRefusal::kMeterSpent);
    clsString name = lefts.GetAt(k);
    name.Trim(' ', true);
    const int32_t column = GetDefinition().GetColumnIndex(name);
    if (column < 0) return Refuse(SqlRefusal::kUnknownColumn);
    keys.push_back(KeyPair{column, -1, KeyMode::kTyped});
  }

  const clsString prefix = table + ".";
  const clsString list = columns.Replace(prefix, clsString());
  clsArchivio* archive = GetArchive();
  const clsOpenResult joined(archive, SelectText(list, table), false);
  if (!joined.valid()) return Refuse(archive->GetLastRefusal());
  clsRowSet* right = archive->GetRowSet(joined.get());
  right->GetDefinition().QualifyNames(prefix);
  for (int32_t k = 0; k < rights.GetCount(); ++k) {
    clsString name = rights.GetAt(k);
    name.Trim(' ', true);
    const int32_t column = right->GetDefinition().GetColumnIndex(name);
    if (column < 0) return Refuse(SqlRefusal::kUnknownColumn);
    keys[static_cast<size_t>(k)].right = column;
    keys[static_cast<size_t>(k)].mode =
        ModeOf(GetColumnType(keys[static_cast<size_t>(k)].left), right->GetColumnType(column));
  }

  // The rows produced so far leave the result; this list owns them now.
  std::vector<clsRow*> left = PresentRows(*this);
  dovrbase::clsPCollection<clsRow>& rows = GetRows();
  rows.SetOwns(false);
  rows.Clear(false);
  rows.SetOwns(true);
  std::vector<clsRow*> rightRows = PresentRows(*right);
  SortSide(left, keys, true);
  SortSide(rightRows, keys, false);

  // The joined table's columns follow; a name the result already has
  // (the table joined with itself) is left out.
  const int32_t leftWidth = GetDefinition().columns.GetCount();
  while (GetElementIndexes().GetCount() < leftWidth) GetElementIndexes().AddValues(0, 1);
  const clsTableDef& rightDefinition = right->GetDefinition();
  SqlRefusal stopped = SqlRefusal::kNone;
  for (int32_t c = 0; c < rightDefinition.columns.GetCount(); ++c) {
    if (!dovrbase::ChargeWork(kCostListItem)) {
      stopped = SqlRefusal::kMeterSpent;
      break;
    }
    if (GetDefinition().AddColumn(rightDefinition.GetColumnName(c), right->GetColumnType(c)) >=
        0) {
      GetElementIndexes().AddValues(right->ElementIndex(c, -1), 1);
    }
  }

  // Each row produced is a copy of the cells of both sides: it costs and
  // holds by the result's width.
  const int64_t width = GetDefinition().columns.GetCount();
  const int64_t rowCost = kCostRowProduced + kCostCellCopied * width;
  RowPairs pairs;
  if (stopped == SqlRefusal::kNone) {
    stopped = Merge(joinType, left, rightRows, keys, rowCost, pairs);
  }
  for (size_t p = 0; p < pairs.size() && stopped == SqlRefusal::kNone; ++p) {
    if (!HoldRow(kRowBytes + kCellBytes * width)) {
      stopped = SqlRefusal::kMeterSpent;
      break;
    }
    auto* row = dovrbase::NewObject<clsRowData>(this);
    if (row == nullptr || row->GetRowId() == 0) {
      delete row;
      stopped = SqlRefusal::kOutOfMemory;
      break;
    }
    if (pairs[p].first != nullptr) row->CopyFrom(pairs[p].first, 0, false);
    if (pairs[p].second != nullptr) row->CopyFrom(pairs[p].second, leftWidth, false);
    // A row copied from others is not a change of anything stored.
    row->SetModified(false);
    if (rows.Add(row) < 0) {
      delete row;
      stopped = SqlRefusal::kOutOfMemory;
    }
  }
  for (clsRow* row : left) delete row;
  // The result now stands alone: its rows are copies.
  SetSource(nullptr);
  GetReferenceMap().DeleteAll();
  SetCursor(GetRowCount() > 0 ? 0 : kBeforeFirst);
  if (stopped != SqlRefusal::kNone) return Refuse(stopped);
  return GetRowCount();
}

}  // namespace velmora
