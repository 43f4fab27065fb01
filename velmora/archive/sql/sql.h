// clsSql: the result of one statement of the SQL dialect, a rowset of its
// archive. clsArchivio::OpenRowSet builds one, runs Execute and keeps it
// under a handle, or deletes it when Execute fails.
//
// The dialect (keywords in any case, matched as whole words outside
// quoted text, in this order):
//   select columns from table [where clause] [order by list] [having ...]
//   insert into table(columns) values(values)
//   update table set name=formula, ... [order by list] [where clause]
//   delete from table [where clause]
// A select over one table holds row references onto the table's rows, so
// writing through the result writes the table. A from section with more
// than the table name joins further tables (join.cpp); a join result holds
// copies. Text a statement does not understand fails it with -1 and
// changes nothing. Every refusal records its cause (refusal.h): the
// result keeps it, and the archive keeps that of the last statement it
// opened.
//
// Bounds: the scans charge the meter of the running computation for each
// row they visit and each row they produce, the join for each cell it
// copies, every statement for the items of its lists, its names looked up
// and the bytes it compares and searches (limits.h); a loop whose trip
// count depends on the statement stops at the first charge refused. A
// result holds at most kMaxResultRows rows. A limit
// met anywhere inside a statement (the meter spent by its scan, its
// table's filter, a formula of its where clause or of its set clause, or
// the nesting bound refusing such a formula its state) fails the
// statement whole: a delete or update gathers its rows and values first
// and changes the table only when nothing was cut short, so a statement
// never runs wider than it says. A select that ends with its meter spent
// fails too: its rows may be copies a refused buffer left empty.
//
// An allocation the machine refuses fails the statement whole the same
// way (it spends the meter, as every failed allocation does). A change is
// made in two steps: first every new cell value (clsField::MakeString)
// and every new row (clsRowSet::MakeRowData) is made aside under the
// statement's meter, where failing changes nothing; then each takes its
// place by a step that allocates nothing and cannot fail (an exchange of
// cell values, a row added into room made for it, a delete's flags). A
// statement run outside any computation runs under a meter of its own
// whose limits are never met, so that a refused allocation fails it as
// well (cause kOutOfMemory); its formulas run under allowances of their
// own, as they would outside the statement.
//
// The where clause is compiled into a flat condition program (operands,
// comparison flags, connectors) run left to right on each row; see
// where.cpp for the operators. A table's filter formula is a condition of
// its own that every row must also meet.
//
// Results: select the row count (-3 for a joined table without "on"), insert 1, update the rows updated,
// delete 0; -1 on failure. Nothing is thrown.
//
// A table whose definition names a data source is not read or changed
// here: its statements are handed to the archive's ODBC database of that
// name. One that the database refuses (every one, in this system), and
// any on a table whose database is not registered, fails with -1.
//
// Thread safety: not synchronised; runs on the archive's thread and uses
// the archive's current user as formula interpreter. The refusal cause
// lives in the result and in the archive, never in shared state: results
// of archives on different threads do not see each other's causes.

#ifndef VELMORA_ARCHIVE_SQL_SQL_H_
#define VELMORA_ARCHIVE_SQL_SQL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dovrbase/string.h"
#include "dovrbase/string_list.h"
#include "velmora/archive/rowset.h"
#include "velmora/archive/sql/refusal.h"

namespace velmora {

class clsUser;

// One comparison of a where program (where.cpp) on row: operands are columns (0 or
// more) or constants (~index into constants); flags as in where.cpp. A
// missing cell makes it false. Cells of different classes compare by
// their common reading (clsField::CompareValue).
bool TestCondition(const clsRow& row, int32_t left, int32_t right, uint32_t flags,
                   const dovrbase::clsPCollection<clsField>& constants);

// clsSql objects alive (OpenRowSet counts up, the destructor down;
// statement.cpp).
uint32_t LiveSqlCount();

// The order keys of the rows of a result, taken from each row once, in
// row order, so that a sort compares them without going back to the
// cells: texts lowered into one buffer, numbers as ordered codes, other
// cells (or a column that mixes cell classes) as the cells themselves
// (select.cpp).
//
// Costs: each key taken (kCostKeyTaken) and the bytes of a text lowered
// (ChargeRead); the keys and lowered texts hold their bytes against the
// meter installed when the keys were made, until they go. A sort charges
// its comparisons, each key compared beyond the first (kCostKeyCompared)
// and the bytes of the texts it compares (ChargeRead); cells compared as
// cells charge themselves.
class clsSortKeys {
 public:
  // keys: the order keys of the result (column + 1, negative for
  // descending).
  explicit clsSortKeys(const clsCInts& keys);
  ~clsSortKeys();

  clsSortKeys(const clsSortKeys&) = delete;
  clsSortKeys& operator=(const clsSortKeys&) = delete;

  // Takes the keys of the next row; a null row has no cells. False, no
  // key of the row kept, when the meter refuses them: the keys can then
  // sort no more.
  bool Take(const clsRow* row);
  // The number of rows taken.
  size_t GetCount() const;
  // The indexes of the rows taken into order, in the order of the keys;
  // rows whose keys are equal keep their order. False when the meter was
  // spent on the way: the sort stops comparing, and order is then some
  // order of every row.
  bool Sort(std::vector<uint32_t>& order) const;

