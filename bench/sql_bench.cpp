// Statement speed: a select with a two-condition where clause and an order
// by over a table of 100,000 rows (integer key, text, double), run over
// and over, beside the same statement on SQLite's in-memory database
// (no index) in the same run; and the same select without its order by,
// which measures the scan alone. Both read the integer of every row of
// the result. Beside them a lookup: the formula FGET('B','Name','Id='&k)
// for a different key k each time, against SQLite's prepared select of the
// first row with that key (the key has no index on either side). The
// summary prints rows scanned (or lookups) per second and the ratios.
//
// Then FSCRIPT lines that reopen a query in a loop, each pass opening the
// new results before the old ones close: two that run until the statement
// bound stops them (kMaxScriptSteps statements), and one that reopens
// a query for each of 20,000 rows of an open result over the table. A
// reopen opens its select twice, two statements of kCostStatement units,
// so a console line's work budget would stop each after about 20,000
// statements: they run under a meter of their own with a larger allowance,
// so that the bounds they were written for end them. The summary prints
// their statements per second and the units a statement charged.
//
// Last, a table of a million rows filled one row at a time, and a select
// of all its rows: rows per second as for a table of 100,000.
//
// SQLite is a yardstick of this program only; nothing else links it.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench/bench_util.h"
#include "dovrbase/meter.h"
#include "velmora/archive/archive.h"
#include "velmora/archive/table_def.h"
#include "velmora/formula/limits.h"

