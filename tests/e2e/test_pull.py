"""The pull end to end: the built executable at the top of real working copies,
against git http-backend behind nginx with basic authentication. Each test
checks what the run printed against what git then sees in the repository."""
import os
import re

import pytest

from conftest import failure_line_pattern, git, run_refresh
from pull_fixtures import AUTH

UPDATED = b"Repository updated successfully\n"
UP_TO_DATE = b"Already up-to-date\n"


def stdout_of(copy, last_line: bytes) -> bytes:
    return (b"Repository directory: " + copy.printed_directory.encode() +
            b"\nPulling latest changes...\n" + last_line)


def assert_succeeded(run, copy, last_line=UPDATED):
    assert (run.returncode, run.stderr) == (0, b""), run.stderr
    assert run.stdout == stdout_of(copy, last_line)


def assert_failed(run, copy, message: str):
    assert run.returncode == 1
    assert run.stdout == stdout_of(copy, b"")
    expected = re.escape(f"git pull failed: {message}".encode())
    assert re.match(failure_line_pattern(expected), run.stderr), run.stderr


def requests_of(origin, before: int):
    """The request lines of nginx's log for this origin after the first `before` ones."""
    return [re.search(r'"(\S+ \S+)', line).group(1) for line in origin.access_lines()[before:]]


def written_files(before: dict, after: dict) -> set:
    """Names of files in the Git directory that are new or changed."""
    return {name for name, data in after.items() if before.get(name) != data}


# --- the main paths ----------------------------------------------------------------------------

@pytest.mark.parametrize("scheme", ["http", "https"])
def test_pull_brings_commits(origin, working_copy_of, scheme, request):
    if scheme == "https":
        request.getfixturevalue("trusted_ca")
    copy = working_copy_of(origin, scheme=scheme)
    (copy.path / "notes.txt").write_text("mine, untracked\n")
    before_files = copy.files()
    origin.commit({"README": "hello again\n"}, message="second")
    target = origin.commit({"docs/guide/intro.txt": None, "src/new.c": "// new\n"}, message="third")
    # An annotated tag of the new commit comes along with it.
    origin.tag("v2", "main", annotated=True)
    logged = len(origin.access_lines())

    run = copy.run()

    assert_succeeded(run, copy)
    copy.assert_consistent(target, untracked=["notes.txt"])
    assert copy.rev("refs/heads/main") == copy.rev("refs/remotes/origin/main") == target
    assert (copy.path / "README").read_text() == "hello again\n"
    # The deleted file's directories went with it, since nothing else was in them.
    assert not (copy.path / "docs").exists()
    assert (copy.path / "notes.txt").read_text() == "mine, untracked\n"
    # One discovery and one pack request, both with the credentials.
    lines = origin.access_lines()[logged:]
    assert requests_of(origin, logged) == [f"GET /{origin.name}.git/info/refs?service=git-upload-pack",
                                           f"POST /{origin.name}.git/git-upload-pack"]
    assert all(" 200 " in line and "auth=alice" in line for line in lines), lines
    # Only a pack, its index, the references, the index file and the file that
    # runs of refresh lock to take turns were written.
    written = written_files(before_files, copy.files())
    packs = {name for name in written if re.fullmatch(r"objects/pack/pack-[0-9a-f]{40}\.(pack|idx)", name)}
    assert len(packs) == 2
    assert written - packs == {"refs/remotes/origin/main", "refs/tags/v2", "refs/heads/main", "index",
                               "refresh-update/lock"}
    assert copy.rev("refs/tags/v2") == origin.rev("refs/tags/v2") != target


def test_nothing_new_needs_only_the_discovery(origin, working_copy_of):
    copy = working_copy_of(origin)
    head = copy.rev("HEAD")
    before = copy.files()
    logged = len(origin.access_lines())

    run = copy.run()

    assert_succeeded(run, copy, UP_TO_DATE)
    assert requests_of(origin, logged) == [f"GET /{origin.name}.git/info/refs?service=git-upload-pack"]
    assert copy.files() == before
    copy.assert_consistent(head)


def test_local_commits_not_pushed_then_another_branch_moves(origin, working_copy_of):
    origin.commit({"other.txt": "other\n"}, branch="other")
    copy = working_copy_of(origin)
    (copy.path / "README").write_text("local work\n")
    copy.git("commit", "-q", "-am", "local")
    local = copy.rev("HEAD")

    assert_succeeded(copy.run(), copy, UP_TO_DATE)
    copy.assert_consistent(local)

    moved = origin.commit({"other.txt": "moved\n"}, branch="other")
    assert_failed(copy.run(), copy, "non-fast-forward update")
    # The fetch kept what it stored; the branch stays ahead of the remote.
    assert copy.rev("refs/remotes/origin/other") == moved
    assert copy.rev("HEAD") == local
    assert copy.status().splitlines() == [f"?? {copy.program.name}"]
    copy.assert_fsck_clean()


