// Search speed: nodes (the search's own node counter) per second of wall
// time, single thread, each position searched to a fixed maximum depth.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "chess/engine.h"

namespace {

// Each iteration sets the position again before IterativeDeepening runs to maxDepth, so every run
// starts from the same board; NodeCount is read after each run and added to nodes.
void Search(benchmark::State& state, const char* fen, int32_t depth) {
  auto engine = std::make_unique<clChess::clsEngine>();
  uint64_t nodes = 0;
  for (auto _ : state) {
    engine->SetFEN(fen);
    engine->maxDepth = depth;
    // DoNotOptimize keeps the search's result in use so the call cannot be dropped.
    benchmark::DoNotOptimize(engine->IterativeDeepening());
    nodes += engine->NodeCount();
  }
  // The nodes counter shows only the last run's count, while nodes/s divides the sum over both
  // runs by their total time.
  state.counters["nodes"] = static_cast<double>(engine->NodeCount());
  state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}

void BM_SearchStart6(benchmark::State& state) {
  Search(state, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 6);
}
void BM_SearchKiwipete6(benchmark::State& state) {
  Search(state, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 6);
}
void BM_SearchEndgame8(benchmark::State& state) {
  Search(state, "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 8);
}
void BM_SearchMiddlegame6(benchmark::State& state) {
  Search(state, "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 6);
}

// Two fixed iterations per position; the endgame is searched to depth 8, the other positions to
// depth 6.
BENCHMARK(BM_SearchStart6)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SearchKiwipete6)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SearchEndgame8)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SearchMiddlegame6)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
