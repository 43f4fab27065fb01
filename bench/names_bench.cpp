// Names by the ten thousand: console lines that add variables in falling
// name order (each new name first in the order), options, macros and the
// queries of one script, each computed whole by one parser. Every line
// ends within the work budget; the summary prints milliseconds per line.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "bench/bench_util.h"
#include "velmora/archive/archive.h"

namespace {

// A line and the result it must give.
struct NamesLine {
  const char* name;
  const char* formula;
  const char* result;
};
const NamesLine kLines[] = {
    {"variables_falling_100k",
     "FSET('c',9000000)&FLEN(FEXECUTE(FSUBST(FFILL('',100000,','),',',"
     "'FSET(\"v\"&FSET(\"c\",c-1),1)'&LF)))",
     "9000000199999"},
    {"variables_rising_100k",
     "FSET('c',1000000)&FLEN(FEXECUTE(FSUBST(FFILL('',100000,','),',',"
     "'FSET(\"v\"&FSET(\"c\",c+1),1)'&LF)))",
     "1000000199999"},
    {"setvars_falling_200k",
     "FSET('c',9000000)&FSETVARS(FEXECUTE(FSUBST(FFILL('',200000,','),',',"
     "'\"v\"&FSET(\"c\",c-1)&\"=1\"'&LF)),LF,1)",
     "9000000200000"},
    {"options_20k",
     "FSET('c',9000000)&FLEN(FEXECUTE(FSUBST(FFILL('',20000,','),',',"
     "'FSETOPT(\"o\"&FSET(\"c\",c-1),1)'&LF)))&FGETOPT('o8980001')",
     "9000000399991"},
    {"macros_80k",
     "FSET('c',9000000)&FLEN(FEXECUTE(FSUBST(FFILL('',80000,','),',',"
     "'FMACROADD(\"m\"&FSET(\"c\",c-1),\"1+1\")'&LF)))&FMACRO('m8920001')",
     "90000007199992"},
    {"script_queries_40k",
     "FSET('s','select * from ZSYSFOLDERS')&FSET('c',100000)&FSCRIPT(FEXECUTE(FSUBST("
     "FFILL('',40000,','),',','\"query q\"&FSET(\"c\",c+1)&\" as s\"'&LF)))",
     "select * from ZSYSFOLDERS1000000"},
};

// Each iteration computes the line in a new archive, so that every run
// adds its names to empty lists.
void BM_NamesLine(benchmark::State& state, const NamesLine* line) {
  const dovrbase::clsString text(line->formula);
  for (auto _ : state) {
    state.PauseTiming();
    auto* archive = new velmora::clsArchivio();
    state.ResumeTiming();
    dovrbase::clsString result;
    const int code = archive->GetCurrentUser()->Compute(text, result, false);
    const char* got = result.GetBuffer() == nullptr ? "" : result.GetBuffer();
    const bool right = code == 0 && std::string(got) == line->result;
    const std::string error = "gave error " + std::to_string(code) + ", " + got;
    state.PauseTiming();
    delete archive;
    state.ResumeTiming();
    if (!right) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  for (const NamesLine& line : kLines) {
    benchmark::RegisterBenchmark((std::string("names/") + line.name).c_str(), BM_NamesLine, &line)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchutil::Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  benchutil::PrintMilliseconds(collector, "milliseconds per line", "names", kLines,
                               std::size(kLines), 24);
  return 0;
}