def test_new_tags_alone_update_nothing_but_the_tags(origin, working_copy_of):
    first = origin.rev("main")
    second = origin.commit({"README": "second\n"}, message="second")
    copy = working_copy_of(origin)
    copy.git("tag", "v0", second)  # a local tag that the server's v0 replaces
    origin.tag("v0", first)
    origin.tag("v1", second)
    before = copy.files()

    run = copy.run()

    # A new tag counts as a change: the run goes ahead and the branch keeps its value.
    assert_succeeded(run, copy)
    copy.assert_consistent(second)
    assert copy.rev("refs/tags/v0") == first
    assert copy.rev("refs/tags/v1") == second
    assert written_files(before, copy.files()) == {"refs/tags/v0", "refs/tags/v1", "index",
                                                   "refresh-update/lock"}
    assert_succeeded(copy.run(), copy, UP_TO_DATE)


@pytest.mark.parametrize("branch", ["main", "trunk"])
def test_first_pull_into_a_fresh_init_creates_the_branch(origin, fresh_working_copy, branch):
    target = origin.commit({"README": "second\n"}, message="second")
    copy = fresh_working_copy(origin, branch)

    assert_succeeded(copy.run(), copy)
    assert copy.git("symbolic-ref", "HEAD").strip() == f"refs/heads/{branch}"
    assert copy.rev(f"refs/heads/{branch}") == target
    assert copy.rev("refs/remotes/origin/main") == target
    copy.assert_consistent(target)
    assert_succeeded(copy.run(), copy, UP_TO_DATE)


def test_detached_head_moves_itself(origin, working_copy_of):
    copy = working_copy_of(origin)
    copy.git("checkout", "-q", "--detach", "HEAD")
    branch = copy.rev("refs/heads/main")
    target = origin.commit({"README": "second\n"}, message="second")

    assert_succeeded(copy.run(), copy)
    copy.assert_consistent(target)
    assert copy.git("symbolic-ref", "-q", "HEAD", check=False) == ""
    assert copy.rev("refs/heads/main") == branch


@pytest.mark.parametrize("refspec, message, tracking", [
    ("refs/heads/*:refs/remotes/origin/*", "some refs were not updated", "old"),
    ("+refs/heads/*:refs/remotes/origin/*", "non-fast-forward update", "rewritten"),
])
def test_rewritten_remote_branch(origin, working_copy_of, refspec, message, tracking):
    origin.commit({"other.txt": "other\n"}, branch="other")
    old = origin.commit({"README": "second\n"}, branch="main", message="second")
    copy = working_copy_of(origin)
    copy.git("config", "--replace-all", "remote.origin.fetch", refspec)
    origin.git("reset", "-q", "--hard", "HEAD~1")
    rewritten = origin.commit({"README": "rewritten\n"}, message="rewritten", push=False)
    origin.push("main", force=True)
    other = origin.commit({"other.txt": "moved\n"}, branch="other")
    origin.tag("v1", rewritten)

    assert_failed(copy.run(), copy, message)
    # Everything else that the fetch brought is written; branch and files stay.
    assert copy.rev("refs/remotes/origin/main") == {"old": old, "rewritten": rewritten}[tracking]
    assert copy.rev("refs/remotes/origin/other") == other
    assert copy.rev("refs/tags/v1") == rewritten
    assert copy.rev("HEAD") == old
    assert (copy.path / "README").read_text() == "second\n"
    copy.assert_fsck_clean()


@pytest.mark.parametrize("remote_moved, outcome", [(False, UP_TO_DATE), (True, "object not found")])
def test_remote_without_fetch_values(origin, working_copy_of, remote_moved, outcome):
    copy = working_copy_of(origin)
    copy.git("config", "--unset-all", "remote.origin.fetch")
    head = copy.rev("HEAD")
    if remote_moved:
        origin.commit({"README": "second\n"})
    logged = len(origin.access_lines())
    before = copy.files()

    run = copy.run()

    # No branch is fetched, so no pack is asked for.
    assert requests_of(origin, logged) == [f"GET /{origin.name}.git/info/refs?service=git-upload-pack"]
    assert copy.files() == before
    if outcome == UP_TO_DATE:
        assert_succeeded(run, copy, UP_TO_DATE)
    else:
        assert_failed(run, copy, outcome)
    assert copy.rev("HEAD") == head


def test_unborn_branch_with_a_remote_without_fetch_values(origin, fresh_working_copy):
    copy = fresh_working_copy(origin)
    copy.git("config", "--unset-all", "remote.origin.fetch")
    # No search runs for an unborn branch; the update cannot read R.
    assert_failed(copy.run(), copy, "invalid reset option: object not found")
    assert copy.rev("HEAD") == ""


