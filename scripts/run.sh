#!/bin/sh
# Builds the optimised 64-bit program and starts it; arguments are passed on.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" run
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DKORVAN_TESTS=OFF >/dev/null
cmake --build "$root/build/release" -j "$(nproc)" >/dev/null
if [ -x "$root/build/release/chess/korvan" ]; then
  exec "$root/build/release/chess/korvan" "$@"
fi
echo "libraries built in build/release; the korvan program is not part of the build yet"
