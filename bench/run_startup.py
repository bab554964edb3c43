#!/usr/bin/env python3
"""Times the refresh run up to the pull on working copies with a small and a
large configuration file, and prints the figures (median wall time and peak
resident memory of the process).

Usage: bench/run_startup.py [path/to/refresh]   (default: build/refresh)
"""
import os
import pathlib
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
RUNS = 20


def make_working_copy(base: pathlib.Path, name: str, remotes: int) -> pathlib.Path:
    path = base / name
    subprocess.run(["git", "init", "-q", "-b", "main", str(path)], check=True)
    with open(path / ".git" / "config", "a") as config:
        for i in range(remotes):
            config.write(f'[remote "r{i}"]\n\turl = https://example.com/r{i}.git\n'
                         f"\tfetch = +refs/heads/*:refs/remotes/r{i}/*\n"
                         f'[branch "b{i}"]\n\tremote = r{i}\n\tmerge = refs/heads/b{i}\n')
    return path


def measure(executable: pathlib.Path, directory: pathlib.Path):
    target = directory / "refresh"
    shutil.copy2(executable, target)
    env = {"PATH": "/usr/bin:/bin", "TOLVEN_GIT_USERNAME": "u", "TOLVEN_GIT_PASSWORD": "p"}
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        subprocess.run([str(target)], env=env, capture_output=True, check=False)
        times.append(time.perf_counter() - start)
    peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return statistics.median(times) * 1000, peak_kib


def main():
    executable = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build" / "refresh")
    with tempfile.TemporaryDirectory() as tmp:
        base = pathlib.Path(tmp)
        for name, remotes in (("small", 1), ("large", 10000)):
            directory = make_working_copy(base, name, remotes)
            size = os.path.getsize(directory / ".git" / "config")
            median_ms, peak_kib = measure(executable, directory)
            print(f"{name}: config {size} bytes, {remotes} remotes and branches: "
                  f"median {median_ms:.2f} ms per run, peak RSS so far {peak_kib} KiB")


if __name__ == "__main__":
    main()
