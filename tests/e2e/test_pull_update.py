"""The update at the end of a pull, through the built executable: what it
writes into the working tree, and the local changes that refuse it."""
import os
import shutil
import stat

import pytest

from test_pull import UP_TO_DATE, assert_failed, assert_succeeded


def test_update_writes_modes_links_and_new_directories(origin, working_copy_of):
    copy = working_copy_of(origin)
    origin.commit({"tools/run.sh": "#!/bin/sh\necho run\n", "src/main.c": None,
                   "src/main.c/inside.txt": "a directory where a file was\n"})
    origin.git("update-index", "--chmod=+x", "tools/run.sh")
    os.symlink("../README", origin.author / "tools" / "readme-link")
    origin.git("add", "tools/readme-link")
    origin.git("commit", "-q", "-m", "modes and links")
    origin.push("main")
    target = origin.rev("main")

    assert_succeeded(copy.run(), copy)
    copy.assert_consistent(target)
    assert os.stat(copy.path / "tools" / "run.sh").st_mode & stat.S_IXUSR
    assert not os.stat(copy.path / "README").st_mode & stat.S_IXUSR
    assert os.readlink(copy.path / "tools" / "readme-link") == "../README"
    assert (copy.path / "src" / "main.c" / "inside.txt").is_file()


@pytest.mark.parametrize("change", ["edit", "delete", "edit untouched"])
def test_local_changes_refuse_the_update(origin, working_copy_of, change):
    copy = working_copy_of(origin)
    head, index = copy.rev("HEAD"), (copy.git_dir / "index").read_bytes()
    # "edit untouched": a file that the new commit leaves as it is.
    name = "src/main.c" if change == "edit untouched" else "README"
    if change == "delete":
        (copy.path / name).unlink()
    else:
        (copy.path / name).write_text("edited locally\n")
    target = origin.commit({"README": "second\n"})

    for _ in range(2):  # the next run refuses again
        assert_failed(copy.run(), copy, "worktree contains unstaged changes")
        assert copy.rev("HEAD") == head
        assert (copy.git_dir / "index").read_bytes() == index
        assert copy.rev("refs/remotes/origin/main") == target
        copy.assert_fsck_clean()
    if change != "delete":
        assert (copy.path / name).read_text() == "edited locally\n"

    copy.git("checkout", "--", name)
    assert_succeeded(copy.run(), copy)
    copy.assert_consistent(target)


@pytest.mark.parametrize("change", ["replaced", "removed"])
def test_tracked_program_replaced_while_it_runs(origin, working_copy_of, program, change):
    # A repository that carries the program itself, executable as installed.
    binary = program.binary.read_bytes()
    shutil.copy2(program.binary, origin.author / program.name)
    origin.git("add", program.name)
    origin.git("commit", "-q", "-m", "the program")
    origin.push("main")
    copy = working_copy_of(origin)
    assert copy.status() == ""
    later = binary + b"\0a later build\n"
    target = origin.commit({program.name: later if change == "replaced" else None})

    def set_aside():
        return [name for name, data in copy.files().items() if data == binary]

    assert_succeeded(copy.run(), copy)
    copy.assert_fsck_clean()
    assert copy.rev("HEAD") == target
    # The running file went into the Git directory, out of the working tree's view.
    assert copy.status() == ""
    assert len(set_aside()) == 1
    if change == "replaced":
        assert copy.executable.read_bytes() == later
    else:
        assert not copy.executable.exists()
        program.install(copy.path)

    # The next run deletes it.
    assert_succeeded(copy.run(), copy, UP_TO_DATE)
    assert set_aside() == []
    assert copy.status() == ("" if change == "replaced" else f"?? {program.name}\n")
