#!/usr/bin/env python3
"""Times whole pulls of refresh and of `git pull --ff-only` on the same
generated history served by nginx + git http-backend on loopback, and prints
the median wall time, the peak resident memory (of the largest process of a
run: git works in several) and the ratio of the times.

Cases: nothing new; one new commit on the remote; one local commit not pushed
(the remote unchanged); a first pull into a fresh `git init`.

Usage: bench/pull.py [path/to/refresh] [--commits N] [--runs N]
"""
import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import servers  # noqa: E402

GIT_ENV = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", GIT_AUTHOR_NAME="Bench",
               GIT_AUTHOR_EMAIL="bench@example.com", GIT_COMMITTER_NAME="Bench",
               GIT_COMMITTER_EMAIL="bench@example.com")


def git(*args, cwd=None):
    subprocess.run(["git", *args], cwd=cwd, env=GIT_ENV, check=True, capture_output=True)


def history(commits: int, files: int) -> bytes:
    """A fast-import stream: `commits` commits on main, each changing one of `files` files."""
    out = []
    for i in range(1, commits + 1):
        message = f"commit {i}".encode()
        out.append(b"commit refs/heads/main\nmark :%d\ncommitter Bench <b@example.com> %d +0000\n"
                   b"data %d\n%s\n" % (i, 1600000000 + i, len(message), message))
        if i > 1:
            out.append(b"from :%d\n" % (i - 1))
        content = f"file {i % files} changed in commit {i}\n".encode() * 20
        out.append(b"M 100644 inline dir%d/file%d.txt\ndata %d\n%s\n"
                   % (i % 50, i % files, len(content), content))
    return b"".join(out)


def timed(command, cwd, env):
    """Wall time in seconds, and the peak resident memory in KiB of the largest
    process of the run (GNU time measures it where no Python pages count)."""
    report = pathlib.Path(cwd).parent / "time.out"
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", str(report), *command], cwd=cwd,
                          env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        raise RuntimeError(f"{command} failed in {cwd}: {done.stderr.decode()}")
    return elapsed, int(report.read_text().split()[-1])


class Bench:
    def __init__(self, base: pathlib.Path, refresh: pathlib.Path, url: str, bare: pathlib.Path):
        self.base, self.refresh, self.url, self.bare = base, refresh, url, bare
        self.counter = 0
        self.refresh_env = {"PATH": "/usr/bin:/bin", "TOLVEN_GIT_USERNAME": "bench",
                            "TOLVEN_GIT_PASSWORD": "bench"}
        self.git_env = dict(GIT_ENV, HOME=str(base))

    def copies(self, template: pathlib.Path, count: int):
        made = []
        for _ in range(count):
            self.counter += 1
            target = self.base / f"copy{self.counter}"
            shutil.copytree(template, target, symlinks=True)
            shutil.copy2(self.refresh, target / "refresh")
            made.append(target)
        return made

    def compare(self, name, refresh_dirs, git_dirs, git_command=("git", "pull", "-q", "--ff-only")):
        ours = [timed([str(d / "refresh")], d, self.refresh_env) for d in refresh_dirs]
        theirs = [timed(list(git_command), d, self.git_env) for d in git_dirs]
        our_ms = statistics.median(t for t, _ in ours) * 1000
        their_ms = statistics.median(t for t, _ in theirs) * 1000
        our_kib = max(m for _, m in ours)
        their_kib = max(m for _, m in theirs)
        print(f"{name:28} refresh {our_ms:8.1f} ms {our_kib:8d} KiB | git {their_ms:8.1f} ms "
              f"{their_kib:8d} KiB | time ratio {our_ms / their_ms:5.2f}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("refresh", nargs="?", default=str(ROOT / "build" / "refresh"))
    parser.add_argument("--commits", type=int, default=20000)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    refresh = pathlib.Path(args.refresh).resolve()
    runs = args.runs

    with tempfile.TemporaryDirectory() as tmp:
        base = pathlib.Path(tmp)
        repos = base / "repos"
        bare = repos / "bench.git"
        git("init", "-q", "--bare", "-b", "main", str(bare))
        subprocess.run(["git", "fast-import", "--quiet"], cwd=bare, env=GIT_ENV, check=True,
                       input=history(args.commits, 2000))
        git("repack", "-adq", cwd=bare)
        author = base / "author"
        git("clone", "-q", str(bare), str(author))

        with servers.GitHttpServer(repos, work=base / "nginx") as server:
            url = f"{server.http_url}/bench.git"
            bench = Bench(base, refresh, url, bare)
            template = base / "template"
            git("clone", "-q", str(bare), str(template))
            git("remote", "set-url", "origin", url, cwd=template)
            print(f"history: {args.commits} commits, 2000 files; median of {runs} runs each",
                  flush=True)

            up_to_date = bench.copies(template, 2)
            bench.compare("nothing new", [up_to_date[0]] * runs, [up_to_date[1]] * runs)

            ahead = base / "ahead"
            shutil.copytree(template, ahead, symlinks=True)
            (ahead / "local.txt").write_text("local\n")
            git("add", "local.txt", cwd=ahead)
            git("commit", "-q", "-m", "local", cwd=ahead)
            ahead_copies = bench.copies(ahead, 2)
            bench.compare("local commit not pushed", [ahead_copies[0]] * runs,
                          [ahead_copies[1]] * runs)

            fresh = base / "fresh"
            git("init", "-q", "-b", "main", str(fresh))
            git("remote", "add", "origin", url, cwd=fresh)
            fresh_copies = bench.copies(fresh, 2 * runs)
            bench.compare("first pull into git init", fresh_copies[:runs], fresh_copies[runs:],
                          ("git", "pull", "-q", "origin", "main"))

            behind = bench.copies(template, 2 * runs)
            (author / "new.txt").write_text("new\n")
            git("add", "new.txt", cwd=author)
            git("commit", "-q", "-m", "new", cwd=author)
            git("push", "-q", "origin", "main", cwd=author)
            bench.compare("one new commit", behind[:runs], behind[runs:])
    return 0


if __name__ == "__main__":
    sys.exit(main())
