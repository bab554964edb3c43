"""The update at the end of a pull, through the built executable: what it
writes into the working tree, and the local changes that refuse it."""
import os
import stat

import pytest

from test_pull import assert_failed, assert_succeeded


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