@pytest.mark.parametrize("configure", ["pushurl", "insteadOf"])
def test_url_from_pushurl_or_rewritten(origin, working_copy_of, configure):
    copy = working_copy_of(origin)
    if configure == "pushurl":
        copy.git("config", "--unset", "remote.origin.url")
        copy.git("config", "remote.origin.pushurl", origin.url())
    else:
        # "corp:team/..." alone would be an ssh address; the longest prefix wins,
        # and a section without insteadOf rewrites nothing.
        base = origin.server.http_url
        copy.git("config", "remote.origin.url", f"corp:team/{origin.name}.git")
        copy.git("config", f"url.http://127.0.0.1:1/.insteadOf", "corp:")
        copy.git("config", f"url.{base}/.insteadOf", "corp:team/")
        copy.git("config", "url.http://127.0.0.1:2/.pushInsteadOf", "corp:team/")
    target = origin.commit({"README": "second\n"})

    assert_succeeded(copy.run(), copy)
    copy.assert_consistent(target)


@pytest.mark.parametrize("configure, message, requests", [
    (["remote", "remove", "origin"], "remote not found", 0),
    (["config", "--unset", "remote.origin.url"], 'remote "origin" has no configured URL', 0),
    (["config", "--add", "remote.origin.fetch", "refs/heads/gone:refs/remotes/origin/gone"],
     'couldn\'t find remote ref "refs/heads/gone"', 1),
    (["config", "--add", "remote.origin.fetch", "{head}:refs/remotes/origin/pinned"],
     "server does not support exact SHA1 refspec", 1),
])
def test_remote_configuration_failures(origin, working_copy_of, configure, message, requests):
    copy = working_copy_of(origin)
    copy.git(*(arg.format(head=copy.rev("HEAD")) for arg in configure))
    origin.commit({"README": "second\n"})
    logged = len(origin.access_lines())
    before = copy.files()

    assert_failed(copy.run(), copy, message)
    assert len(requests_of(origin, logged)) == requests
    assert copy.files() == before


def test_shallow_repository_is_never_up_to_date(origin, working_copy_of):
    origin.commit({"README": "second\n"})
    copy = working_copy_of(origin, "--depth", "1")
    shallow = (copy.git_dir / "shallow").read_bytes()
    logged = len(origin.access_lines())

    # Every want is already a have, so the discovery is the only request.
    assert_succeeded(copy.run(), copy)
    assert requests_of(origin, logged) == [f"GET /{origin.name}.git/info/refs?service=git-upload-pack"]

    target = origin.commit({"README": "third\n", "src/main.c": None})
    assert_succeeded(copy.run(), copy)
    copy.assert_consistent(target)
    assert_succeeded(copy.run(), copy)
    assert (copy.git_dir / "shallow").read_bytes() == shallow


def test_wrong_password_shows_the_servers_answer(origin, working_copy_of):
    copy = working_copy_of(origin)
    origin.commit({"README": "second\n"})
    before = copy.files()

    run = copy.run(env={"TOLVEN_GIT_PASSWORD": "wrong"})

    assert run.returncode == 1
    assert re.match(failure_line_pattern(rb"git pull failed: authentication required: <html>.*"),
                    run.stderr, re.DOTALL), run.stderr
    assert b"401 Authorization Required" in run.stderr
    assert copy.files() == before


def test_remote_head_on_an_unborn_branch(origin, working_copy_of):
    copy = working_copy_of(origin)
    git("symbolic-ref", "HEAD", "refs/heads/gone", cwd=origin.bare)
    # The server then advertises neither HEAD nor where it points.
    assert_failed(copy.run(), copy, "unexpected client error: reference not found")


@pytest.mark.parametrize("form", ["path", "file-url", "relative"])
def test_pull_from_a_local_remote(origin, working_copy_of, form, tmp_path):
    copy = working_copy_of(origin)
    url = {"path": str(origin.bare), "file-url": f"file://{origin.bare}",
           # Relative to the top of the working copy, where git resolves it too.
           "relative": os.path.relpath(origin.bare, copy.path)}[form]
    copy.git("remote", "set-url", "origin", url)
    origin.commit({"README": "second\n"})
    target = origin.commit({"src/main.c": None})
    # git-upload-pack, found first on PATH, notes the environment it was given.
    wrapper_dir = tmp_path / "bin"
    wrapper_dir.mkdir()
    seen = tmp_path / "upload-pack-env"
    wrapper = wrapper_dir / "git-upload-pack"
    wrapper.write_text(f'#!/bin/sh\nenv > "{seen}"\nexec git upload-pack "$@"\n')
    wrapper.chmod(0o755)
    env = {**AUTH, "PATH": f"{wrapper_dir}:{os.environ.get('PATH', '/usr/bin:/bin')}"}
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()

    run = run_refresh(copy.executable, env=env, cwd=elsewhere)
    assert_succeeded(run, copy)
    copy.assert_consistent(target)
    assert_succeeded(run_refresh(copy.executable, env=env, cwd=elsewhere), copy, UP_TO_DATE)
    # The credentials serve HTTP alone: the program never sees them.
    recorded = seen.read_text()
    assert "PATH=" in recorded
    assert "TOLVEN_GIT_USERNAME" not in recorded and "TOLVEN_GIT_PASSWORD" not in recorded
