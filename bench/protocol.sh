#!/usr/bin/env bash
# Throughput of the protocol layer against git's own upload-pack on the same
# repository: git writing the advertisement of 100000 references, refresh's
# parser reading it; then the answer reader on 256 MiB of side-band data.
# Needs a built tree (build/libgitclient.a and build/libplatform.a).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

c++ -std=c++20 -O2 -DNDEBUG -I"$root" bench/protocol_bench.cpp build/libgitclient.a \
  build/libplatform.a -lcrypto -lz -lpthread -o "$work/protocol_bench"

git init -q -b main "$work/repo"
git -C "$work/repo" -c user.name=b -c user.email=b@b commit -q --allow-empty -m one
head=$(git -C "$work/repo" rev-parse HEAD)
{
  echo "# pack-refs with: peeled fully-peeled sorted "
  seq 1 100000 | sed "s|^|$head refs/heads/branch-|" | LC_ALL=C sort -k2
} >"$work/repo/.git/packed-refs"

start=$(date +%s%N)
git upload-pack --stateless-rpc --advertise-refs "$work/repo" >"$work/advertisement"
git_ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "git upload-pack wrote the advertisement in ${git_ms} ms"
"$work/protocol_bench" "$work/advertisement" "$git_ms"
