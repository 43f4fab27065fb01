// Sorts on their worst inputs beside shuffled ones:
//   fsort  FSORT of a list of seven-digit numbers held in a variable, in
//          the order McIlroy's adversary builds against the list sort's
//          pivot rule (tests/killer_input.h), and the same numbers
//          shuffled;
//   vsort  clsVCollection::Sort of values already in order, adversarial
//          and shuffled.
// A quadratic sort shows as seconds per run on the adversarial rows where
// the shuffled rows take milliseconds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "dovrbase/collection.h"
#include "dovrbase/vcollection.h"
#include "tests/killer_input.h"
#include "velmora/archive/archive.h"

namespace {

enum Order { kAdversarial, kShuffled, kSorted };


std::vector<int32_t> Values(Order order, int32_t n, bool list) {
  if (order == kAdversarial) return list ? CollectionKillerOrder(n) : VCollectionKillerOrder(n);
  std::vector<int32_t> values(n);
  std::iota(values.begin(), values.end(), 0);
  if (order == kShuffled) std::shuffle(values.begin(), values.end(), std::mt19937(20240611));
  return values;
}

void BM_FormulaSort(benchmark::State& state, Order order) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  std::string list;
  for (int32_t v : Values(order, n, true)) {
    if (!list.empty()) list += ',';
    list += std::to_string(1000000 + v);
  }
  velmora::clsArchivio archive;
  velmora::clsParser& parser = *archive.GetCurrentUser();
  velmora::clsFormulaValue value;
  value.SetString(dovrbase::clsString(list.c_str()));
  parser.SetVariable(dovrbase::clsString("list"), value);
  const dovrbase::clsString formula("FLEN(FSORT(list,','))");
  const std::string expected = std::to_string(list.size());
  dovrbase::clsString result;
  for (auto _ : state) {
    const int code = parser.Compute(formula, result, false);
    if (code != 0 || expected != (result.GetBuffer() == nullptr ? "" : result.GetBuffer())) {
      state.SkipWithError(("error " + std::to_string(code)).c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

int CompareValues(const uint64_t* a, const uint64_t* b) { return (*a > *b) - (*a < *b); }

void BM_VCollectionSort(benchmark::State& state, Order order) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  dovrbase::clsVCollection source;
  for (int32_t v : Values(order, n, false)) source.Append(static_cast<uint64_t>(v) + 1);
  dovrbase::clsVCollection c;
  for (auto _ : state) {
    state.PauseTiming();
    c.Assign(source);
    state.ResumeTiming();
    c.Sort(&CompareValues);
    benchmark::DoNotOptimize(c.ItemPtr(0));
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void Register(const char* name, void (*run)(benchmark::State&, Order), Order order) {
  benchmark::RegisterBenchmark(name, run, order)
      ->Arg(50000)
      ->Arg(100000)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.5);
}

}  // namespace

int main(int argc, char** argv) {
  Register("fsort/adversarial", BM_FormulaSort, kAdversarial);
  Register("fsort/shuffled", BM_FormulaSort, kShuffled);
  Register("vsort/sorted", BM_VCollectionSort, kSorted);
  Register("vsort/adversarial", BM_VCollectionSort, kAdversarial);
  Register("vsort/shuffled", BM_VCollectionSort, kShuffled);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
