"""The update as refresh.exe does it under wine, where Windows' file system
rules apply: no execute bits, a running program's file that cannot be
deleted, paths longer than 260 characters, and files that another program
holds open."""
import os
import re

import pytest

from conftest import failure_line_pattern
from test_pull import UP_TO_DATE, assert_failed, assert_succeeded
from test_pull_update import test_tracked_program_replaced_while_it_runs  # noqa: F401
from wine_fixtures import windows_path


@pytest.fixture(scope="session")
def program(windows_program):
    return windows_program


def assert_failed_with_os_error(run, copy, path):
    """A failure line "git pull failed: <operation> [<other path>] <path>:
    <system message>" for a path of the working copy."""
    assert run.returncode == 1
    written = re.escape(windows_path(copy.path).encode()) + rb"[^ ]*" + \
        re.escape(os.fsencode(path.name))
    pattern = rb"git pull failed: \w+ ([^ ]+ )?" + written + rb": [^\n]+"
    assert re.match(failure_line_pattern(pattern), run.stderr), run.stderr


def test_executable_files_count_only_when_really_changed(origin, working_copy_of):
    origin.commit({"tools/build.sh": "#!/bin/sh\necho build\n"}, push=False)
    (origin.author / "tools" / "build.sh").chmod(0o755)
    origin.git("update-index", "--chmod=+x", "tools/build.sh")
    origin.git("commit", "-q", "-m", "executable")
    origin.push("main")
    copy = working_copy_of(origin)

    # Every pull after the one that wrote it goes ahead.
    for step in ("second", "third"):
        target = origin.commit({"README": f"{step}\n"})
        assert_succeeded(copy.run(), copy)
        copy.assert_consistent(target)
    assert copy.git("ls-files", "-s", "tools/build.sh").startswith("100755 ")
    assert_succeeded(copy.run(), copy, UP_TO_DATE)

    (copy.path / "tools" / "build.sh").write_text("#!/bin/sh\necho mine\n")
    origin.commit({"README": "fourth\n"})
    assert_failed(copy.run(), copy, "worktree contains unstaged changes")


def test_paths_longer_than_260_characters(origin, working_copy_of):
    copy = working_copy_of(origin)
    deep = "/".join(["a-directory-name-of-forty-characters-xxx"] * 7) + "/deep.txt"
    assert len(windows_path(copy.path / deep)) > 300
    target = origin.commit({deep: "deep\n"})

    assert_succeeded(copy.run(), copy)
    copy.assert_consistent(target)
    # Read back and checked like any other file.
    (copy.path / deep).write_text("edited\n")
    origin.commit({"README": "second\n"})
    assert_failed(copy.run(), copy, "worktree contains unstaged changes")
    (copy.path / deep).write_text("deep\n")
    target = origin.commit({deep: None})
    assert_succeeded(copy.run(), copy)
    copy.assert_consistent(target)
    assert not (copy.path / "a-directory-name-of-forty-characters-xxx").exists()


def test_name_past_the_file_system_limit_is_refused_before_any_change(origin, working_copy_of):
    copy = working_copy_of(origin)
    head, index = copy.rev("HEAD"), (copy.git_dir / "index").read_bytes()
    # A name of 256 characters: one past what a directory entry can hold.
    name = "n" * 256
    (origin.author / "README").write_text("second\n")
    origin.git("add", "README")
    blob = origin.git("hash-object", "-w", "README").strip()
    origin.git("update-index", "--add", "--cacheinfo", f"100644,{blob},dir/{name}")
    origin.git("commit", "-q", "-m", "a long name")
    origin.push("main")

    for _ in range(2):
        run = copy.run()
        assert_failed_with_os_error(run, copy, copy.path / "dir" / name)
        assert copy.rev("HEAD") == head
        assert (copy.git_dir / "index").read_bytes() == index
        assert (copy.path / "README").read_text() == "hello\n"
        assert not (copy.path / "dir").exists()


def test_file_held_open_by_another_program(origin, working_copy_of, wine, windows_tools):
    copy = working_copy_of(origin)
    target = origin.commit({"README": "second\n", "new.txt": "new\n",
                            "src/main.c": "int main(void) { return 1; }\n"})
    held = copy.path / "src" / "main.c"
    holder = wine.start_program(windows_tools / "hold_file.exe", [windows_path(held)])
    try:
        assert holder.stdout.readline() == b"held\n"
        run = copy.run()
    finally:
        holder.stdin.close()
        holder.wait(timeout=60)

    assert_failed_with_os_error(run, copy, held)
    copy.assert_fsck_clean()
    # Once the file is free, the next run completes the update.
    assert_succeeded(copy.run(), copy)
    copy.assert_consistent(target)
    assert_succeeded(copy.run(), copy, UP_TO_DATE)
