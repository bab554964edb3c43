"""Fixtures for end-to-end pulls: a bare repository of each test's own behind
nginx + git http-backend (basic authentication), an author clone that makes and
pushes commits to it, and working copies with the built executable at their top.

- `pull_server`: one GitHttpServer for the session over a directory in which
  every test gets repositories of its own.
- `origin`: a fresh Origin (bare repository with one commit on "main").
- `working_copy_of`: makes a WorkingCopy of an Origin (a clone whose "origin"
  URL is the server's) with refresh installed in it.
"""
import os
import pathlib
import re
import subprocess
import time

import pytest

import servers
from conftest import Program, git
from server_fixtures import PASSWORD, USER

AUTH = {"TOLVEN_GIT_USERNAME": USER, "TOLVEN_GIT_PASSWORD": PASSWORD}


def write_files(top: pathlib.Path, files: dict):
    """Writes each path's text (or bytes); None deletes the path."""
    for name, content in files.items():
        path = top / name
        if content is None:
            path.unlink()
            continue
        path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, bytes):
            path.write_bytes(content)
        else:
            path.write_text(content)


class Origin:
    """A bare repository served by `server`, with an author clone beside it."""

    def __init__(self, server: servers.GitHttpServer, root: pathlib.Path, name: str):
        self.server = server
        self.name = name
        self.bare = root / f"{name}.git"
        self.author = root / f"{name}.author"
        git("init", "-q", "--bare", "-b", "main", str(self.bare))
        git("init", "-q", "-b", "main", str(self.author))
        git("remote", "add", "origin", str(self.bare), cwd=self.author)

    def url(self, scheme="http") -> str:
        base = self.server.http_url if scheme == "http" else self.server.https_url()
        return f"{base}/{self.name}.git"

    def commit(self, files: dict, message="change", branch="main", push=True) -> str:
        """Commits `files` (path -> text, None deletes) on `branch` and pushes it."""
        if self.has_commits():
            exists = git("rev-parse", "-q", "--verify", f"refs/heads/{branch}", cwd=self.author,
                         check=False).strip()
            git("checkout", "-q", *([branch] if exists else ["-b", branch]), cwd=self.author)
        write_files(self.author, files)
        git("add", "-A", ".", cwd=self.author)
        git("commit", "-q", "--allow-empty", "-m", message, cwd=self.author)
        if push:
            self.push(branch)
        return self.rev(branch)

    def tag(self, name: str, target: str, annotated=False):
        """Tags `target` (lightweight, or annotated) and pushes the tag."""
        git("tag", "-f", *(["-a", "-m", name] if annotated else []), name, target, cwd=self.author)
        self.push(f"+refs/tags/{name}")

    def git(self, *args) -> str:
        return git(*args, cwd=self.author)

    def has_commits(self) -> bool:
        return git("rev-parse", "-q", "--verify", "HEAD", cwd=self.author, check=False).strip() != ""

    def push(self, *refspecs: str, force=False):
        git("push", "-q", *(["--force"] if force else []), "origin", *refspecs, cwd=self.author)

    def rev(self, name: str) -> str:
        return git("rev-parse", name, cwd=self.author).strip()

    def access_lines(self):
        """The lines of nginx's access log that name this repository. nginx
        writes a line just after its answer, so the log is read until it has
        stopped growing for a moment."""
        marker = f"/{self.name}.git/"
        lines, deadline = None, time.monotonic() + 2
        while True:
            current = [line for line in self.server.access_lines() if marker in line]
            if current == lines or time.monotonic() > deadline:
                return current
            lines = current
            time.sleep(0.1)


