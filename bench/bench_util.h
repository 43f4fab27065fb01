// What the benchmarks beside SQLite share: a reporter that keeps each
// run's rate for a summary, an in-memory SQLite database that skips the
// run when it cannot open, and the 100,000-row table (an integer key, a
// text, a double, a date, a currency) built the same way in an archive
// table and in SQLite. Benchmark code only: one thread, as Google
// Benchmark runs it.

#ifndef BENCH_BENCH_UTIL_H_
#define BENCH_BENCH_UTIL_H_

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "velmora/archive/row.h"
#include "velmora/archive/rowset.h"

namespace benchutil {

// Collects the items per second of every run for the summary.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const auto items = run.counters.find("items_per_second");
      if (items != run.counters.end()) rates[run.run_name.function_name] = items->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

// Prints title, then a line of milliseconds for each named run that
// reported a rate: the run "prefix/name" of every item of lines.
template <typename Line>
void PrintMilliseconds(const Collector& collector, const char* title, const std::string& prefix,
                       const Line* lines, size_t count, int width) {
  std::printf("\n%s\n", title);
  for (size_t i = 0; i < count; ++i) {
    const auto found = collector.rates.find(prefix + "/" + lines[i].name);
    if (found != collector.rates.end() && found->second > 0) {
      std::printf("%-*s %10.2f\n", width, lines[i].name, 1000.0 / found->second);
    }
  }
}

// An empty in-memory database, or null (the run skipped) when SQLite
// cannot open one.
inline sqlite3* OpenMemoryDatabase(benchmark::State& state) {
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
    state.SkipWithError("cannot open SQLite");
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// ---- The table Bench: Id, Name, Price, Day, Amount ----

constexpr int32_t kRows = 100000;

inline velmora::clsString NameOf(int32_t i) {
  velmora::clsString name("item ");
  const velmora::clsString number(i);
  name.Append(number.GetBuffer(), number.GetLength());
  return name;
}

// Adds the kRows rows to table, whose first field is its autoincrement key.
inline void FillRows(velmora::clsRowSet* table) {
  for (int32_t i = 0; i < kRows; ++i) {
    if (table->AddNew() < 0) return;
    velmora::clsRow* row = table->GetRow(velmora::clsRowSet::kCurrentRow);
    row->SetString(1, NameOf(i), 0);
    row->SetDouble(2, i * 0.25, 0);
    row->SetDateTime(3, velmora::clsDateTime(738000.0 + i % 3650), 0);
    row->SetCurrency(4, velmora::clsCurrency(int64_t{i} * 7, 2), 0);
  }
}

constexpr const char* kSqliteTable =
    "CREATE TABLE Bench(Id INTEGER PRIMARY KEY, Name TEXT, Price REAL, Day TEXT, Amount INTEGER)";

// Inserts the same rows into SQLite's table Bench in one transaction.
inline void FillSqliteRows(sqlite3* db) {
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO Bench VALUES(?,?,?,?,?)", -1, &insert, nullptr);
  for (int32_t i = 0; i < kRows; ++i) {
    const velmora::clsString name = NameOf(i);
    const velmora::clsString day = velmora::clsDateTime(738000.0 + i % 3650).ToString();
    sqlite3_bind_int(insert, 1, i + 1);
    sqlite3_bind_text(insert, 2, name.GetBuffer(), name.GetLength(), SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 3, i * 0.25);
    sqlite3_bind_text(insert, 4, day.GetBuffer(), day.GetLength(), SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 5, int64_t{i} * 7);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

}  // namespace benchutil

#endif  // BENCH_BENCH_UTIL_H_
