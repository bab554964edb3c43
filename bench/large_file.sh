#!/usr/bin/env bash
# Peak memory and wall time of bringing one large file (random bytes, so it
# is stored whole) into a working copy, beside git doing the same:
#   - a whole pull (fetch + update) by refresh, against `git pull --ff-only`;
#   - the update alone (the objects already fetched), against
#     `git merge --ff-only`;
#   - the change check of the large file after its times changed (it is read
#     and hashed), by an update that brings another small commit, against
#     `git status` on the same state.
# Figures come from /usr/bin/time -v (maximum resident set size).
#
# Usage: bench/large_file.sh [SIZE_MIB=1024]   (builds into build/ first)
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-1024}
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target refresh >/dev/null
binary=$(pwd)/build/refresh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GIT_CONFIG_NOSYSTEM=1 HOME="$work" GIT_AUTHOR_NAME=B GIT_AUTHOR_EMAIL=b@e \
  GIT_COMMITTER_NAME=B GIT_COMMITTER_EMAIL=b@e TOLVEN_GIT_USERNAME=u TOLVEN_GIT_PASSWORD=p
git init -q --bare -b main "$work/origin.git"
git clone -q "$work/origin.git" "$work/author" 2>/dev/null
echo first > "$work/author/README"
git -C "$work/author" add README
git -C "$work/author" commit -qm first
git -C "$work/author" push -q origin main
base=$(git -C "$work/author" rev-parse HEAD)
git clone -q "$work/origin.git" "$work/copy"
cp "$binary" "$work/copy/refresh"
git clone -q "$work/origin.git" "$work/gitcopy"

head -c "$((size_mib << 20))" /dev/urandom > "$work/author/big.bin"
git -C "$work/author" add big.bin
git -C "$work/author" commit -qm big
git -C "$work/author" push -q origin main

# measure LABEL COMMAND...: prints peak memory and wall time of the command.
measure() {
  local label=$1
  shift
  /usr/bin/time -v "$@" >/dev/null 2>"$work/time.txt" || { cat "$work/time.txt"; exit 1; }
  local rss wall
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
  printf '%-44s %8d MiB peak  %s wall\n' "$label" "$((rss / 1024))" "$wall"
}

echo "one file of $size_mib MiB"
measure "refresh: pull (fetch + update)" "$work/copy/refresh"
measure "git pull --ff-only" git -C "$work/gitcopy" pull -q --ff-only origin main

git -C "$work/copy" reset -q --hard "$base"
git -C "$work/gitcopy" reset -q --hard "$base"
measure "refresh: update alone (objects fetched)" "$work/copy/refresh"
measure "git merge --ff-only" git -C "$work/gitcopy" merge -q --ff-only origin/main

echo again > "$work/author/README"
git -C "$work/author" commit -qam again
git -C "$work/author" push -q origin main
touch "$work/copy/big.bin" "$work/gitcopy/big.bin"
measure "refresh: change check reading it, small pull" "$work/copy/refresh"
measure "git status (reading it)" git -C "$work/gitcopy" status --porcelain
