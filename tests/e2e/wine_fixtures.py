"""The Windows build under wine, for the Windows end-to-end tests.

- `windows_build`: the Windows build directory (REFRESH_WINDOWS_BUILD_DIR,
  else build-windows/ of the tree) with refresh.exe and the test programs of
  tests/tools; skips the test when there is none and no directory was named.
- `wine`: one wine environment for the session: a WINEPREFIX of its own, its
  wineserver started once, detached from the test's streams (wine's service
  processes inherit the standard streams of whoever starts them, and a
  captured run would then wait for them forever), and ended at the end.
- `windows_program`: a conftest.Program that installs refresh.exe and runs it
  under wine; a test module puts it in place of `program` to run the pull
  tests with the Windows build.

Paths: wine's drive Z: is the host's root, so a host path /a/b is Z:\\a\\b for
the Windows program.
"""
import os
import pathlib
import shlex
import shutil
import subprocess

import pytest

from conftest import ROOT, Program, Run

WINE_TIMEOUT = 300


def windows_path(path) -> str:
    """The host path as the Windows program sees it, on drive Z:."""
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


class Wine:
    """A wine prefix with a running wineserver; runs Windows programs in it."""

    def __init__(self, prefix: pathlib.Path, search_path=()):
        self.prefix = pathlib.Path(prefix)
        # Directories (host paths) that Windows programs search for programs.
        self.search_path = list(search_path)

    def environment(self, extra=None) -> dict:
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.environ.get("HOME", "/root"),
            "WINEPREFIX": str(self.prefix),
            "WINEDEBUG": "-all",
            # wineboot would offer to install .NET and the HTML engine.
            "WINEDLLOVERRIDES": "mscoree=;mshtml=",
            # The console's character set follows the host's locale.
            "LANG": "C.UTF-8",
        }
        if self.search_path:
            env["WINEPATH"] = ";".join(windows_path(p) for p in self.search_path)
        env.update(extra or {})
        return env

    def _detached(self, *command):
        subprocess.run(command, env=self.environment(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                       timeout=WINE_TIMEOUT)

    def start(self):
        self.prefix.mkdir(parents=True, exist_ok=True)
        # A persistent server for the session; every program after it starts fast.
        self._detached("wineserver", "-p")
        self._detached("wine", "wineboot", "--init")
        self._detached("wine", "winecfg", "-v", "win10")

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.environment(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        subprocess.run(["wineserver", "-w"], env=self.environment(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False,
                       timeout=60)

    def command(self, program, args=()) -> list:
        return ["wine", str(program), *args]

    def run(self, program, args=(), env=None, cwd=None, terminal=False) -> Run:
        """Runs a Windows program (a host path or a Windows path) with a clean
        environment plus `env`. With `terminal`, its standard streams are a
        pseudo-terminal (script(1)), whose output comes back as stdout."""
        command = self.command(program, args)
        if terminal:
            # Wide enough that no line wraps.
            command = ["script", "-qefc", "stty cols 1000 && " + shlex.join(command), "/dev/null"]
        completed = subprocess.run(command, env=self.environment(env), capture_output=True,
                                   stdin=subprocess.DEVNULL, cwd=cwd, timeout=WINE_TIMEOUT,
                                   check=False)
        return Run(completed)

    def start_program(self, program, args=(), env=None) -> subprocess.Popen:
        """Starts a Windows program with pipes on its standard streams."""
        return subprocess.Popen(self.command(program, args), env=self.environment(env),
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)


class WindowsProgram(Program):
    """refresh.exe run under wine, printing directories as Windows paths."""

    def __init__(self, binary: pathlib.Path, wine: Wine):
        super().__init__(binary)
        self.name = "refresh.exe"
        self.wine = wine

    def install(self, directory):
        # git on this side must not compare execute bits either, as in a
        # working copy that git made on Windows.
        subprocess.run(["git", "-C", str(directory), "config", "core.fileMode", "false"],
                       capture_output=True, check=False)
        return super().install(directory)

    def run(self, executable, env=None) -> Run:
        return self.wine.run(windows_path(executable), env=env)

    def printed(self, path) -> str:
        return windows_path(path)


@pytest.fixture(scope="session")
def windows_build() -> pathlib.Path:
    named = os.environ.get("REFRESH_WINDOWS_BUILD_DIR")
    directory = pathlib.Path(named or ROOT / "build-windows")
    if not (directory / "refresh.exe").exists():
        if named:
            pytest.fail(f"no refresh.exe in {directory}; run scripts/build-windows")
        pytest.skip("no Windows build; run scripts/build-windows and set REFRESH_WINDOWS_BUILD_DIR")
    if shutil.which("wine") is None:
        pytest.fail("wine is not installed")
    return directory


@pytest.fixture(scope="session")
def windows_tools(windows_build) -> pathlib.Path:
    return windows_build / "tests" / "tools"


@pytest.fixture(scope="session")
def wine(windows_build, windows_tools, tmp_path_factory):
    # The relay that stands in for git-upload-pack is found through the search path.
    session = Wine(tmp_path_factory.mktemp("wineprefix"), search_path=[windows_tools])
    session.start()
    try:
        yield session
    finally:
        session.stop()


@pytest.fixture(scope="session")
def windows_program(windows_build, wine) -> WindowsProgram:
    return WindowsProgram(windows_build / "refresh.exe", wine)
