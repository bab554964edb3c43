"""The update at the end of a pull, through the built executable: what it
writes into the working tree, and the local changes that refuse it."""
import os
import shutil
import stat

import pytest

from conftest import git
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


def write_tree(origin, entries) -> str:
    """Stores a tree object of (mode, name, id) entries exactly as given, in the
    author's repository: git would sort them and refuse to name a path twice."""
    data = b"".join(f"{mode} {name}".encode() + b"\0" + bytes.fromhex(oid) for mode, name, oid in entries)
    raw = origin.author / ".git" / "crafted-tree"
    raw.write_bytes(data)
    return origin.git("hash-object", "-w", "--literally", "-t", "tree", str(raw)).strip()


def blob(origin, text: str) -> str:
    path = origin.author / ".git" / "crafted-blob"
    path.write_text(text)
    return origin.git("hash-object", "-w", str(path)).strip()


@pytest.mark.parametrize("shape, path", [("one name twice", "dup"),
                                         ("a name with a slash beside its tree", "a/b")])
def test_tree_naming_a_path_twice_is_refused(origin, working_copy_of, shape, path):
    copy = working_copy_of(origin)
    head, index = copy.rev("HEAD"), (copy.git_dir / "index").read_bytes()
    first, second = blob(origin, "first\n"), blob(origin, "second\n")
    entries = []
    for line in origin.git("ls-tree", "main").splitlines():
        fields, name = line.split("\t", 1)
        mode, _, oid = fields.split()
        entries.append((mode.lstrip("0"), name, oid))
    if shape == "one name twice":
        extra = [("100644", "dup", first), ("100644", "dup", second)]
    else:
        extra = [("100644", "a/b", first), ("40000", "a", write_tree(origin, [("100644", "b", second)]))]
    crafted = origin.git("commit-tree", "-p", "main", "-m", shape, write_tree(origin, entries + extra)).strip()
    origin.git("update-ref", "refs/heads/main", crafted)
    origin.push("main")
    # What fsck says of the crafted tree itself, which the fetch stores as sent.
    crafted_faults = ("duplicateEntries", "treeNotSorted", "fullPathname")

    for _ in range(2):  # refused before any change, and again on the next run
        assert_failed(copy.run(), copy, f'invalid path: "{path}"')
        assert copy.rev("HEAD") == head
        assert (copy.git_dir / "index").read_bytes() == index
        assert not (copy.path / path.split("/")[0]).exists()
        copy.assert_consistent(head, fsck_ignore=crafted_faults)

    # Upstream repairs it: the next run converges.
    origin.git("read-tree", "main~1")
    target = origin.commit({path: "repaired\n"})
    assert_succeeded(copy.run(), copy)
    copy.assert_consistent(target, fsck_ignore=crafted_faults)
    assert_succeeded(copy.run(), copy, UP_TO_DATE)


def test_fetch_into_the_checked_out_branch(origin, working_copy_of):
    copy = working_copy_of(origin)
    copy.git("config", "--add", "remote.origin.fetch", "+refs/heads/main:refs/heads/main")
    head = copy.rev("HEAD")
    target = origin.commit({"README": "second\n", "src/new.c": "// new\n"})

    # A refused update leaves the branch with the files, so a later run tries again.
    (copy.path / "src" / "main.c").write_text("edited locally\n")
    assert_failed(copy.run(), copy, "worktree contains unstaged changes")
    assert copy.rev("refs/heads/main") == head
    assert copy.rev("refs/remotes/origin/main") == target
    copy.git("checkout", "--", "src/main.c")

    assert_succeeded(copy.run(), copy)
    copy.assert_consistent(target)
    assert_succeeded(copy.run(), copy, UP_TO_DATE)


def test_initialised_submodule_gets_an_empty_repository(origin, working_copy_of):
    url = "https://example.invalid/lib.git"
    (origin.author / ".gitmodules").write_text(f'[submodule "lib"]\n\tpath = vendor/lib\n\turl = {url}\n')
    origin.git("add", ".gitmodules")
    origin.git("update-index", "--add", "--cacheinfo", f"160000,{origin.rev('main')},vendor/lib")
    origin.git("commit", "-q", "-m", "submodule")
    origin.push("main")
    copy = working_copy_of(origin)
    copy.git("submodule", "init")
    assert not (copy.git_dir / "modules").exists()
    # Committed by hand: the author has no directory for the gitlink, which "git add -A" would drop.
    (origin.author / "README").write_text("second\n")
    origin.git("commit", "-q", "-m", "second", "README")
    origin.push("main")
    target = origin.rev("main")

    assert_succeeded(copy.run(), copy)
    module = copy.git_dir / "modules" / "lib"
    assert (module / "HEAD").read_text() == "ref: refs/heads/master\n"
    assert (copy.path / "vendor" / "lib" / ".git").read_text() == "gitdir: ../../.git/modules/lib\n"
    submodule = copy.path / "vendor" / "lib"
    assert git("rev-parse", "--absolute-git-dir", cwd=submodule).strip() == str(module)
    assert git("config", "remote.origin.url", cwd=submodule).strip() == url
    assert git("status", "--porcelain", cwd=submodule) == ""
    copy.assert_fsck_clean()
    copy.assert_index_holds(target)
    assert copy.rev("HEAD") == target
    assert copy.status() == "?? refresh\n"
    assert (copy.path / "README").read_text() == "second\n"
    assert_succeeded(copy.run(), copy, UP_TO_DATE)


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
