#!/usr/bin/env bash
# Benchmarks the change check and the update on a generated working copy of
# FILES files (in directories of 250), each beside git doing the same work on
# the same state in the same run:
#   - the change check of a clean tree, against
#     `git status --porcelain --untracked-files=no`;
#   - an update to a commit that changes CHANGED of those files, against
#     `git merge --ff-only` to the same commit (its objects already fetched).
# Each figure is the median wall time of RUNS whole-process runs.
#
# Usage: bench/worktree.sh [FILES=100000] [CHANGED=1000] [RUNS=5]   (builds into build/ first)
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-100000}
changed=${2:-1000}
runs=${3:-5}
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target worktree_bench >/dev/null
driver=$(pwd)/build/bench/worktree_bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GIT_CONFIG_NOSYSTEM=1 HOME="$work" GIT_AUTHOR_NAME=B GIT_AUTHOR_EMAIL=b@e \
  GIT_COMMITTER_NAME=B GIT_COMMITTER_EMAIL=b@e
repo="$work/repo"
git init -q -b main "$repo"
git -C "$repo" config gc.auto 0
/usr/bin/python3 - "$repo" "$files" <<'PY'
import os, sys
root, files = sys.argv[1], int(sys.argv[2])
for i in range(files):
    d = os.path.join(root, f"d{i // 250 // 40:03d}", f"s{i // 250 % 40:02d}")
    if i % 250 == 0:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, f"file{i:06d}.txt"), "w") as f:
        f.write(f"line one of file {i}\n" * (1 + i % 20))
PY
git -C "$repo" add -A
git -C "$repo" commit -qm base
base=$(git -C "$repo" rev-parse HEAD)
# The target commit: CHANGED files spread over the tree get new content.
git -C "$repo" ls-files | awk -v n="$files" -v c="$changed" 'NR % int(n / c) == 0' | head -n "$changed" \
  > "$work/changed"
while read -r path; do printf 'changed %s\n' "$path" > "$repo/$path"; done < "$work/changed"
git -C "$repo" add -A
git -C "$repo" commit -qm next
target=$(git -C "$repo" rev-parse HEAD)
git -C "$repo" branch -q upstream "$target"
git -C "$repo" reset -q --hard "$base"
git -C "$repo" -c gc.auto=0 repack -adq

/usr/bin/python3 - "$repo" "$driver" "$base" "$target" "$runs" "$files" "$changed" <<'PY'
import statistics, subprocess, sys, time
repo, driver, base, target, runs, files, changed = sys.argv[1:8]
runs = int(runs)
git_dir = repo + "/.git"

def run(args):
    start = time.perf_counter()
    subprocess.run(args, cwd=repo, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start

def reset():
    subprocess.run(["git", "reset", "-q", "--hard", base], cwd=repo, check=True)
    subprocess.run(["git", "status", "-uno", "--porcelain"], cwd=repo, check=True,
                   stdout=subprocess.DEVNULL)
    time.sleep(0.05)

def median(samples):
    return statistics.median(samples) * 1000

reset()
ours_check, git_check = [], []
for _ in range(runs):
    git_check.append(run(["git", "status", "--porcelain", "--untracked-files=no"]))
    ours_check.append(run([driver, "check", git_dir, repo]))
out = subprocess.run([driver, "check", git_dir, repo], check=True, capture_output=True, text=True)
assert out.stdout.strip() == "0", "clean tree reported changes: " + out.stdout

ours_update, git_update = [], []
for _ in range(runs):
    reset()
    git_update.append(run(["git", "merge", "-q", "--ff-only", target]))
    reset()
    ours_update.append(run([driver, "update", git_dir, repo, target]))
    status = subprocess.run(["git", "status", "--porcelain", "--untracked-files=no"], cwd=repo,
                            check=True, capture_output=True, text=True).stdout
    head = subprocess.run(["git", "rev-parse", "HEAD"], cwd=repo, check=True,
                          capture_output=True, text=True).stdout.strip()
    assert status == "" and head == target, "update did not end clean at the target"

print(f"working copy: {files} files, update changes {changed}, median of {runs} runs")
for name, ours, theirs, what in [
        ("change check", ours_check, git_check, "git status --porcelain -uno"),
        ("update", ours_update, git_update, "git merge --ff-only")]:
    o, g = median(ours), median(theirs)
    print(f"{name:13s} refresh {o:8.1f} ms   {what:28s} {g:8.1f} ms   ratio {o / g:5.2f}")
PY
