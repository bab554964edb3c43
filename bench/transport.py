#!/usr/bin/env python3
"""Fetch over smart HTTP: refresh's transport (discovery, pack request, answer
reader and pack receiver, through transport_probe) against `git clone --bare`,
both from the same nginx + git http-backend on loopback, on a generated
repository. Prints both times and their ratio.

    bench/transport.py [--build build] [--files 3000] [--size-kib 24] [--runs 3]

Needs a built tree (BUILD/tests/tools/transport_probe).
"""
import argparse
import os
import pathlib
import random
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import servers  # noqa: E402

USER, PASSWORD = "bench", "bench-password"


def make_repository(directory: pathlib.Path, files: int, size_kib: int) -> pathlib.Path:
    env = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", HOME=str(directory),
               GIT_AUTHOR_NAME="b", GIT_AUTHOR_EMAIL="b@b", GIT_COMMITTER_NAME="b",
               GIT_COMMITTER_EMAIL="b@b")
    work = directory / "work"
    subprocess.run(["git", "init", "-q", "-b", "main", str(work)], check=True, env=env)
    rng = random.Random(7)
    words = [f"word{i}" for i in range(5000)]
    for round_ in range(3):  # three commits, so that deltas appear
        for i in range(files):
            path = work / f"dir{i % 50}" / f"file{i}.txt"
            path.parent.mkdir(exist_ok=True)
            if round_ == 0 or i % 3 == round_:
                text = " ".join(rng.choice(words) for _ in range(size_kib * 1024 // 8))
                path.write_text(text + f"\nround {round_}\n")
        subprocess.run(["git", "-C", str(work), "add", "-A"], check=True, env=env)
        subprocess.run(["git", "-C", str(work), "commit", "-q", "-m", f"round {round_}"], check=True, env=env)
    bare = directory / "repos" / "repo.git"
    subprocess.run(["git", "clone", "-q", "--bare", str(work), str(bare)], check=True, env=env)
    subprocess.run(["git", "-C", str(bare), "repack", "-adq"], check=True, env=env)
    return bare


def timed(command, env) -> float:
    start = time.perf_counter()
    subprocess.run(command, check=True, env=env, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--files", type=int, default=3000)
    parser.add_argument("--size-kib", type=int, default=24)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    probe = pathlib.Path(args.build) / "tests" / "tools" / "transport_probe"
    work = pathlib.Path(tempfile.mkdtemp(prefix="bench-transport-"))
    try:
        bare = make_repository(work, args.files, args.size_kib)
        pack_bytes = sum(p.stat().st_size for p in (bare / "objects" / "pack").glob("*.pack"))
        with servers.GitHttpServer(bare.parent, users={USER: PASSWORD}, work=work / "nginx") as server:
            url = f"{server.http_url}/repo.git"
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(work),
                   "GIT_CONFIG_NOSYSTEM": "1", "TOLVEN_GIT_USERNAME": USER, "TOLVEN_GIT_PASSWORD": PASSWORD}
            ours, theirs = [], []
            for run in range(args.runs):
                target = work / f"ours{run}.git"
                subprocess.run(["git", "init", "-q", "--bare", str(target)], check=True)
                ours.append(timed([str(probe), url, "--install", str(target)], env))
                clone = work / f"git{run}.git"
                authed = url.replace("http://", f"http://{USER}:{PASSWORD}@")
                theirs.append(timed(["git", "clone", "-q", "--bare", authed, str(clone)], env))
                shutil.rmtree(target)
                shutil.rmtree(clone)
        best_ours, best_theirs = min(ours), min(theirs)
        print(f"repository: {args.files} files x 3 commits, pack {pack_bytes / 2**20:.1f} MiB")
        print(f"refresh transport fetch + install: {best_ours * 1000:.0f} ms (best of {args.runs})")
        print(f"git clone --bare:                  {best_theirs * 1000:.0f} ms (best of {args.runs})")
        print(f"ratio refresh/git: {best_ours / best_theirs:.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