namespace {

constexpr int32_t kRows = 100000;

// Row i (1-based): key i, a name that spreads the order, a value in
// 0.5 .. 999.5.
std::string NameOf(int32_t i) { return "name" + std::to_string((i * 7919) % kRows); }
double ValueOf(int32_t i) { return (i * 37) % 1000 + 0.5; }

struct Statement {
  const char* name;
  const char* velmora;
  const char* sqlite;
};
const Statement kStatements[] = {
    {"select_where_order",
     "select Id,Name,Value from B where Id>=20000 and Value<250 order by Name",
     "SELECT Id,Name,Value FROM B WHERE Id>=20000 AND Value<250 ORDER BY Name"},
    {"select_where", "select Id,Name,Value from B where Id>=20000 and Value<250",
     "SELECT Id,Name,Value FROM B WHERE Id>=20000 AND Value<250"},
};

// The table B of kRows rows in archive.
void FillVelmora(velmora::clsArchivio& archive) {
  archive.CreateTable(velmora::clsTableDef("B", "Id,Name,Value", "LTF", "", "",
                                           dovrbase::clsString(), 2, -1, 0,
                                           dovrbase::clsString(), ""));
  velmora::clsRowSet* table = archive.FindTable(dovrbase::clsString("B"));
  for (int32_t i = 1; i <= kRows; ++i) {
    velmora::clsRowData* row = table->NewRowData();
    row->SetInt(0, i, 0);
    row->SetString(1, dovrbase::clsString(NameOf(i).c_str()), 0);
    row->SetDouble(2, ValueOf(i), 0);
  }
}

// The same table in SQLite, without index.
void FillSqlite(sqlite3* db) {
  sqlite3_exec(db, "CREATE TABLE B(Id INTEGER, Name TEXT, Value REAL)", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO B VALUES(?,?,?)", -1, &insert, nullptr);
  for (int32_t i = 1; i <= kRows; ++i) {
    const std::string name = NameOf(i);
    sqlite3_bind_int(insert, 1, i);
    sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 3, ValueOf(i));
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

struct Script {
  const char* name;
  const char* formula;
  const char* result;  // what FSCRIPT gives: the last code
  int64_t statements;  // the statements one run executes
};
const Script kScripts[] = {
    {"script_reopen_print",
     "FSCRIPT('print 1'&CR&'query q as ''select * from ZSYSFOLDERS'''&CR&'next q')", "1",
     velmora::kMaxScriptSteps},
    {"script_reopen_loop",
     "FSCRIPT('loop on q'&CR&'query q as \"select * from ZSYSFOLDERS\"'&CR&'next q'&CR&"
     "'next q ')",
     "1", velmora::kMaxScriptSteps},
    // The outer query, its loop, then a reopen and a next for each row.
    {"script_reopen_nested",
     "FSCRIPT('query big as ''select Id from B where Id<=20000'''&CR&'loop on big'&CR&"
     "'query q as ''select * from ZSYSFOLDERS'''&CR&'next big')",
     "0", 2 + 2 * 20000},
};

// The key of lookup n: spread over the whole table.
int32_t KeyOf(int64_t n) { return static_cast<int32_t>((n * 7919) % kRows) + 1; }

void BM_VelmoraLookup(benchmark::State& state) {
  velmora::clsArchivio archive;
  FillVelmora(archive);
  velmora::clsParser& parser = *archive.GetCurrentUser();
  const dovrbase::clsString formula("FGET('B','Name','Id='&k)");
  const dovrbase::clsString name("k");
  velmora::clsFormulaValue key;
  dovrbase::clsString result;
  int64_t n = 0;
  for (auto _ : state) {
    key.SetInt(KeyOf(n++));
    parser.SetVariable(name, key);
    if (parser.Compute(formula, result, false) != 0) {
      state.SkipWithError("the lookup failed");
      return;
    }
    benchmark::DoNotOptimize(result.GetBuffer());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SqliteLookup(benchmark::State& state) {
  sqlite3* db = benchutil::OpenMemoryDatabase(state);
  if (db == nullptr) return;
  FillSqlite(db);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT Name FROM B WHERE Id=? LIMIT 1", -1, &select, nullptr);
  int64_t n = 0;
  for (auto _ : state) {
    sqlite3_bind_int(select, 1, KeyOf(n++));
    if (sqlite3_step(select) != SQLITE_ROW) {
      state.SkipWithError("the lookup failed");
      break;
    }
    benchmark::DoNotOptimize(sqlite3_column_text(select, 0));
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
  state.SetItemsProcessed(state.iterations());
  sqlite3_close(db);
}

// Work the scripts' meter allows: far beyond the 1.3 billion units the
// longest of them charges.
constexpr int64_t kScriptWork = int64_t{1} << 40;

// Units a statement of each script charged, by script name, for the summary.
std::map<std::string, double> gUnitsPerStatement;

void BM_Script(benchmark::State& state, const Script* script) {
  velmora::clsArchivio archive;
  FillVelmora(archive);
  velmora::clsParser& parser = *archive.GetCurrentUser();
  const dovrbase::clsString formula(script->formula);
  dovrbase::clsString result;
  dovrbase::clsMeter::Limits limits = velmora::kMeterLimits;
  limits.work = kScriptWork;
  int64_t units = 0;
  for (auto _ : state) {
    dovrbase::clsMeter meter(limits);
    const dovrbase::clsMeterScope scope(&meter);
    if (parser.Compute(formula, result, false) != 0 ||
        std::string(result.GetBuffer() != nullptr ? result.GetBuffer() : "") != script->result) {
      state.SkipWithError("the script gave another result");
      return;
    }
    units += meter.GetWork();
  }
  const int64_t statements = state.iterations() * script->statements;
  state.SetItemsProcessed(statements);
  const double perStatement = static_cast<double>(units) / static_cast<double>(statements);
  state.counters["units/statement"] = perStatement;
  gUnitsPerStatement[script->name] = perStatement;
}

constexpr int32_t kManyRows = 1000000;

// A table M of kManyRows rows of one integer.
velmora::clsRowSet* FillMany(velmora::clsArchivio& archive) {
  archive.CreateTable(velmora::clsTableDef("M", "Id", "L", "", "", dovrbase::clsString(), 2, -1, 0,
                                           dovrbase::clsString(), ""));
  velmora::clsRowSet* table = archive.FindTable(dovrbase::clsString("M"));
  for (int32_t i = 0; i < kManyRows; ++i) table->NewRowData()->SetInt(0, i, 0);
  return table;
}

void BM_FillMany(benchmark::State& state) {
  for (auto _ : state) {
    auto archive = std::make_unique<velmora::clsArchivio>();
    benchmark::DoNotOptimize(FillMany(*archive)->GetRowCount());
    state.PauseTiming();  // the archive goes untimed
    archive.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kManyRows);
}

void BM_SelectMany(benchmark::State& state) {
  velmora::clsArchivio archive;
  FillMany(archive);
  const dovrbase::clsString select("select Id from M");
  for (auto _ : state) {
    const int32_t handle = archive.OpenRowSet(select, dovrbase::clsString(), false);
    if (archive.GetRecordCount(handle) != kManyRows) {
      state.SkipWithError("the select failed");
      return;
    }
    archive.CloseRowSet(handle);
  }
  state.SetItemsProcessed(state.iterations() * kManyRows);
}

void BM_Velmora(benchmark::State& state, const Statement* statement) {
  velmora::clsArchivio archive;
  FillVelmora(archive);
  const dovrbase::clsString select(statement->velmora);
  int64_t found = 0;
  for (auto _ : state) {
    const int32_t handle = archive.OpenRowSet(select, dovrbase::clsString(), false);
    if (handle < 0) {
      state.SkipWithError("the select failed");
      return;
    }
    velmora::clsRowSet* result = archive.GetRowSet(handle);
    int64_t sum = 0;
    for (int32_t r = 0; r < result->GetRowCount(); ++r) sum += result->GetRow(r)->GetInt(0, 0);
    benchmark::DoNotOptimize(sum);
    found = result->GetRowCount();
    archive.CloseRowSet(handle);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel(std::to_string(found) + " rows found");
}

void BM_Sqlite(benchmark::State& state, const Statement* statement) {
  sqlite3* db = benchutil::OpenMemoryDatabase(state);
  if (db == nullptr) return;
  FillSqlite(db);
  int64_t found = 0;
  for (auto _ : state) {
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db, statement->sqlite, -1, &select, nullptr) != SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(db));
      break;
    }
    int64_t sum = 0;
    found = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      sum += sqlite3_column_int(select, 0);
      ++found;
    }
    benchmark::DoNotOptimize(sum);
    sqlite3_finalize(select);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel(std::to_string(found) + " rows found");
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  for (const Statement& s : kStatements) {
    benchmark::RegisterBenchmark((std::string("velmora/") + s.name).c_str(), BM_Velmora, &s)
        ->MinTime(1.0);
    benchmark::RegisterBenchmark((std::string("sqlite/") + s.name).c_str(), BM_Sqlite, &s)
        ->MinTime(1.0);
  }
  benchmark::RegisterBenchmark("velmora/lookup", BM_VelmoraLookup)->MinTime(1.0);
  benchmark::RegisterBenchmark("sqlite/lookup", BM_SqliteLookup)->MinTime(1.0);
  for (const Script& s : kScripts) {
    auto* run = benchmark::RegisterBenchmark((std::string("velmora/") + s.name).c_str(), BM_Script,
                                             &s);
    run->Unit(benchmark::kMillisecond)->MinTime(1.0);
  }
  benchmark::RegisterBenchmark("velmora/fill_1m", BM_FillMany)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("velmora/select_all_1m", BM_SelectMany)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchutil::Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  std::printf("\nrows scanned per second\n");
  for (const Statement& s : kStatements) {
    const double v = collector.rates[std::string("velmora/") + s.name];
    const double q = collector.rates[std::string("sqlite/") + s.name];
    std::printf("%-20s velmora %10.0f  sqlite %10.0f", s.name, v, q);
    if (q > 0) std::printf("  ratio velmora/sqlite %.2f", v / q);
    std::printf("\n");
  }
  const double v = collector.rates["velmora/lookup"];
  const double q = collector.rates["sqlite/lookup"];
  std::printf("%-20s velmora %10.0f  sqlite %10.0f", "lookups per second", v, q);
  if (q > 0) std::printf("  ratio velmora/sqlite %.2f", v / q);
  std::printf("\n\nscript statements per second, units a statement, ns a unit\n");
  for (const Script& s : kScripts) {
    const double rate = collector.rates[std::string("velmora/") + s.name];
    const double units = gUnitsPerStatement[s.name];
    std::printf("%-22s %10.0f %8.0f %6.2f\n", s.name, rate, units,
                rate > 0 && units > 0 ? 1e9 / (rate * units) : 0.0);
  }
  std::printf("\nrows per second, a million rows\n");
  for (const char* name : {"fill_1m", "select_all_1m"}) {
    std::printf("%-22s %10.0f\n", name, collector.rates[std::string("velmora/") + name]);
  }
  return 0;
}
