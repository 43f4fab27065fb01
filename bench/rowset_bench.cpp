// Table speed and memory: a table of 100,000 rows (an integer key, a
// text, a double, a date, a currency) filled, walked, sought by key and
// written to and read back from row records; beside it, in the same run,
// SQLite's in-memory database doing the same inserts and a full scan.
//
// The timed runs report rows per second. After them, each store fills its
// table once more in a child process of its own, and the summary prints
// the bytes held per row: the child's peak resident memory over its
// baseline just before the fill, divided by the rows.
//
// SQLite is a yardstick of this program only; nothing else links it.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "bench/bench_util.h"
#include "velmora/archive/archive.h"
#include "velmora/archive/rowset.h"
#include "velmora/archive/table_def.h"

namespace {

using velmora::clsArchivio;
using velmora::clsRowSet;
using velmora::clsString;
using benchutil::kRows;

constexpr int32_t kSeeks = 200;

struct Closer {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, Closer>;

// A new table in archive: Id (autoincrement), Name, Price, Day, Amount.
clsRowSet* NewTable(clsArchivio& archive) {
  auto* table = new clsRowSet(&archive);
  archive.GetRowSets().Add(table);
  table->SetDefinition(velmora::clsTableDef("Bench", "Id,Name,Price,Day,Amount", "LTFDC", "Id", "",
                                            clsString(), 3, 0, 0, clsString(), ""));
  return table;
}

void BM_VelmoraFill(benchmark::State& state) {
  for (auto _ : state) {
    clsArchivio archive;
    clsRowSet* table = NewTable(archive);
    benchutil::FillRows(table);
    benchmark::DoNotOptimize(table->GetRowCount());
    state.PauseTiming();
    // Only the table made here goes; the archive's own tables stay.
    archive.GetRowSets().DeleteAt(archive.GetRowSets().GetCount() - 1);
    state.ResumeTiming();
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

void BM_VelmoraWalk(benchmark::State& state) {
  clsArchivio archive;
  clsRowSet* table = NewTable(archive);
  benchutil::FillRows(table);
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t r = table->MoveFirst(); !table->IsEOF(); r = table->MoveNext()) {
      velmora::clsRow* row = table->GetRow(r);
      sum += row->GetInt(0, 0) + row->GetString(1, 0).GetLength();
      sum += static_cast<int64_t>(row->GetDouble(2, 0));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

void BM_VelmoraSeek(benchmark::State& state) {
  clsArchivio archive;
  clsRowSet* table = NewTable(archive);
  benchutil::FillRows(table);
  uint32_t next = 12345;
  for (auto _ : state) {
    for (int32_t s = 0; s < kSeeks; ++s) {
      next = next * 1103515245u + 12345u;
      benchmark::DoNotOptimize(table->SeekInt(0, static_cast<int32_t>(next % kRows) + 1));
    }
  }
  state.counters["seeks/s"] = benchmark::Counter(static_cast<double>(kSeeks) * state.iterations(),
                                                 benchmark::Counter::kIsRate);
}

void BM_VelmoraRecords(benchmark::State& state) {
  clsArchivio archive;
  clsRowSet* table = NewTable(archive);
  benchutil::FillRows(table);
  int64_t bytes = 0;
  for (auto _ : state) {
    File f(std::tmpfile());
    for (int32_t r = 0; r < table->GetRowCount(); ++r) table->GetRow(r)->Write(0, f.get(), false);
    bytes = std::ftell(f.get());
    std::rewind(f.get());
    clsRowSet* back = NewTable(archive);
    for (int32_t r = 0; r < kRows; ++r) {
      velmora::clsRowData* row = back->NewRowData();
      if (row == nullptr || !row->Read(0, f.get(), false))
        state.SkipWithError("record read failed");
    }
    state.PauseTiming();
    archive.GetRowSets().DeleteAt(archive.GetRowSets().GetCount() - 1);
    state.ResumeTiming();
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * state.iterations(),
                                                benchmark::Counter::kIsRate);
  state.counters["record bytes/row"] = static_cast<double>(bytes) / kRows;
}

// ---- SQLite ----

sqlite3* OpenSqlite() {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, benchutil::kSqliteTable, nullptr, nullptr, nullptr);
  return db;
}

void BM_SqliteFill(benchmark::State& state) {
  for (auto _ : state) {
    sqlite3* db = OpenSqlite();
    benchutil::FillSqliteRows(db);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

void BM_SqliteScan(benchmark::State& state) {
  sqlite3* db = OpenSqlite();
  benchutil::FillSqliteRows(db);
  for (auto _ : state) {
    sqlite3_stmt* scan = nullptr;
    sqlite3_prepare_v2(db, "SELECT Id, Name, Price FROM Bench", -1, &scan, nullptr);
    int64_t sum = 0;
    while (sqlite3_step(scan) == SQLITE_ROW) {
      sum += sqlite3_column_int(scan, 0) + sqlite3_column_bytes(scan, 1);
      sum += static_cast<int64_t>(sqlite3_column_double(scan, 2));
    }
    sqlite3_finalize(scan);
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_close(db);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

// ---- Memory ----

int64_t PeakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs measure in a child process, so that each store starts from the
// same memory; measure returns the bytes per row (-1 when it failed).
template <typename Measure>
double InChild(Measure measure) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    close(fds[0]);
    const double perRow = measure();
    if (write(fds[1], &perRow, sizeof perRow) != sizeof perRow) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  double perRow = -1;
  if (read(fds[0], &perRow, sizeof perRow) != sizeof perRow) perRow = -1;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return perRow;
}

// The store (an archive with its users, an open SQLite database) exists
// before the baseline is taken, so only the rows are counted.
double VelmoraBytesPerRow() {
  auto* archive = new clsArchivio();
  clsRowSet* table = NewTable(*archive);
  const int64_t base = PeakKb();
  benchutil::FillRows(table);
  if (table->GetRowCount() != kRows) return -1;
  return static_cast<double>(PeakKb() - base) * 1024.0 / kRows;
}

double SqliteBytesPerRow() {
  sqlite3* db = OpenSqlite();
  const int64_t base = PeakKb();
  benchutil::FillSqliteRows(db);
  return static_cast<double>(PeakKb() - base) * 1024.0 / kRows;
}

}  // namespace

BENCHMARK(BM_VelmoraFill)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_VelmoraWalk)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_VelmoraSeek)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_VelmoraRecords)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SqliteFill)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SqliteScan)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv) {
  // Memory first, while this process is still small: a child inherits its
  // parent's peak.
  const double velmoraBytes = InChild(VelmoraBytesPerRow);
  const double sqliteBytes = InChild(SqliteBytesPerRow);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nBytes held per row (%d rows, peak resident memory over the baseline):\n", kRows);
  std::printf("  velmora table   %8.1f\n", velmoraBytes);
  std::printf("  sqlite :memory: %8.1f\n", sqliteBytes);
  return 0;
}
