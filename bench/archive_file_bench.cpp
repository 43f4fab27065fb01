// Archive file speed: the 100,000-row table of the rowset benchmark (an
// integer key, a text, a double, a date, a currency) saved whole with
// SaveAs, beside SQLite writing the same rows to a database file in one
// transaction, in the same run. Each reports MB/s of the file it leaves
// and the file's size in bytes.
//
// Neither side forces its file to disk: SaveAs does not sync, and SQLite
// runs with synchronous=OFF, so both measure writing through the page
// cache. The SQLite run includes preparing and inserting the rows, which
// is how it writes them; the archive's rows are already in memory.
//
// SQLite is a yardstick of this program only; nothing else links it.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/bench_util.h"
#include "velmora/archive/archive.h"
#include "velmora/archive/rowset.h"
#include "velmora/archive/table_def.h"

namespace {

using velmora::clsArchivio;
using velmora::clsRowSet;
using velmora::clsString;

std::string ScratchName(const char* name) {
  return "/tmp/velmora_bench_" + std::to_string(getpid()) + "_" + name;
}

int64_t FileSize(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

// The table in archive, filed under Tables (folder 1) so that its rows are
// saved: Id (autoincrement), Name, Price, Day, Amount.
void AddTable(clsArchivio& archive) {
  velmora::clsTableDef definition("Bench", "Id,Name,Price,Day,Amount", "LTFDC", "Id", "",
                                  clsString(), 1, 0, 0, clsString(), "");
  archive.CreateTable(definition);
  clsRowSet* table = archive.FindTable(clsString("Bench"));
  if (table != nullptr) benchutil::FillRows(table);
}

void Report(benchmark::State& state, int64_t bytes) {
  state.SetBytesProcessed(bytes * static_cast<int64_t>(state.iterations()));
  state.counters["MB/s"] = benchmark::Counter(
      static_cast<double>(bytes) * static_cast<double>(state.iterations()) / 1e6,
      benchmark::Counter::kIsRate);
  state.counters["file_bytes"] = static_cast<double>(bytes);
}

void BM_ArchiveSaveAs(benchmark::State& state) {
  clsArchivio archive;
  AddTable(archive);
  const std::string name = ScratchName("archive.dvx");
  std::remove(name.c_str());
  for (auto _ : state) {
    if (!archive.SaveAs(clsString(name.c_str()))) state.SkipWithError("SaveAs failed");
    state.PauseTiming();
    std::remove(name.c_str());  // no backup series for the next save
    state.ResumeTiming();
  }
  archive.SaveAs(clsString(name.c_str()));
  Report(state, FileSize(name));
  std::remove(name.c_str());
}

void BM_SqliteFileInsert(benchmark::State& state) {
  const std::string name = ScratchName("sqlite.db");
  std::remove(name.c_str());
  int64_t bytes = 0;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open(name.c_str(), &db);
    sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    sqlite3_exec(db, benchutil::kSqliteTable, nullptr, nullptr, nullptr);
    benchutil::FillSqliteRows(db);
    sqlite3_close(db);
    state.PauseTiming();
    bytes = FileSize(name);
    std::remove(name.c_str());
    state.ResumeTiming();
  }
  Report(state, bytes);
}

}  // namespace

BENCHMARK(BM_ArchiveSaveAs)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_SqliteFileInsert)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

BENCHMARK_MAIN();
