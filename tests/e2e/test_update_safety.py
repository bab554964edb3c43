"""The update leaves no stuck or damaged working copy: a run killed at any
instant is finished by the next one, and what refuses an update (git's index
lock, a path too long for the file system, the user's own link in the way)
refuses it before anything is changed. Afterwards git must see nothing lost:
`git status`, `git fsck` and `git ls-files --stage` against the commit."""
import os
import random
import signal
import subprocess
import time

import pytest

from conftest import sanitizer_env
from pull_fixtures import AUTH
from test_pull import UP_TO_DATE, UPDATED, assert_failed, assert_succeeded


def assert_at(copy, target, untracked=()):
    """Branch, index and files at `target`, as git sees them, and nothing of
    refresh's own left where git would show it."""
    copy.assert_fsck_clean()
    assert copy.rev("HEAD") == target
    assert sorted(copy.status().splitlines()) == sorted(
        ["?? refresh", *(f"?? {name}" for name in untracked)])
    staged = copy.git("ls-files", "--stage").splitlines()
    committed = [f"{mode} {sha} 0\t{path}" for mode, _, sha, path in
                 (line.replace("\t", " ", 1).split(" ", 3)
                  for line in copy.git("ls-tree", "-r", target).splitlines())]
    assert staged == committed
    assert not (copy.git_dir / "index.lock").exists()


def start_refresh(copy) -> subprocess.Popen:
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), **sanitizer_env(), **AUTH}
    return subprocess.Popen([str(copy.executable)], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)


def big_change(files: int):
    """A first tree of `files` files in directories of 100, and a change that
    rewrites half of them, deletes a quarter, adds as many again in new
    directories, and turns a file into a directory and a directory into a file."""
    first = {f"d{i // 100}/f{i}.txt": f"first {i}\n" * 20 for i in range(files)}
    first["flip/inner.txt"] = "a directory that becomes a file\n"
    first["flop"] = "a file that becomes a directory\n"
    change = {}
    for i in range(files):
        if i % 4 == 0:
            change[f"d{i // 100}/f{i}.txt"] = None
        elif i % 2:
            change[f"d{i // 100}/f{i}.txt"] = f"second {i}\n" * 30
        change[f"n{i // 100}/g{i}.txt"] = f"new {i}\n"
    change.update({"flip/inner.txt": None, "flop": None})  # then made the other kind
    return first, change


def test_a_run_killed_at_any_instant_is_finished_by_the_next(origin, working_copy_of):
    first, change = big_change(2000)
    base = origin.commit(first, message="many files")
    copy = working_copy_of(origin)
    origin.commit(change, message="big change", push=False)
    (origin.author / "flip").rmdir()
    (origin.author / "flip").write_text("now a file\n")
    (origin.author / "flop").mkdir()
    (origin.author / "flop" / "inside.txt").write_text("now a directory\n")
    target = origin.commit({}, message="flips")

    def reset():
        copy.git("reset", "-q", "--hard", base)
        copy.git("clean", "-qfdx", "-e", "refresh")

    assert_succeeded(copy.run(), copy)
    assert_at(copy, target)
    # How long the update takes here once the objects are fetched (as for each
    # run below), so that the kills spread over all of it.
    reset()
    started = time.monotonic()
    assert_succeeded(copy.run(), copy)
    whole = time.monotonic() - started

    rng = random.Random(13)
    kills = 12
    interrupted = 0
    for k in range(kills):
        reset()
        moved_on = k % 4 == 3  # upstream moves on before the next run
        run = start_refresh(copy)
        time.sleep(whole * (k + rng.random()) / kills)
        run.send_signal(signal.SIGKILL if k % 2 else signal.SIGINT)
        run.wait(timeout=300)
        if run.returncode < 0:
            interrupted += 1
        expected = target
        if moved_on:
            expected = origin.commit({"d0/f1.txt": "first 1\n" * 20, "d1/f102.txt": None,
                                      "n0/g3.txt": "moved on\n"}, message=f"moved on {k}")
        after = copy.run()
        assert after.returncode == 0 and after.stderr == b"", (k, after.stderr)
        assert after.stdout.endswith(UPDATED) or after.stdout.endswith(UP_TO_DATE)
        assert_at(copy, expected)
        assert copy.run().stdout.endswith(UP_TO_DATE)
        if moved_on:
            origin.git("reset", "-q", "--hard", target)
            origin.push("main", force=True)
    # Most kills must land inside a run for the test to show anything; a loaded
    # machine stretches the runs unevenly, so not every one does.
    assert interrupted >= kills // 4


