"""The Windows build end to end: refresh.exe under wine at the top of real
working copies, against the same servers as the other end-to-end tests.

The pull tests of test_pull.py and test_pull_update.py run here a second time
with refresh.exe in place of the program of this machine; the tests below
them show what is Windows' own: paths as Windows stores them, the console,
environment names, the local transport through a Windows child process, and
the trust store that wine builds for Windows programs.
"""
import re

import pytest

import servers
from conftest import failure_line_pattern, git
from pull_fixtures import AUTH
from server_fixtures import PASSWORD, USER
from test_pull import (UP_TO_DATE, UPDATED, assert_failed, assert_succeeded,  # noqa: F401
                       test_nothing_new_needs_only_the_discovery, test_pull_brings_commits,
                       test_wrong_password_shows_the_servers_answer)
from test_pull_update import test_local_changes_refuse_the_update  # noqa: F401
from wine_fixtures import windows_path


@pytest.fixture(scope="session")
def program(windows_program):
    return windows_program


def screen_text(raw: bytes) -> str:
    """What a terminal shows of wine's console output: cursor moves to the
    right become blanks, other control sequences and carriage returns go."""
    text = raw.decode("utf-8")
    text = re.sub(r"\x1b\[(\d*)C", lambda m: " " * int(m.group(1) or 1), text)
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text)
    return text.replace("\r", "")


def clone(origin, path, url=None):
    """A working copy of `origin` at `path`, fetching from `url` (the HTTP URL by default)."""
    git("clone", "-q", f"file://{origin.bare}", str(path))
    git("remote", "set-url", "origin", url or origin.url(), cwd=path)
    return path


# --- the pull: the whole road over HTTP and HTTPS ---------------------------------------------

def test_pull_over_https_with_http2_by_host_name(origin, working_copy_of, trusted_ca, test_hosts):
    copy = working_copy_of(origin)
    copy.git("remote", "set-url", "origin",
             f"{origin.server.https_url('git.test')}/{origin.name}.git")
    target = origin.commit({"README": "second\n", "src/new.c": "// new\n"})
    logged = len(origin.access_lines())

    assert_succeeded(copy.run(), copy)
    copy.assert_consistent(target)
    lines = origin.access_lines()[logged:]
    assert len(lines) == 2 and all(" 200 HTTP/2.0 auth=alice" in line for line in lines), lines
    assert_succeeded(copy.run(), copy, UP_TO_DATE)


def test_refused_tree_changes_nothing(origin, working_copy_of):
    copy = working_copy_of(origin)
    head, index = copy.rev("HEAD"), (copy.git_dir / "index").read_bytes()
    origin.commit({"README": "second\n", "src/aux.c": "int x;\n"})

    for _ in range(2):
        assert_failed(copy.run(), copy, 'openfile: invalid path: "src/aux.c"')
        assert copy.rev("HEAD") == head
        assert (copy.git_dir / "index").read_bytes() == index
        assert (copy.path / "README").read_text() == "hello\n"
        assert not (copy.path / "src" / "aux.c").exists()
    copy.assert_fsck_clean()


@pytest.mark.parametrize("proxy", ["tinyproxy", "microsocks"])
def test_pull_over_https_through_a_proxy(origin, working_copy_of, trusted_ca, test_hosts, proxy,
                                         request):
    server = request.getfixturevalue(proxy)
    url = server.url if proxy == "tinyproxy" else server.url("socks5h")
    copy = working_copy_of(origin)
    port = origin.server.https_port
    copy.git("remote", "set-url", "origin", f"https://git.test:{port}/{origin.name}.git")
    target = origin.commit({"README": "second\n"})

    assert_succeeded(copy.run(env={"HTTPS_PROXY": url}), copy)
    copy.assert_consistent(target)
    seen = f"CONNECT git.test:{port} " if proxy == "tinyproxy" else f"connected to git.test:{port}"
    assert seen in server.log_text()


# --- HTTPS: what Windows trusts ---------------------------------------------------------------

@pytest.mark.parametrize("certificate", ["unknown authority", "other name"])
def test_untrusted_certificates_are_refused(origin, working_copy_of, trusted_ca, test_hosts,
                                            tmp_path, certificate):
    if certificate == "unknown authority":
        issuer, names = servers.TestCA(tmp_path / "stranger", name="stranger CA"), ("git.test",)
    else:
        issuer, names = trusted_ca, ("other.example",)
    cert = issuer.issue(tmp_path / "tls", names=names, ips=())
    copy = working_copy_of(origin)
    head = copy.rev("HEAD")
    with servers.ScriptableServer(tls=cert) as server:
        url = f"{server.url('git.test')}/{origin.name}.git"
        copy.git("remote", "set-url", "origin", url)
        run = copy.run()
        assert server.requests == []
    assert run.returncode == 1
    prefix = f'git pull failed: Get "{url}/info/refs?service=git-upload-pack": '
    assert re.match(failure_line_pattern(re.escape(prefix.encode()) + rb"[^\n]+"), run.stderr), \
        run.stderr
    assert copy.rev("HEAD") == head


