#!/usr/bin/env python3
"""Peak memory and wall time of bringing one large file (random bytes, so it
is stored whole) into a working copy, served by nginx + git http-backend on
loopback, beside git doing the same:
  - a whole pull (fetch + update) by refresh, against `git pull --ff-only`;
  - the update alone (the objects already fetched), against
    `git merge --ff-only`;
  - a small pull after the large file's times changed, so the change check
    reads and hashes it, against `git status` on the same state.
Figures come from /usr/bin/time -v (the largest process of a run: git works
in several; the server's processes are not counted).

Usage: bench/large_file.py [path/to/refresh] [--mib N]   (default 1024)
"""
import argparse
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

from pull import GIT_ENV, ROOT, servers  # the pull benchmark beside this one


def git(*args, cwd=None) -> str:
    return subprocess.run(["git", *args], cwd=cwd, env=GIT_ENV, check=True,
                          capture_output=True).stdout.decode().strip()


def measure(label, command, cwd=None):
    """Runs `command` under /usr/bin/time -v and prints its peak memory and wall time."""
    result = subprocess.run(["/usr/bin/time", "-v", *command], cwd=cwd, env=GIT_ENV,
                            capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{label} failed:\n{result.stdout}{result.stderr}")
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr).group(1))
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", result.stderr).group(1)
    print(f"{label:<46} {rss // 1024:>6} MiB peak  {wall} wall", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("refresh", nargs="?", default=str(ROOT / "build" / "refresh"))
    parser.add_argument("--mib", type=int, default=1024)
    args = parser.parse_args()
    base = pathlib.Path(tempfile.mkdtemp(prefix="refresh-large-"))
    try:
        repos = base / "repos"
        repos.mkdir()
        bare, author = repos / "big.git", base / "author"
        git("init", "-q", "--bare", "-b", "main", str(bare))
        git("clone", "-q", str(bare), str(author))
        (author / "README").write_text("first\n")
        git("add", "README", cwd=author)
        git("commit", "-qm", "first", cwd=author)
        git("push", "-q", "origin", "main", cwd=author)
        first = git("rev-parse", "HEAD", cwd=author)
        with servers.GitHttpServer(repos, work=base / "nginx") as server:
            url = f"{server.http_url}/big.git"
            copy, gitcopy = base / "copy", base / "gitcopy"
            for path in (copy, gitcopy):
                git("clone", "-q", str(bare), str(path))
                git("remote", "set-url", "origin", url, cwd=path)
            shutil.copy2(args.refresh, copy / "refresh")
            GIT_ENV.update(TOLVEN_GIT_USERNAME="u", TOLVEN_GIT_PASSWORD="p")

            with open(author / "big.bin", "wb") as out:
                for _ in range(args.mib):
                    out.write(os.urandom(1 << 20))
            git("add", "big.bin", cwd=author)
            git("commit", "-qm", "big", cwd=author)
            git("push", "-q", "origin", "main", cwd=author)

            print(f"one file of {args.mib} MiB", flush=True)
            measure("refresh: pull (fetch + update)", [str(copy / "refresh")])
            measure("git pull --ff-only", ["git", "pull", "-q", "--ff-only", "origin", "main"],
                    cwd=gitcopy)
            for path in (copy, gitcopy):
                git("reset", "-q", "--hard", first, cwd=path)
            measure("refresh: update alone (objects fetched)", [str(copy / "refresh")])
            measure("git merge --ff-only", ["git", "merge", "-q", "--ff-only", "origin/main"],
                    cwd=gitcopy)

            (author / "README").write_text("again\n")
            git("commit", "-qam", "again", cwd=author)
            git("push", "-q", "origin", "main", cwd=author)
            for path in (copy, gitcopy):
                os.utime(path / "big.bin")
            measure("refresh: small pull, the change check reads it", [str(copy / "refresh")])
            measure("git status (reading it)", ["git", "status", "--porcelain"], cwd=gitcopy)
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
