"""pytest fixtures around the test servers of servers.py.

- `test_ca`: the run's certificate authority (REFRESH_TEST_CA when
  scripts/test-namespace made it, else a fresh one that nothing trusts);
  `trusted_ca` skips a test when the trust store lacks it.
- `test_hosts`: skips a test unless git.test and mirror.test resolve to 127.0.0.1.
- `sample_repos`: a directory with the bare repository "repo.git" (two commits
  on "main") made with git; read-only for the tests.
- `git_http`: nginx + git http-backend over `sample_repos`, user "alice" with
  password "s3cret", HTTP and HTTPS (HTTP/2).
- `scriptable` / `scriptable_tls`: ScriptableServer instances (plain / HTTPS
  with a certificate of the trusted CA), fresh per test.
- `tinyproxy`, `microsocks`: real proxies, fresh per test.
"""
import os
import pathlib
import subprocess

import pytest

import servers

USER = "alice"
PASSWORD = "s3cret"


def make_bare_repository(directory: pathlib.Path, name="repo.git", commits=2) -> pathlib.Path:
    """A bare repository with `commits` commits on "main", made with git."""
    env = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", HOME=str(directory),
               GIT_AUTHOR_NAME="Test", GIT_AUTHOR_EMAIL="test@example.com",
               GIT_COMMITTER_NAME="Test", GIT_COMMITTER_EMAIL="test@example.com")
    work = directory / (name + ".work")
    subprocess.run(["git", "init", "-q", "-b", "main", str(work)], check=True, env=env)
    for i in range(commits):
        (work / f"file{i}.txt").write_text(f"content {i}\n")
        subprocess.run(["git", "-C", str(work), "add", "."], check=True, env=env)
        subprocess.run(["git", "-C", str(work), "commit", "-q", "-m", f"commit {i}"], check=True, env=env)
    bare = directory / name
    subprocess.run(["git", "clone", "-q", "--bare", str(work), str(bare)], check=True, env=env)
    return bare


@pytest.fixture(scope="session")
def test_ca(tmp_path_factory):
    directory = os.environ.get("REFRESH_TEST_CA")
    return servers.TestCA(directory or tmp_path_factory.mktemp("ca"))


@pytest.fixture(scope="session")
def trusted_ca(test_ca):
    if not servers.test_ca_is_trusted(test_ca.pem):
        pytest.skip("the test CA is not in the system trust store; run under scripts/test-namespace")
    return test_ca


@pytest.fixture(scope="session")
def test_hosts():
    if not servers.test_names_resolve():
        pytest.skip("git.test does not resolve to 127.0.0.1; run under scripts/test-namespace")
    return servers.TEST_HOST_NAMES


@pytest.fixture(scope="session")
def sample_repos(tmp_path_factory) -> pathlib.Path:
    root = tmp_path_factory.mktemp("repos")
    make_bare_repository(root)
    return root


@pytest.fixture(scope="session")
def git_http(sample_repos, test_ca, tmp_path_factory):
    with servers.GitHttpServer(sample_repos, users={USER: PASSWORD}, ca=test_ca,
                               work=tmp_path_factory.mktemp("nginx")) as server:
        yield server


@pytest.fixture
def scriptable():
    with servers.ScriptableServer() as server:
        yield server


@pytest.fixture
def scriptable_tls(trusted_ca, tmp_path):
    cert, key = trusted_ca.issue(tmp_path / "tls")
    with servers.ScriptableServer(tls=(cert, key)) as server:
        yield server


@pytest.fixture
def tinyproxy(tmp_path):
    with servers.Tinyproxy(work=tmp_path / "tinyproxy") as proxy:
        yield proxy


@pytest.fixture
def microsocks(tmp_path):
    with servers.Microsocks(work=tmp_path / "microsocks") as proxy:
        yield proxy
