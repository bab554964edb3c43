#!/usr/bin/env bash
# Benchmarks the reference store and the history walks on a generated
# repository: a first-parent chain of COMMITS commits (with a merged side
# commit every 50), TAGS annotated tags along it, half of the references
# packed and half loose. Prints the figures of bench/refs_bench.
#
# Usage: bench/refs.sh [COMMITS=100000] [TAGS=2000]   (builds into build/ first)
set -euo pipefail
cd "$(dirname "$0")/.."
commits=${1:-100000}
tags=${2:-2000}
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target refs_bench >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GIT_CONFIG_NOSYSTEM=1 HOME="$work"
git init -q -b main "$work/repo"
/usr/bin/python3 - "$commits" "$tags" > "$work/stream" <<'PY'
import sys
commits, tags = int(sys.argv[1]), int(sys.argv[2])
out = sys.stdout
every = max(1, commits // max(1, tags))
side = commits + 1
for i in range(1, commits + 1):
    out.write(f"commit refs/heads/main\nmark :{i}\ncommitter T <t@example.com> {1700000000 + i} +0000\n")
    out.write(f"data 12\ncommit {i % 10000:05d}\n")
    if i > 1:
        out.write(f"from :{i - 1}\n")
    if i % 50 == 0 and i > 1:
        out.write(f"merge :{side - 1}\n")
    out.write("\n")
    if i % 50 == 49:
        out.write(f"commit refs/heads/side\nmark :{side}\ncommitter T <t@example.com> {1700000000 + i} +0000\n")
        out.write(f"data 5\nside\nfrom :{i}\n\n")
        side += 1
    if i % every == 0:
        out.write(f"tag t{i}\nfrom :{i}\ntagger T <t@example.com> 1700000000 +0000\ndata 4\ntag\n\n")
PY
git -C "$work/repo" fast-import --quiet < "$work/stream"
git -C "$work/repo" pack-refs --all
# Half of the tags loose again, as after a fetch.
git -C "$work/repo" for-each-ref --format='%(refname) %(objectname)' refs/tags |
  /usr/bin/python3 -c '
import os, sys
for n, line in enumerate(sys.stdin):
    name, oid = line.split()
    if n % 2:
        path = os.path.join(sys.argv[1], name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, "w").write(oid + "\n")
' "$work/repo/.git"
git -C "$work/repo" repack -q -a -d
root=$(git -C "$work/repo" rev-list --max-parents=0 main | tail -1)
tip=$(git -C "$work/repo" rev-parse main)
echo "commits: $(git -C "$work/repo" rev-list --count main)"
${REFS_BENCH_WRAPPER:-} build/bench/refs_bench "$work/repo/.git" "$root" "$tip"