# --- the local transport: git-upload-pack as a Windows child process --------------------------

@pytest.mark.parametrize("form", ["path", "file-url"])
def test_pull_from_a_local_remote_through_git_upload_pack(origin, working_copy_of, form):
    copy = working_copy_of(origin)
    # git-upload-pack gets the path as the URL writes it.
    path = windows_path(origin.bare)
    if form == "file-url":
        path = path.replace("\\", "/")
    copy.git("remote", "set-url", "origin", path if form == "path" else "file:///" + path)
    origin.commit({"README": "second\n"})
    target = origin.commit({"src/main.c": None})

    with servers.UploadPackRelay() as relay:
        relayed = {"REFRESH_RELAY_PORT": str(relay.port)}
        assert_succeeded(copy.run(env=relayed), copy)
        copy.assert_consistent(target)
        assert_succeeded(copy.run(env=relayed), copy, UP_TO_DATE)
        assert relay.calls == [[path], [path]]

        git("remote", "set-url", "origin", path + "-missing", cwd=copy.path)
        assert_failed(copy.run(env=relayed), copy, "repository not found")


# --- the run's Windows rules ------------------------------------------------------------------

def test_printed_directory_is_stored_case_and_long_names(origin, program, wine, windows_tools,
                                                         tmp_path):
    top = clone(origin, tmp_path / "Mixed Case Working Copy")
    exe = program.install(top)
    stored = windows_path(top)
    short = wine.run(windows_tools / "short_path.exe", args=[windows_path(exe)])
    assert short.returncode == 0
    short_path = short.stdout.decode().strip()
    assert "~" in short_path.split("\\")[-2], short_path  # an 8.3 name for the directory

    expected = (f"Repository directory: {stored}\nPulling latest changes...\n"
                "Already up-to-date\n").encode()
    for started in (windows_path(exe).lower(), short_path, short_path.lower()):
        run = wine.run(started, env=AUTH)
        assert (run.returncode, run.stdout, run.stderr) == (0, expected, b""), started


def test_console_shows_non_ascii_letters_and_a_pipe_gets_utf8(origin, program, wine, tmp_path):
    top = clone(origin, tmp_path / "D\u00e9p\u00f4t \u65e5\u672c")
    exe = program.install(top)
    line = f"Repository directory: {windows_path(top)}"

    piped = wine.run(windows_path(exe), env=AUTH)
    assert piped.stdout == f"{line}\nPulling latest changes...\nAlready up-to-date\n".encode()

    console = wine.run(windows_path(exe), env=AUTH, terminal=True)
    assert console.returncode == 0, console.stdout
    assert screen_text(console.stdout).splitlines()[:3] == \
        [line, "Pulling latest changes...", "Already up-to-date"]


def test_environment_names_in_another_letter_case(origin, working_copy_of):
    copy = working_copy_of(origin)
    run = copy.program.run(copy.executable, env={"tolven_git_username": USER,
                                                 "Tolven_Git_Password": PASSWORD})
    assert_succeeded(run, copy, UP_TO_DATE)


@pytest.mark.parametrize("setup, stdout, message", [
    ("no credentials", "", b"GIT_USERNAME or GIT_PASSWORD environment variables are missing"),
    ("subdirectory", "directory", b"Failed to open git repository: repository does not exist"),
])
def test_failure_line(program, working_copy, setup, stdout, message):
    directory = working_copy / "sub" if setup == "subdirectory" else working_copy
    directory.mkdir(exist_ok=True)
    exe = program.install(directory)
    run = program.run(exe, env={} if setup == "no credentials" else AUTH)
    assert run.returncode == 1
    assert run.stdout == (f"Repository directory: {windows_path(directory)}\n".encode()
                          if stdout else b"")
    # The date and time, the message and a line feed alone.
    assert re.match(failure_line_pattern(re.escape(message)), run.stderr), run.stderr
    assert b"\r" not in run.stderr


def test_arguments_and_current_directory_change_nothing(origin, working_copy_of, wine, tmp_path):
    copy = working_copy_of(origin)
    run = wine.run(windows_path(copy.executable), args=["--help", "pull"], env=AUTH,
                   cwd=tmp_path)
    assert_succeeded(run, copy, UP_TO_DATE)
