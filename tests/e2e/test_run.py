"""The refresh run end to end: the built executable copied into real
directories, its output and exit status checked byte for byte."""
import os
import re
import subprocess

import pytest

from conftest import (CREDENTIALS, failure_line_pattern, git, install_refresh, run_refresh,
                      sanitizer_env)


def assert_failure(run, stdout: bytes, message: bytes):
    assert run.returncode == 1
    assert run.stdout == stdout
    assert re.match(failure_line_pattern(message), run.stderr, re.DOTALL), run.stderr


@pytest.mark.parametrize("env", [
    {},
    {"TOLVEN_GIT_USERNAME": "user"},
    {"TOLVEN_GIT_PASSWORD": "secret"},
    {"TOLVEN_GIT_USERNAME": "user", "TOLVEN_GIT_PASSWORD": ""},
    {"TOLVEN_GIT_USERNAME": "", "TOLVEN_GIT_PASSWORD": "secret"},
    # Other names than the two with the prefix do not count.
    {"GIT_USERNAME": "user", "GIT_PASSWORD": "secret"},
])
def test_missing_credentials(refresh_binary, working_copy, env):
    exe = install_refresh(refresh_binary, working_copy)
    run = run_refresh(exe, env=env)
    assert_failure(run, b"", re.escape(b"GIT_USERNAME or GIT_PASSWORD environment variables are missing"))


def test_working_copy_reaches_the_pull(refresh_binary, working_copy):
    exe = install_refresh(refresh_binary, working_copy)
    run = run_refresh(exe, env=CREDENTIALS, args=("--help", "pull"))  # arguments are ignored
    directory = str(working_copy).encode()
    assert_failure(run, b"Repository directory: " + directory + b"\nPulling latest changes...\n",
                   rb"git pull failed: [^\n]+")


def test_blank_credentials_are_accepted(refresh_binary, working_copy):
    exe = install_refresh(refresh_binary, working_copy)
    run = run_refresh(exe, env={"TOLVEN_GIT_USERNAME": " ", "TOLVEN_GIT_PASSWORD": " "})
    assert run.stdout.endswith(b"\nPulling latest changes...\n")


def test_closed_standard_output_is_not_a_failure(refresh_binary, working_copy):
    exe = install_refresh(refresh_binary, working_copy)
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        completed = subprocess.run([str(exe)], stdout=write_end, stderr=subprocess.PIPE,
                                   env={**CREDENTIALS, **sanitizer_env()}, timeout=60, check=False)
    finally:
        os.close(write_end)
    # The run goes on past the failed writes and ends at the pull, not by a signal.
    assert completed.returncode == 1
    assert re.match(failure_line_pattern(rb"git pull failed: [^\n]+"), completed.stderr)


def test_non_ascii_directory_is_printed_as_utf8(refresh_binary, working_copy):
    target = working_copy.parent / "d\u00e9p\u00f4t"
    working_copy.rename(target)
    exe = install_refresh(refresh_binary, target)
    run = run_refresh(exe, env=CREDENTIALS)
    assert run.stdout.startswith(b"Repository directory: " + os.fsencode(target) + b"\n")
    assert b"\r" not in run.stdout


def test_subdirectory_is_not_a_repository(refresh_binary, working_copy):
    sub = working_copy / "sub"
    sub.mkdir()
    exe = install_refresh(refresh_binary, sub)
    run = run_refresh(exe, env=CREDENTIALS)
    assert_failure(run, b"Repository directory: " + os.fsencode(sub) + b"\n",
                   re.escape(b"Failed to open git repository: repository does not exist"))


def test_bare_repository_has_no_worktree(refresh_binary, tmp_path):
    bare = tmp_path.resolve() / "bare.git"
    git("init", "-q", "--bare", str(bare))
    exe = install_refresh(refresh_binary, bare)
    run = run_refresh(exe, env=CREDENTIALS)
    assert_failure(run, b"Repository directory: " + os.fsencode(bare) + b"\n",
                   re.escape(b"Failed to get worktree: worktree not available in a bare repository"))


def test_started_through_symbolic_links(refresh_binary, working_copy, tmp_path):
    exe = install_refresh(refresh_binary, working_copy)
    links = tmp_path / "links"
    links.mkdir()
    (links / "refresh").symlink_to(exe)
    (links / "dir").symlink_to(working_copy, target_is_directory=True)
    expected = b"Repository directory: " + os.fsencode(working_copy) + b"\nPulling latest changes...\n"
    for started in (links / "refresh", links / "dir" / "refresh"):
        run = run_refresh(started, env=CREDENTIALS)
        assert run.stdout == expected, started


def test_linked_worktree_opens(refresh_binary, working_copy, tmp_path):
    linked = tmp_path.resolve() / "linked"
    git("worktree", "add", "-q", str(linked), cwd=working_copy)
    exe = install_refresh(refresh_binary, linked)
    run = run_refresh(exe, env=CREDENTIALS)
    assert run.stdout == b"Repository directory: " + os.fsencode(linked) + b"\nPulling latest changes...\n"


def test_unsupported_format_fails_the_open(refresh_binary, working_copy):
    git("config", "core.repositoryformatversion", "1", cwd=working_copy)
    git("config", "extensions.objectFormat", "sha256", cwd=working_copy)
    exe = install_refresh(refresh_binary, working_copy)
    run = run_refresh(exe, env=CREDENTIALS)
    assert_failure(run, b"Repository directory: " + os.fsencode(working_copy) + b"\n",
                   re.escape(b"Failed to open git repository: unknown extension: objectformat"))


# Damaged files: each run ends with status 1 and one failure line, never a crash.
DAMAGE = [
    ("config", bytes(range(256)) * 4),
    ("config", b'[remote "orig'),
    ("config", b"[core]\n\trepositoryformatversion = \"0\\"),
    ("config", b"\xef\xbb\xbf[core]\n\x00"),
    ("HEAD", bytes(range(255, -1, -1))),
    ("HEAD", b"ref: refs/hea"),
    ("HEAD", b""),
    (".git-file", b"gitdir: \x00\xff\xfe"),
    (".git-file", bytes(range(256))),
]


@pytest.mark.parametrize("name,content", DAMAGE, ids=[f"{n}-{i}" for i, (n, _) in enumerate(DAMAGE)])
def test_damaged_files_do_not_crash(refresh_binary, working_copy, name, content):
    if name == ".git-file":
        git_dir = working_copy.parent / "gitdir"
        (working_copy / ".git").rename(git_dir)
        (working_copy / ".git").write_bytes(content)
    else:
        (working_copy / ".git" / name).write_bytes(content)
    exe = install_refresh(refresh_binary, working_copy)
    run = run_refresh(exe, env=CREDENTIALS)
    assert run.returncode == 1
    assert run.stdout.startswith(b"Repository directory: ")
    pattern = failure_line_pattern(rb"(Failed to open git repository|git pull failed): .+")
    assert re.match(pattern, run.stderr, re.DOTALL), run.stderr
    assert b"Sanitizer" not in run.stderr