def long_name_tree(origin, path: str) -> str:
    """Commits and pushes a file at `path`, which no file system here can hold
    (so the author's own working copy never writes it)."""
    blob = subprocess.run(["git", "hash-object", "-w", "--stdin"], cwd=origin.author,
                          input=b"too long\n", capture_output=True, check=True).stdout.decode()
    origin.git("update-index", "--add", "--cacheinfo", f"100644,{blob.strip()},{path}")
    origin.git("commit", "-q", "-m", "a path too long")
    origin.push("main")
    return origin.rev("main")


LONG_NAME = "n" * 300
LONG_PATH = "/".join(["p" * 200] * 22) + "/f"


@pytest.mark.parametrize("cause", ["git's index.lock", "name too long", "path too long",
                                   "untracked link in the way"])
def test_refusals_change_nothing(origin, working_copy_of, cause):
    copy = working_copy_of(origin)
    head = copy.rev("HEAD")
    index = (copy.git_dir / "index").read_bytes()
    origin.commit({"README": "upstream's README\n"}, message="before")
    if cause == "git's index.lock":
        (copy.git_dir / "index.lock").touch()
        origin.commit({"docs/new.txt": "new\n"})
        message = f"open {copy.git_dir}/index.lock: File exists"
    elif cause == "name too long":
        long_path = f"docs/{LONG_NAME}/f"
        long_name_tree(origin, long_path)
        message = f"mkdir {copy.path}/docs/{LONG_NAME}: File name too long"
    elif cause == "path too long":
        long_path = LONG_PATH
        long_name_tree(origin, long_path)
        message = f"open {copy.path}/{LONG_PATH}: File name too long"
    else:
        os.symlink("docs", copy.path / "newdir")
        origin.commit({"newdir/f": "through the link?\n"})
        message = "worktree contains unstaged changes"
    untracked = ["newdir"] if cause == "untracked link in the way" else []

    for _ in range(2):  # the next run refuses again, in the same words
        assert_failed(copy.run(), copy, message)
        assert copy.rev("HEAD") == head
        assert (copy.git_dir / "index").read_bytes() == index
        assert sorted(copy.status().splitlines()) == sorted(
            ["?? refresh", *(f"?? {name}" for name in untracked)])
        copy.assert_fsck_clean()
    assert not (copy.path / "docs" / "f").exists()

    # Once the cause is gone, the next run brings everything.
    if cause == "git's index.lock":
        (copy.git_dir / "index.lock").unlink()
    elif cause == "untracked link in the way":
        (copy.path / "newdir").unlink()
    else:
        origin.git("rm", "-q", "--cached", long_path)
        origin.commit({}, message="the long path goes")
    assert_succeeded(copy.run(), copy)
    assert_at(copy, origin.rev("main"))
    copy.assert_consistent(origin.rev("main"))


def test_large_files_arrive_whole(origin, working_copy_of):
    copy = working_copy_of(origin)
    big = random.Random(7).randbytes(24 << 20)
    (origin.author / "big.bin").write_bytes(big)
    target = origin.commit({}, message="a large file")
    assert_succeeded(copy.run(), copy)
    assert_at(copy, target)
    assert (copy.path / "big.bin").read_bytes() == big

    # A small change to it arrives as a delta; the change check reads the old one whole.
    changed = big[:1000] + b"changed" + big[1007:]
    (origin.author / "big.bin").write_bytes(changed)
    target = origin.commit({}, message="changed")
    os.utime(copy.path / "big.bin")  # read and hashed, not taken on its times
    assert_succeeded(copy.run(), copy)
    assert_at(copy, target)
    assert (copy.path / "big.bin").read_bytes() == changed
