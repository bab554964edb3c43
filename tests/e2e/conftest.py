"""Shared fixtures of the end-to-end tests: the built executable and helpers
that make real working copies with git."""
import os
import pathlib
import shutil
import subprocess
import tempfile

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]

# Fixture modules of their own concern register here.
pytest_plugins = ["server_fixtures", "pull_fixtures", "wine_fixtures"]


@pytest.fixture(scope="session")
def refresh_binary() -> pathlib.Path:
    path = pathlib.Path(os.environ.get("REFRESH_BINARY", ROOT / "build" / "refresh"))
    if not path.exists():
        pytest.fail(f"refresh binary not found at {path}; build first or set REFRESH_BINARY")
    return path


def git(*args, cwd=None, env=None, check=True) -> str:
    """Runs the command-line git and returns its standard output."""
    full_env = dict(os.environ)
    full_env.update({
        "GIT_CONFIG_NOSYSTEM": "1",
        "GIT_AUTHOR_NAME": "Test", "GIT_AUTHOR_EMAIL": "test@example.com",
        "GIT_COMMITTER_NAME": "Test", "GIT_COMMITTER_EMAIL": "test@example.com",
        "HOME": tempfile.gettempdir(),
    })
    if env:
        full_env.update(env)
    result = subprocess.run(["git", *args], cwd=cwd, env=full_env, capture_output=True, check=False)
    if check and result.returncode != 0:
        raise AssertionError(f"git {' '.join(args)} failed: {result.stderr.decode(errors='replace')}")
    return result.stdout.decode()


class Run:
    def __init__(self, completed: subprocess.CompletedProcess):
        self.returncode = completed.returncode
        self.stdout = completed.stdout
        self.stderr = completed.stderr


def sanitizer_env() -> dict:
    """The sanitizer options of the test run, to hand on to the program."""
    return {key: os.environ[key] for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
            if key in os.environ}


def run_refresh(executable: pathlib.Path, env=None, args=(), cwd=None) -> Run:
    """Runs refresh with a clean environment plus `env`, returning its raw output."""
    full_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    full_env.update(sanitizer_env())
    if env:
        full_env.update(env)
    completed = subprocess.run([str(executable), *args], env=full_env, capture_output=True,
                               cwd=cwd, timeout=300, check=False)
    return Run(completed)


CREDENTIALS = {"TOLVEN_GIT_USERNAME": "user", "TOLVEN_GIT_PASSWORD": "secret"}

# The local date and time that begin a failure line.
DATE_PREFIX = rb"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "


def failure_line_pattern(message: bytes) -> bytes:
    """A regular expression for standard error holding exactly one failure line."""
    return rb"\A" + DATE_PREFIX + message + rb"\n\Z"


@pytest.fixture
def working_copy(tmp_path) -> pathlib.Path:
    """A fresh working copy made with git init, with one commit."""
    path = pathlib.Path(os.path.realpath(tmp_path)) / "work"
    path.mkdir()
    git("init", "-q", "-b", "main", str(path))
    (path / "README").write_text("hello\n")
    git("add", "README", cwd=path)
    git("commit", "-q", "-m", "first", cwd=path)
    return path


def install_refresh(binary: pathlib.Path, directory: pathlib.Path, name="refresh") -> pathlib.Path:
    """Copies the built executable into a directory, as a user installs it."""
    target = directory / name
    shutil.copy2(binary, target)
    return target


class Program:
    """The program under test as the pull tests see it: which file to install
    in a working copy, how to run it, and how it prints a directory. This one
    is the build for this machine; the Windows tests put the Windows build run
    under wine in its place."""

    def __init__(self, binary: pathlib.Path):
        self.binary = binary
        self.name = "refresh"

    def install(self, directory: pathlib.Path) -> pathlib.Path:
        return install_refresh(self.binary, directory, self.name)

    def run(self, executable: pathlib.Path, env=None) -> Run:
        return run_refresh(executable, env=env)

    def printed(self, path: pathlib.Path) -> str:
        return str(path)


@pytest.fixture(scope="session")
def program(refresh_binary) -> Program:
    return Program(refresh_binary)