class WorkingCopy:
    """A working copy with the program installed at its top."""

    def __init__(self, path: pathlib.Path, program: Program):
        self.path = path
        self.program = program
        self.executable = program.install(path)
        self.git_dir = path / ".git"

    @property
    def printed_directory(self) -> str:
        return self.program.printed(self.path)

    def run(self, env=None):
        return self.program.run(self.executable, env={**AUTH, **(env or {})})

    def git(self, *args, check=True) -> str:
        return git(*args, cwd=self.path, check=check)

    def rev(self, name: str) -> str:
        return self.git("rev-parse", "-q", "--verify", name, check=False).strip()

    def refs(self) -> dict:
        """Every reference (name -> id) as git sees it, HEAD included."""
        listing = self.git("show-ref", "--head", check=False)
        return {name: sha for sha, name in (line.split(" ", 1) for line in listing.splitlines())}

    def files(self) -> dict:
        """Path (relative to the Git directory) -> bytes of every file in it."""
        result = {}
        for directory, _, names in os.walk(self.git_dir):
            for name in names:
                path = pathlib.Path(directory) / name
                result[str(path.relative_to(self.git_dir))] = path.read_bytes()
        return result

    def tree(self) -> dict:
        """Path -> bytes of every file of the working tree outside .git (a link's
        target for a symbolic link), refresh excepted."""
        result = {}
        for directory, subdirs, names in os.walk(self.path):
            subdirs[:] = [d for d in subdirs if d != ".git"]
            for name in names:
                path = pathlib.Path(directory) / name
                relative = str(path.relative_to(self.path))
                if relative == self.program.name:
                    continue
                result[relative] = os.fsencode(os.readlink(path)) if path.is_symlink() \
                    else path.read_bytes()
        return result

    def status(self) -> str:
        return self.git("status", "--porcelain", "--untracked-files=all")

    def assert_fsck_clean(self, ignore=()):
        """git fsck finds nothing, but for the object faults named in `ignore`
        (fsck message ids such as "duplicateEntries": what a server sent)."""
        settings = [arg for fault in ignore for arg in ("-c", f"fsck.{fault}=ignore")]
        fsck = subprocess.run(["git", *settings, "fsck", "--strict", "--no-dangling"], cwd=self.path,
                              capture_output=True, text=True, check=False)
        output = fsck.stdout + fsck.stderr
        assert fsck.returncode == 0 and not re.search(r"error|missing|broken", output), output

    def assert_index_holds(self, commit: str):
        """The index holds exactly the entries of `commit`'s tree, each path once, at stage 0."""
        def records(*args):
            for record in self.git(*args, "-z").split("\0"):
                if record:
                    fields, path = record.split("\t", 1)
                    yield fields.split() + [path]
        staged = [(mode, oid, stage, path) for mode, oid, stage, path in records("ls-files", "--stage")]
        committed = [(mode, oid, "0", path) for mode, _, oid, path in records("ls-tree", "-r", commit)]
        assert staged == committed

    def assert_consistent(self, head: str, untracked=(), fsck_ignore=()):
        """After a successful pull: fsck clean, HEAD at `head`, the index at its
        tree, nothing modified."""
        self.assert_fsck_clean(fsck_ignore)
        assert self.rev("HEAD") == head
        self.assert_index_holds(head)
        expected = sorted([f"?? {self.program.name}", *(f"?? {name}" for name in untracked)])
        assert sorted(self.status().splitlines()) == expected
        committed = {name: self.git("show", f"HEAD:{name}").encode()
                     for name in self.git("ls-tree", "-r", "--name-only", "HEAD").splitlines()}
        tree = {name: data for name, data in self.tree().items() if name not in untracked}
        assert tree == committed


@pytest.fixture(scope="session")
def pull_server(test_ca, tmp_path_factory):
    root = tmp_path_factory.mktemp("pull-repos")
    with servers.GitHttpServer(root, users={USER: PASSWORD}, ca=test_ca,
                               work=tmp_path_factory.mktemp("pull-nginx")) as server:
        yield server


@pytest.fixture
def origin(pull_server, request) -> Origin:
    """A bare repository of the test's own with one commit on "main"."""
    name = re.sub(r"[^A-Za-z0-9_-]+", "-", request.node.name).strip("-")
    repository = Origin(pull_server, pull_server.repos, name)
    repository.commit({"README": "hello\n", "docs/guide/intro.txt": "intro\n",
                       "src/main.c": "int main(void) { return 0; }\n"}, message="first")
    return repository


@pytest.fixture
def working_copy_of(program, tmp_path):
    """Makes a working copy of an Origin: a git clone (extra clone arguments
    allowed) whose "origin" URL then points at the HTTP server."""
    counter = [0]

    def make(origin: Origin, *clone_args, scheme="http") -> WorkingCopy:
        counter[0] += 1
        path = pathlib.Path(os.path.realpath(tmp_path)) / f"work{counter[0]}"
        git("clone", "-q", *clone_args, f"file://{origin.bare}", str(path))
        git("remote", "set-url", "origin", origin.url(scheme), cwd=path)
        return WorkingCopy(path, program)

    return make


@pytest.fixture
def fresh_working_copy(program, tmp_path):
    """A working copy made with `git init` alone, refresh installed: no commit yet."""
    def make(origin: Origin, branch="main") -> WorkingCopy:
        path = pathlib.Path(os.path.realpath(tmp_path)) / f"fresh-{branch}"
        git("init", "-q", "-b", branch, str(path))
        git("remote", "add", "origin", origin.url(), cwd=path)
        return WorkingCopy(path, program)

    return make