 private:
  struct State;
  std::unique_ptr<State> mState;
};

// What clsSql::Refuse returns: the failure value of the member that
// refuses, a count (-3 for a joined table without "on", else -1) or
// false. It converts by itself so that every refusal reads alike.
struct clsRefused {
  SqlRefusal cause;

  constexpr operator int32_t() const { return cause == SqlRefusal::kJoinWithoutOn ? -3 : -1; }
  constexpr operator bool() const { return false; }
};

class clsSql : public clsRowSet {
 public:
  // ---- Statements and data sources (statement.cpp) ----
  explicit clsSql(clsArchivio* archive);
  ~clsSql() override;

  // Runs statement, chosen by its first letter (d, i, s, u) once its line
  // ends are flattened and its outer blanks removed. The statement's
  // result, or -1 for an empty or unknown one.
  int32_t Execute(const clsString& statement, const clsString& unused, bool firstOnly);
  // Why the last Execute failed; kNone after one that succeeded. A member
  // that fails because one it called failed keeps that one's cause.
  SqlRefusal GetRefusal() const { return mRefusal; }

  // The data-source check: true when the table named by word wordIndex of
  // statement is linked to a registered data source, which was handed the
  // whole statement; result is then what the statement returns: 1 when
  // the source took it, -1 when it refused it. Sets the source of this
  // result to the table.
  bool PassToOdbc(const clsString& statement, int32_t wordIndex, int32_t& result);
  // Hands query to the data source that definition names: 1 when it took
  // the query, -1 when it refused it, 0 when no database of that name is
  // registered (nothing was handed over).
  int32_t HandToDataSource(const clsTableDef& definition, const clsString& query);

  // ---- Select over one table, order by (select.cpp) ----
  // Selects rows of one table into this result; in delete mode deletes
  // them instead (result 0). With firstOnly and no order list the scan
  // stops at the first match. The row count, or -1.
  int32_t Select(const clsString& statement, bool deleteMode, bool firstOnly);
  int32_t SelectTable(clsStrings& sections, bool deleteMode, bool firstOnly);
  // Sorts the rows by the comma list of "column [desc]"; false (rows
  // unsorted) for an unknown column, or when the meter is spent on the
  // way (the rows then in some order). The cursor goes to row 0. taken,
  // when it holds the keys of every row (as the scan that added them took
  // them), spares taking them again. Each item of the list is charged
  // (kCostListItem).
  bool OrderBy(const clsString& orderList, const clsSortKeys* taken = nullptr);
  // Sorts the rows by the order keys, stably; the keys come from taken
  // when it holds a key for every row, else from the rows. False when the
  // meter was spent on the way (the rows then in some order).
  bool SortRows(const clsSortKeys* taken);

  // ---- Joins (join.cpp) ----
  // The join path: the first table, then each join of joinText; the row
  // count, -1, or -3 for a joined table without "on".
  int32_t SelectJoins(const clsStrings& sections, const clsString& firstTable,
                      const clsString& joinText, bool deleteMode);
  // Merges the rows produced so far with the rows of table on the key
  // lists (comma lists of equal length); joinType 1 left, 2 right,
  // 3 inner. The row count, or -1.
  int32_t SelectJoin(int32_t joinType, const clsString& columns, const clsString& leftKeys,
                     const clsString& rightKeys, const clsString& table);

  // ---- The where clause (where.cpp) ----
  // Compiles where and runs it on every row of the source (of this result
  // with filterOwn): collects matches, deletes them in delete mode, or
  // with filterOwn removes the rows that do not match. False when the
  // clause or the table cannot be used; nothing is changed then.
  // sortKeys, when given, takes the keys of each row added, as it is
  // added, unless the clause computes formulas (which could change rows
  // already taken).
  bool ScanWhere(const clsString& where, bool deleteMode, bool stopAtFirst, bool filterOwn,
                 clsSortKeys* sortKeys = nullptr);

  // ---- Insert, update and delete (modify.cpp) ----
  int32_t Insert(const clsString& statement);
  int32_t InsertParsed(clsStrings& sections);
  int32_t InsertRow(const clsString& table, const clsString& columns, const clsString& values);
  int32_t Update(const clsString& statement);
  int32_t UpdateParsed(clsStrings& sections);
  int32_t Delete(const clsString& statement);

 private:
  // Records cause as the refusal of the statement; the failure value.
  clsRefused Refuse(SqlRefusal cause) {
    mRefusal = cause;
    return clsRefused{cause};
  }
  // The refusal of a statement on a linked table whose data source
  // answered handed (HandToDataSource): not registered, refused, or taken
  // although its rows cannot be read back (statement.cpp).
  static SqlRefusal DataSourceRefusal(int32_t handed);

  // Computes formula on the current user in an expression state of its
  // own (flag as ComputeCode takes it) into value; code receives its code.
  // kNone when it ran to its end, whether or not it failed; kMeterSpent
  // when the running meter (or the formula's own) met a limit, and
  // kNestedTooDeep when the nesting bound refused its state: either cause
  // fails the statement, whatever the formula was for.
  static SqlRefusal ComputeFormula(clsUser& user, const clsString& formula, bool flag,
                                   clsString& value, int& code);

  SqlRefusal mRefusal = SqlRefusal::kNone;
};

}  // namespace velmora

#endif  // VELMORA_ARCHIVE_SQL_SQL_H_
