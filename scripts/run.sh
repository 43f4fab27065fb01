#!/bin/sh
# Builds the optimised 64-bit program and starts it; arguments are passed on.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" run
cmake -S "$root" -B "$root/build/program" -DCMAKE_BUILD_TYPE=Release -DKORVAN_TESTS=OFF >/dev/null
cmake --build "$root/build/program" -j "$(nproc)" >/dev/null
exec "$root/build/program/chess/korvan" "$@"
