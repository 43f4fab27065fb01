#!/bin/sh
# Installs the Debian packages a build needs, only those that are missing.
#   scripts/deps.sh run    packages for the optimised 64-bit program
#   scripts/deps.sh test   packages for every test tree
set -eu
pkgs="cmake make g++ zlib1g-dev"
if [ "${1:-run}" = test ]; then
  pkgs="$pkgs googletest libgtest-dev libbenchmark-dev g++-multilib lib32z1-dev clang fairymax libsqlite3-dev libmuparser-dev"
fi
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq $missing >/dev/null
fi
