// The meter's calibration: one line for each kind of work the meter
// charges, each spending nearly all its units on that kind, computed over
// and over on an archive set up beforehand (tables of long texts, a table
// of 100,000 rows, a list of 100,000 names, a file of 8 MB). A run counts
// the units its line charged (dovrbase::TopWorkCharged: the units of the
// top-level computations that ended on the thread) as its items, so the
// summary prints the CPU nanoseconds a unit of each kind costs. The costs
// (velmora/formula/limits.h, velmora/archive/limits.h) aim at a unit of at
// most about a nanosecond whatever the kind: a kind above that is charged
// too little for its work, and a line of it runs longer than the work
// budget means.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_util.h"
#include "dovrbase/meter.h"
#include "velmora/archive/archive.h"
#include "velmora/archive/table_def.h"

namespace {

// Rows of the tables of long texts W (compared, searched) and J (joined
// with itself), and the bytes of each long text.
constexpr int32_t kLongRows = 200;
constexpr int32_t kLongText = 100000;
constexpr int32_t kJoinRows = 200;
// Rows of the table B, and items of the list L.
constexpr int32_t kRows = 100000;
// Bytes of the file FTEXT reads.
constexpr int32_t kFileBytes = 8 << 20;

struct Kind {
  const char* name;
  const char* work;     // what the line spends its units on
  const char* formula;  // "@" stands for the file's path
};

// Each line's other charges are a few per cent of its units: the texts a
// line makes to set its work up (a fill, a copied list) are short beside
// the work they feed.
const Kind kKinds[] = {
    {"pushes", "macro calls: an expression state pushed each (ends at the budget)",
     "FMACRO('r2')"},
    {"applications", "a million additions in one FEXECUTE line",
     "FLEN(FEXECUTE(FFILL('',2000000,'1+')&'1'))"},
    {"buffers", "a million items cut from a list and mixed with one",
     "FLEN(FMIX(FFILL('',1000000,','),',','1',',','-','|'))"},
    {"bytes_copied", "a fill of 16 MB", "FLEN(FFILL('',16000000,'x'))"},
    {"bytes_compared", "two equal cells of 100 KB compared on each of 200 rows",
     "FGET('select Code from W where A=B')"},
    {"contains", "a cell of 100 KB searched for a missing letter on each of 200 rows",
     "FGET('select Code from W where A#''b'' or Code=1')"},
    {"sort_comparisons", "FSORT of 100,000 distinct names", "FLEN(FSORT(FV('L'),','))"},
    {"norep", "FNOREP of 100,000 distinct names", "FLEN(FNOREP(FV('L'),','))"},
    {"sort_rows", "a select of 100,000 rows ordered by their distinct names",
     "FGET('select Id from B order by Name')"},
    {"rows_visited", "a where clause one row of 100,000 meets",
     "FGET('select Id from B where Id=1')"},
    {"rows_produced", "a select of all 100,000 rows", "FGET('select Id from B')"},
    {"cells_copied", "a join of 200 rows with themselves: 40,000 rows of 10 cells",
     "FGET('select * from J join J on J.K=J.K')"},
    {"statements", "a script that reopens a query until the budget or the step bound",
     "FSCRIPT('loop on q'&CR&'query q as \"select * from ZSYSFOLDERS\"'&CR&'next q'&CR&"
     "'next q ')"},
    {"file_bytes", "FTEXT of a file of 8 MB", "FLEN(FTEXT('@'))"},
    {"file_pagemap", "FTEXT of /proc/self/pagemap, whose stated size is 0",
     "FLEN(FTEXT('/proc/self/pagemap'))"},
    {"file_page_walk", "FTEXT of /proc/self/smaps_rollup, made by a walk over every resident page",
     "FLEN(FTEXT('/proc/self/smaps_rollup'))"},
    {"list_trips", "FSUBST of every letter of 16 MB by nothing",
     "FLEN(FSUBST(FFILL('',16000000,'a'),'a',''))"},
};

std::string gFilePath;

// The file of kFileBytes letters the file_bytes line reads; removed at exit.
bool MakeFile() {
  char path[] = "/tmp/meter_bench_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  const std::string chunk(1 << 16, 'f');
  bool ok = true;
  for (size_t written = 0; ok && written < size_t{kFileBytes}; written += chunk.size()) {
    ok = write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
  }
  close(fd);
  gFilePath = path;
  std::atexit([] { unlink(gFilePath.c_str()); });
  return ok;
}

// The archive every line runs on: the macro r2 (which calls itself twice),
// the tables W, J and B and the variable L.
void FillArchive(velmora::clsArchivio& archive) {
  velmora::clsParser& parser = *archive.GetCurrentUser();
  parser.SetMacro(dovrbase::clsString("r2"), dovrbase::clsString("FMACRO(\"r2\")&FMACRO(\"r2\")"));

  const std::string longText(kLongText, 'a');
  archive.CreateTable(velmora::clsTableDef("W", "Code,A,B", "LTT", "", "", dovrbase::clsString(), 2,
                                           -1, 0, dovrbase::clsString(), ""));
  velmora::clsRowSet* w = archive.FindTable(dovrbase::clsString("W"));
  for (int32_t i = 1; i <= kLongRows; ++i) {
    velmora::clsRowData* row = w->NewRowData();
    row->SetInt(0, i, 0);
    row->SetString(1, dovrbase::clsString(longText.c_str()), 0);
    row->SetString(2, dovrbase::clsString(longText.c_str()), 0);
  }

  archive.CreateTable(velmora::clsTableDef("J", "Code,K,A,B,C", "LLTTT", "", "",
                                           dovrbase::clsString(), 2, -1, 0, dovrbase::clsString(),
                                           ""));
  velmora::clsRowSet* j = archive.FindTable(dovrbase::clsString("J"));
  for (int32_t i = 1; i <= kJoinRows; ++i) {
    velmora::clsRowData* row = j->NewRowData();
    row->SetInt(0, i, 0);
    row->SetInt(1, 1, 0);
    for (int32_t c = 2; c < 5; ++c) row->SetString(c, dovrbase::clsString("text"), 0);
  }

  archive.CreateTable(velmora::clsTableDef("B", "Id,Name", "LT", "", "", dovrbase::clsString(), 2,
                                           -1, 0, dovrbase::clsString(), ""));
  velmora::clsRowSet* b = archive.FindTable(dovrbase::clsString("B"));
  std::string list;
  for (int32_t i = 1; i <= kRows; ++i) {
    const std::string name = "name" + std::to_string((int64_t{i} * 7919) % kRows);
    velmora::clsRowData* row = b->NewRowData();
    row->SetInt(0, i, 0);
    row->SetString(1, dovrbase::clsString(name.c_str()), 0);
    if (i > 1) list += ',';
    list += name;
  }
  velmora::clsFormulaValue value;
  value.SetText(list.c_str());
  parser.SetVariable(dovrbase::clsString("L"), value);
}

std::string FormulaOf(const Kind& kind) {
  std::string formula = kind.formula;
  const size_t at = formula.find('@');
  if (at != std::string::npos) formula.replace(at, 1, gFilePath);
  return formula;
}

void BM_Kind(benchmark::State& state, const Kind* kind) {
  velmora::clsArchivio archive;
  FillArchive(archive);
  velmora::clsParser& parser = *archive.GetCurrentUser();
  const dovrbase::clsString formula(FormulaOf(*kind).c_str());
  dovrbase::clsString result;
  int64_t units = 0;
  int code = 0;
  for (auto _ : state) {
    const int64_t before = dovrbase::TopWorkCharged();
    code = parser.Compute(formula, result, false);
    units += dovrbase::TopWorkCharged() - before;
    benchmark::DoNotOptimize(result.GetBuffer());
  }
  if (units == 0) {
    state.SkipWithError("the line charged nothing");
    return;
  }
  // The items are the units, so the rate is units per CPU second.
  state.SetItemsProcessed(units);
  state.counters["units"] = benchmark::Counter(static_cast<double>(units),
                                               benchmark::Counter::kAvgIterations);
  state.SetLabel(code == 0 ? "ok" : "error " + std::to_string(code));
}

}  // namespace

int main(int argc, char** argv) {
  if (!MakeFile()) {
    std::fprintf(stderr, "cannot write the file of %d bytes\n", kFileBytes);
    return 1;
  }
  for (const Kind& kind : kKinds) {
    benchmark::RegisterBenchmark((std::string("meter/") + kind.name).c_str(), BM_Kind, &kind)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchutil::Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  std::printf("\nnanoseconds a unit (aim: at most about 1; <- above it)\n");
  for (const Kind& kind : kKinds) {
    const auto found = collector.rates.find(std::string("meter/") + kind.name);
    if (found == collector.rates.end() || found->second <= 0) continue;
    const double ns = 1e9 / found->second;
    std::printf("%-18s %8.2f %s  %s\n", kind.name, ns, ns > 1.0 ? "<-" : "  ", kind.work);
  }
  return 0;
}
