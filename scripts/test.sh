#!/bin/sh
# Builds and runs every test in each build tree; exits non-zero on any failure.
# Each tree runs its fast suite first (the tests labelled neither "slow" nor
# "sweep"), then the rest:
#   release  optimised 64-bit (also builds the benchmarks)
#   m32      optimised 32-bit x86 with SSE2 doubles
#   asan     64-bit with AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan     64-bit with ThreadSanitizer, the tests labelled "concurrency"
#   fuzz     clang with libFuzzer: the fuzz targets are built and run briefly
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" test
jobs="$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1

# tree <name> <fast suite> <the rest> <cmake arguments...>: builds a tree
# and runs its fast suite, then the rest of its tests (an empty filter:
# none), so that a fault the fast suite pins shows within half a minute.
tree() {
  name=$1; fast=$2; rest=$3; shift 3
  echo "=== $name"
  cmake -S "$root" -B "$root/build/$name" "$@" >/dev/null
  # Warnings are errors (CMAKE_COMPILE_WARNING_AS_ERROR): a failed build shows its log's end.
  cmake --build "$root/build/$name" -j "$jobs" >"$root/build/$name.log" 2>&1 || { tail -40 "$root/build/$name.log"; return 1; }
  cd "$root/build/$name"
  ctest --output-on-failure -j "$jobs" $fast
  if [ -n "$rest" ]; then ctest --output-on-failure -j "$jobs" $rest; fi
  cd "$root"
}

san="-O1 -g -fno-omit-frame-pointer"
fast="-LE slow|sweep"
tree release "$fast" "-L slow|sweep" -DCMAKE_BUILD_TYPE=Release -DKORVAN_BENCH=ON
tree m32 "$fast" "-L slow|sweep" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/m32.cmake"
# Without NDEBUG: the sanitizer tree also checks the asserted invariants.
# The slow games and learning runs are left to the optimised trees.
tree asan "$fast" "-L sweep" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-g \
  "-DCMAKE_CXX_FLAGS=$san -fsanitize=address,undefined -fno-sanitize-recover=all"
tree tsan "-L concurrency" "" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS=$san -fsanitize=thread"
echo "=== fuzz"
fuzzflags="$san -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all"
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/fuzz" -DKORVAN_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS=$fuzzflags" \
  "-DCMAKE_C_FLAGS=$fuzzflags" >/dev/null
# The targets are built together, then run side by side, a process each.
targets="fen_fuzz compute_fuzz cell_fuzz archive_decoder_fuzz tree_fuzz row_fuzz sql_fuzz script_fuzz"
cmake --build "$root/build/fuzz" -j "$jobs" --target $targets >"$root/build/fuzz.log" 2>&1 || { tail -40 "$root/build/fuzz.log"; exit 1; }
# fuzz <target> <seconds> <max_len> [libFuzzer options]: runs one libFuzzer
# target. A target with a seed folder (tests/velmora/seeds/<target>)
# starts from its inputs; libFuzzer writes what it finds to the first corpus
# folder it is given, a fresh one under build/fuzz, so the seeds are only read.
fuzz() {
  bin=$(find "$root/build/fuzz/tests" -type f -name "$1" | head -n 1)
  name=$1; seconds=$2; max_len=$3; shift 3
  corpus=""
  seeds="$root/tests/velmora/seeds/$name"
  if [ -d "$seeds" ]; then
    corpus="$root/build/fuzz/corpus/$name"
    rm -rf "$corpus" && mkdir -p "$corpus"
  fi
  # Without a seed folder no corpus folder is named. The timeout is wall
  # time: a line that spends the whole work budget takes about 5 s in this
  # sanitized tree and three times that on a loaded machine; loops the
  # meter does not see are caught by CPU time per unit (fuzz_clock.h).
  if ! "$bin" -max_total_time="$seconds" -max_len="$max_len" -timeout=60 "$@" \
      ${corpus:+"$corpus" "$seeds"} >"$root/build/fuzz/$name.log" 2>&1; then
    echo "=== fuzz $name failed"; tail -40 "$root/build/fuzz/$name.log"; return 1
  fi
}
pids=""
fuzz fen_fuzz 30 200 & pids="$pids $!"
# The data library's words (functions, statements, system tables) steer
# the formula, script and statement targets, which also check each input's
# CPU time against the units its meter charged (tests/velmora/fuzz_clock.h).
# Their seconds include the first pass over their seeds (10 to 20 s).
dict="-dict=$root/tests/velmora/velmora.dict"
fuzz compute_fuzz 30 400 "$dict" & pids="$pids $!"
fuzz cell_fuzz 20 4096 & pids="$pids $!"
fuzz archive_decoder_fuzz 20 4096 & pids="$pids $!"
fuzz tree_fuzz 20 400 "$dict" & pids="$pids $!"
fuzz row_fuzz 20 4096 & pids="$pids $!"
fuzz sql_fuzz 30 1000 "$dict" & pids="$pids $!"
fuzz script_fuzz 40 1000 "$dict" & pids="$pids $!"
failed=0
for pid in $pids; do wait "$pid" || failed=1; done
[ "$failed" -eq 0 ] || exit 1
echo "=== all trees passed"
