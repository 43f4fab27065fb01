// Perft speed: legal move sequences counted per second, single thread.
//   start position, depth 6 (119060324 sequences)
//   "kiwipete" position, depth 5 (193690690 sequences)

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "chess/engine.h"

namespace {

// The position is set once; each timed iteration calls ResetSearch and then PerftCount with one
// less than the nominal depth, and only the last count is checked against expected.
void Perft(benchmark::State& state, const char* fen, int32_t depth, int64_t expected) {
  auto engine = std::make_unique<clChess::clsEngine>();
  engine->SetFEN(fen);
  int64_t count = 0;
  for (auto _ : state) {
    engine->ResetSearch();
    count = engine->PerftCount(depth - 1);
    benchmark::DoNotOptimize(count);
  }
  if (count != expected) state.SkipWithError("wrong perft count");
  // The rate counter divides count times the iterations by the elapsed time: three runs of
  // 119060324 give 357180972 leaves over their total time.
  state.counters["leaves/s"] = benchmark::Counter(static_cast<double>(count) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
}

void BM_PerftStart6(benchmark::State& state) {
  Perft(state, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 6, 119060324);
}
void BM_PerftKiwipete5(benchmark::State& state) {
  Perft(state, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 5, 193690690);
}

// Three iterations each, fixed, rather than chosen by the library's timing.
BENCHMARK(BM_PerftStart6)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PerftKiwipete5)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
