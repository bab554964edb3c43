"""The transports against real servers on loopback, driven through transport_probe:
discovery and pack request over HTTP, HTTPS (HTTP/2) and a local git-upload-pack,
the requests' headers, redirects, credentials, statuses, TLS failures and proxies."""
import gzip
import os
import pathlib
import socket
import subprocess
import threading

import pytest

import servers
from server_fixtures import PASSWORD, USER, make_bare_repository
from servers import Response, basic, git_backend

ROOT = pathlib.Path(__file__).resolve().parents[2]
INFO_REFS = "/info/refs?service=git-upload-pack"


@pytest.fixture(scope="session")
def probe_binary() -> pathlib.Path:
    build = pathlib.Path(os.environ.get("REFRESH_BUILD_DIR", ROOT / "build"))
    path = build / "tests" / "tools" / "transport_probe"
    if not path.exists():
        pytest.fail(f"transport_probe not found at {path}; build first or set REFRESH_BUILD_DIR")
    return path


class ProbeRun:
    def __init__(self, completed, advertisement: pathlib.Path, answer: pathlib.Path):
        self.returncode = completed.returncode
        self.stdout = completed.stdout.decode(errors="replace")
        self.stderr = completed.stderr.decode(errors="replace")
        self.advertisement = advertisement.read_bytes() if advertisement.exists() else None
        self.answer = answer.read_bytes() if answer.exists() else None

    @property
    def error(self) -> str:
        assert self.returncode == 1, f"expected a failure, got {self.returncode}: {self.stdout}"
        assert self.stderr.startswith("error: "), self.stderr
        return self.stderr[len("error: "):-1]

    def ok(self):
        assert self.returncode == 0, self.stderr
        return self


@pytest.fixture
def probe(probe_binary, tmp_path):
    """Runs transport_probe in a clean environment (no proxy variables but those given)."""
    counter = [0]

    def run(url, request: bytes = None, env=None, user=USER, password=PASSWORD,
            install: pathlib.Path = None, extra=()) -> ProbeRun:
        counter[0] += 1
        base = tmp_path / f"probe{counter[0]}"
        base.mkdir()
        full_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                full_env[key] = os.environ[key]
        if user is not None:
            full_env.update(TOLVEN_GIT_USERNAME=user, TOLVEN_GIT_PASSWORD=password)
        full_env.update(env or {})
        args = [str(probe_binary), url, "--advertisement", str(base / "adv")]
        if request is not None:
            (base / "req").write_bytes(request)
            args += ["--request", str(base / "req"), "--answer", str(base / "answer")]
        if install is not None:
            args += ["--install", str(install)]
        args += list(extra)
        completed = subprocess.run(args, env=full_env, capture_output=True, timeout=120, check=False)
        return ProbeRun(completed, base / "adv", base / "answer")

    return run


def pkt(payload: bytes) -> bytes:
    return b"%04x" % (len(payload) + 4) + payload


def pkt_lines(data: bytes):
    """The payloads of the pkt-lines at the start of data (None for a flush-pkt), and the rest."""
    lines = []
    while len(data) >= 4:
        length = int(data[:4], 16)
        if length == 0:
            lines.append(None)
            data = data[4:]
            continue
        lines.append(data[4:length])
        data = data[length:]
    return lines, data


def head_of(advertisement: bytes) -> str:
    lines, _ = pkt_lines(advertisement)
    refs = [line for line in lines if line is not None and not line.startswith(b"# service=")]
    return refs[0][:40].decode()


def pack_request(want: str, flush_after_haves=False) -> bytes:
    """A request without side band, so that the pack follows the NAK raw."""
    body = pkt(f"want {want} ofs-delta no-progress\n".encode()) + b"0000"
    if flush_after_haves:
        body += b"0000"
    return body + pkt(b"done\n")


def assert_pack_holds(answer: bytes, commit: str, tmp_path: pathlib.Path):
    # A NAK for each flush-pkt after the haves and one for "done", then the pack.
    naks = 0
    while answer.startswith(b"0008NAK\n"):
        answer = answer[8:]
        naks += 1
    assert naks >= 1 and answer.startswith(b"PACK"), answer[:40]
    pack = tmp_path / "received.pack"
    pack.write_bytes(answer)
    subprocess.run(["git", "index-pack", str(pack)], check=True, capture_output=True)
    listing = subprocess.run(["git", "verify-pack", "-v", str(pack.with_suffix(".idx"))], check=True,
                             capture_output=True, text=True).stdout
    assert commit in listing


def empty_git_dir(tmp_path) -> pathlib.Path:
    git_dir = tmp_path / "receiver.git"
    subprocess.run(["git", "init", "-q", "--bare", str(git_dir)], check=True)
    return git_dir


def assert_installed(run: ProbeRun, git_dir: pathlib.Path, commit: str):
    """The probe installed a pack in git_dir that holds the commit and its whole tree."""
    assert run.stdout.splitlines()[-1].startswith("installed pack-"), run.stdout
    packs = list((git_dir / "objects" / "pack").glob("pack-*.pack"))
    assert len(packs) == 1
    subprocess.run(["git", "verify-pack", str(packs[0].with_suffix(".idx"))], check=True)
    subprocess.run(["git", "--git-dir", str(git_dir), "update-ref", "refs/heads/main", commit], check=True)
    subprocess.run(["git", "--git-dir", str(git_dir), "fsck", "--strict", "--no-dangling"], check=True,
                   capture_output=True)


def rev_parse(repo: pathlib.Path, name="main") -> str:
    return subprocess.run(["git", "-C", str(repo), "rev-parse", name], check=True, capture_output=True,
                          text=True).stdout.strip()


def moved(request, path):
    """The request with another path, leaving the recorded one as it came."""
    return servers.Request(request.method, path, request.headers, request.body)


def backend_under(root, prefix=""):
    """git http-backend for requests whose path may begin with `prefix`."""
    backend = git_backend(root)

    def handle(request):
        if prefix and request.path.startswith(prefix):
            return backend(moved(request, request.path[len(prefix):]))
        return backend(request)

    return handle


# --- discovery and pack over the real HTTP stack --------------------------------------------

@pytest.mark.parametrize("scheme", ["http", "https"])
def test_fetch_through_nginx(scheme, git_http, sample_repos, probe, tmp_path, request):
    if scheme == "https":
        request.getfixturevalue("trusted_ca")
    base = git_http.http_url if scheme == "http" else git_http.https_url()
    before = len(git_http.access_lines())
    commit = rev_parse(sample_repos / "repo.git")

    first = probe(base + "/repo.git").ok()
    assert first.advertisement.startswith(b"001e# service=git-upload-pack\n0000")
    assert head_of(first.advertisement) == commit
    git_dir = empty_git_dir(tmp_path)
    assert_installed(probe(base + "/repo.git", install=git_dir).ok(), git_dir, commit)

    lines = git_http.access_lines()[before:]
    assert len(lines) == 3, lines
    protocol = "HTTP/2.0" if scheme == "https" else "HTTP/1.1"
    for line in lines:
        assert f" 200 {protocol} auth={USER} " in line, line
        assert 'ua="refresh/' in line, line
    if scheme == "https":
        assert all("ssl=TLSv1.3" in line or "ssl=TLSv1.2" in line for line in lines), lines
    assert "POST /repo.git/git-upload-pack" in lines[-1]


def test_wrong_password_shows_the_servers_page(git_http, probe):
    run = probe(git_http.http_url + "/repo.git", password="wrong")
    assert run.error.startswith("authentication required: <html>")
    assert "401 Authorization Required" in run.error


# --- the requests' headers ------------------------------------------------------------------

def test_headers_of_discovery_and_pack_request(scriptable, sample_repos, probe, tmp_path):
    backend = git_backend(sample_repos)

    def handle(request):
        answer = backend(request)
        if request.method == "GET":  # the discovery answer comes gzip encoded
            answer.headers.append(("Content-Encoding", "gzip"))
            answer.body = gzip.compress(answer.body)
        return answer

    scriptable.handler = handle
    commit = rev_parse(sample_repos / "repo.git")
    # The URL's own user information gives way to the credentials.
    url = f"http://urluser:urlpass@127.0.0.1:{scriptable.port}/repo.git"
    run = probe(url, pack_request(commit)).ok()
    assert head_of(run.advertisement) == commit  # decoded from gzip
    assert_pack_holds(run.answer, commit, tmp_path)

    get, post = scriptable.requests
    assert get.method == "GET" and get.path == "/repo.git" + INFO_REFS
    assert sorted(get.header_names()) == ["accept", "accept-encoding", "authorization", "host",
                                          "user-agent"]
    assert get.header("Host") == f"127.0.0.1:{scriptable.port}"
    assert get.header("User-Agent").startswith("refresh/")
    assert get.header("Accept") == "*/*"
    assert get.header("Accept-Encoding") == "gzip"
    assert get.header("Authorization") == basic(USER, PASSWORD)

    assert post.method == "POST" and post.path == "/repo.git/git-upload-pack"
    assert sorted(post.header_names()) == ["accept", "accept-encoding", "authorization",
                                           "content-length", "content-type", "host", "user-agent"]
    assert post.header("Accept") == "application/x-git-upload-pack-result"
    assert post.header("Content-Type") == "application/x-git-upload-pack-request"
    assert post.header("Content-Length") == str(len(post.body))
    assert post.body == pack_request(commit)
    assert post.header("Authorization") == basic(USER, PASSWORD)
    assert post.header("User-Agent") == get.header("User-Agent")


def test_extra_agent_text_cannot_add_headers(scriptable, probe):
    scriptable.handler = lambda request: Response(200, body=b"0000")
    probe(f"http://127.0.0.1:{scriptable.port}/repo.git",
          env={"TOLVEN_GIT_EXTRA_AGENT": "ci\r\nX-Injected: yes"}).ok()
    (get,) = scriptable.requests
    assert "x-injected" not in get.header_names()
    assert get.header("User-Agent").endswith(" ci  X-Injected: yes")


@pytest.mark.parametrize("path,host,expected_path", [
    ("/repo/", "127.0.0.1", "/repo//info/refs?service=git-upload-pack"),
    ("/a%20b", "localhost", "/a%20b/info/refs?service=git-upload-pack"),
])
def test_discovery_url_is_built_from_the_endpoint(scriptable, probe, path, host, expected_path):
    scriptable.handler = lambda request: Response(200, body=b"0000")
    probe(f"http://{host}:{scriptable.port}{path}").ok()
    (get,) = scriptable.requests
    assert get.path == expected_path
    assert get.header("Host") == f"{host}:{scriptable.port}"


# --- statuses -------------------------------------------------------------------------------

@pytest.mark.parametrize("status,body,headers,expected", [
    (401, b"", [], "authentication required: "),
    (401, b"line one\nline two\n", [], "authentication required: line one\nline two\n"),
    (403, b"denied", [], "authorization failed: denied"),
    (404, b"no such repository", [], "repository not found: no such repository"),
    (500, b"hidden", [], 'unexpected client error: unexpected requesting '
                         '"http://u:***@127.0.0.1:{port}/repo.git/info/refs?service=git-upload-pack" '
                         'status code: 500'),
    (302, b"", [], 'unexpected client error: unexpected requesting '
                   '"http://u:***@127.0.0.1:{port}/repo.git/info/refs?service=git-upload-pack" '
                   'status code: 302'),
])
def test_discovery_status_texts(scriptable, probe, status, body, headers, expected):
    scriptable.handler = lambda request: Response(status, headers, body)
    run = probe(f"http://u:pw@127.0.0.1:{scriptable.port}/repo.git")
    assert run.error == expected.format(port=scriptable.port)
    assert "pw" not in run.stderr


@pytest.mark.parametrize("answer,expected", [
    (Response(401, body=b"who?"), "authentication required: who?"),
    (Response(404, body=b"gone"), "repository not found: gone"),
    (Response(500, body=b"hidden"), 'unexpected client error: unexpected requesting '
                                    '"http://127.0.0.1:{port}/repo.git/git-upload-pack" status code: 500'),
    (Response(307, [("Location", "/moved/git-upload-pack")]),
     'unexpected client error: Post "http://127.0.0.1:{port}/repo.git/git-upload-pack": '
     'http redirect: redirect on non-initial request to /moved/git-upload-pack'),
])
def test_pack_request_status_texts(scriptable, probe, answer, expected):
    scriptable.handler = lambda request: Response(200, body=b"0000") if request.method == "GET" else answer
    run = probe(f"http://127.0.0.1:{scriptable.port}/repo.git", b"0000")
    assert run.error == expected.format(port=scriptable.port)
    assert [r.method for r in scriptable.requests] == ["GET", "POST"]


def test_pack_cut_short_is_a_read_error(scriptable, probe):
    cut = b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0008NAK\nPACK"
    scriptable.handler = lambda request: Response(200, body=b"0000") if request.method == "GET" \
        else Response(raw=cut)
    run = probe(f"http://127.0.0.1:{scriptable.port}/repo.git", b"0000")
    assert "transfer closed" in run.error
    assert not run.error.startswith("unexpected client error")
    assert run.answer == b"0008NAK\nPACK"


# --- redirects ------------------------------------------------------------------------------

def hop_handler(root):
    """/hopN/... redirects to /hop(N-1)/...; /hop0/... is git http-backend."""
    backend = git_backend(root)

    def handle(request):
        first, _, rest = request.path[1:].partition("/")
        hops = int(first[3:])
        if hops == 0:
            return backend(moved(request, "/" + rest))
        return Response(302, [("Location", f"/hop{hops - 1}/{rest}")])

    return handle


def test_nine_redirects_are_followed_and_a_tenth_fails(scriptable, sample_repos, probe, tmp_path):
    scriptable.handler = hop_handler(sample_repos)
    commit = rev_parse(sample_repos / "repo.git")
    run = probe(f"http://127.0.0.1:{scriptable.port}/hop9/repo.git", pack_request(commit)).ok()
    assert_pack_holds(run.answer, commit, tmp_path)
    assert len(scriptable.requests) == 11
    assert scriptable.requests[-1].path == "/hop0/repo.git/git-upload-pack"
    # The pack request goes where the discovery ended, with the credentials (same host and port).
    assert scriptable.requests[-1].header("Authorization") == basic(USER, PASSWORD)
    assert scriptable.requests[1].header("Referer") == \
        f"http://127.0.0.1:{scriptable.port}/hop9/repo.git" + INFO_REFS

    scriptable.requests.clear()
    run = probe(f"http://127.0.0.1:{scriptable.port}/hop10/repo.git")
    assert run.error == 'Get "/hop0/repo.git/info/refs?service=git-upload-pack": ' \
                        'http redirect: too many redirects'
    assert len(scriptable.requests) == 10


def test_redirect_to_https_on_the_same_host_keeps_credentials_until_the_pack_request(
        scriptable, scriptable_tls, sample_repos, probe, tmp_path):
    tls_base = scriptable_tls.url("localhost")
    scriptable.handler = lambda request: Response(301, [("Location", tls_base + request.path)])
    scriptable_tls.handler = git_backend(sample_repos)
    commit = rev_parse(sample_repos / "repo.git")
    run = probe(f"http://x:y@localhost:{scriptable.port}/repo.git", pack_request(commit)).ok()
    assert_pack_holds(run.answer, commit, tmp_path)
    get, post = scriptable_tls.requests
    assert get.header("Authorization") == basic(USER, PASSWORD)
    assert get.header("Referer") == f"http://localhost:{scriptable.port}/repo.git" + INFO_REFS
    assert post.path == "/repo.git/git-upload-pack"
    assert post.header("Authorization") is None  # another port: the credentials are dropped


@pytest.mark.parametrize("first_host,second_host,redirect_has_auth", [
    ("127.0.0.1", "localhost", False),  # another host
    ("localhost", "sub.localhost", True),  # a subdomain of the first host
])
def test_redirect_to_another_host(scriptable, sample_repos, probe, first_host, second_host,
                                  redirect_has_auth):
    with servers.ScriptableServer(backend_under(sample_repos)) as other:
        target = f"http://{second_host}:{other.port}"
        scriptable.handler = lambda request: Response(302, [("Location", target + request.path)])
        commit = rev_parse(sample_repos / "repo.git")
        probe(f"http://{first_host}:{scriptable.port}/repo.git", pack_request(commit)).ok()
        get, post = other.requests
    assert scriptable.requests[0].header("Authorization") == basic(USER, PASSWORD)
    assert (get.header("Authorization") is not None) == redirect_has_auth
    assert post.header("Authorization") is None


def test_dropped_credentials_stay_dropped(scriptable, sample_repos, probe):
    backend = git_backend(sample_repos)
    with servers.ScriptableServer() as other:
        back = f"http://127.0.0.1:{scriptable.port}/final"
        other.handler = lambda request: Response(302, [("Location", back + request.path)])

        def handle(request):
            if request.path.startswith("/final/"):
                return backend(moved(request, request.path[len("/final"):]))
            return Response(302, [("Location", f"http://localhost:{other.port}{request.path}")])

        scriptable.handler = handle
        probe(f"http://127.0.0.1:{scriptable.port}/repo.git").ok()
        assert other.requests[0].header("Authorization") is None
    first, final = scriptable.requests
    assert first.header("Authorization") is not None
    assert final.header("Authorization") is None


@pytest.mark.parametrize("location,expected", [
    ("ftp://127.0.0.1/repo.git/info/refs", 'Get "ftp://127.0.0.1/repo.git/info/refs": '
                                            'http redirect: unsupported scheme "ftp"'),
    ("/elsewhere", 'http redirect: target "/elsewhere" does not end with /info/refs'),
])
def test_refused_redirects(scriptable, probe, location, expected):
    scriptable.handler = lambda request: Response(302, [("Location", location)]) \
        if request.path.startswith("/repo.git") else Response(404, body=b"not here")
    assert probe(f"http://127.0.0.1:{scriptable.port}/repo.git").error == expected


def test_https_is_never_redirected_to_http(scriptable, scriptable_tls, probe):
    plain = scriptable.url("localhost")
    scriptable_tls.handler = lambda request: Response(302, [("Location", plain + request.path)])
    run = probe(scriptable_tls.url("localhost") + "/repo.git")
    assert run.error == 'http redirect: changes scheme from "https" to "http"'
    assert scriptable.requests == []


# --- TLS ------------------------------------------------------------------------------------

def test_certificate_of_an_unknown_authority(tmp_path, probe):
    stranger = servers.TestCA(tmp_path / "stranger", name="stranger CA")
    with servers.ScriptableServer(tls=stranger.issue(tmp_path / "tls")) as server:
        url = server.url("localhost") + "/repo.git"
        run = probe(url)
        assert server.requests == []
    assert run.error.startswith(f'Get "{url}{INFO_REFS}": ')
    assert "unable to get local issuer certificate" in run.error


def test_certificate_for_other_names(trusted_ca, tmp_path, probe):
    cert = trusted_ca.issue(tmp_path / "tls", names=("other.example",), ips=())
    with servers.ScriptableServer(tls=cert) as server:
        run = probe(server.url("localhost") + "/repo.git")
    assert run.error.startswith(f'Get "https://localhost:{server.port}/repo.git{INFO_REFS}": ')
    assert "certificate" in run.error and "localhost" in run.error


def test_stalled_tls_handshake_times_out(probe):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    accepted = []
    threading.Thread(target=lambda: accepted.append(listener.accept()), daemon=True).start()
    try:
        # The probe's shortened bounds; the program's own are 10 seconds for the handshake.
        run = probe(f"https://127.0.0.1:{listener.getsockname()[1]}/repo.git",
                    extra=["--time-bounds", "2"])
        assert "TLS handshake timed out after 2 seconds" in run.error
    finally:
        for connection, _ in accepted:
            connection.close()
        listener.close()


# --- proxies --------------------------------------------------------------------------------

def test_https_through_tinyproxy_and_no_proxy(git_http, trusted_ca, test_hosts, tinyproxy, probe,
                                              sample_repos, tmp_path):
    url = git_http.https_url("git.test") + "/repo.git"
    commit = rev_parse(sample_repos / "repo.git")
    git_dir = empty_git_dir(tmp_path)
    run = probe(url, env={"HTTPS_PROXY": tinyproxy.url}, install=git_dir).ok()
    assert_installed(run, git_dir, commit)
    # One tunnel: the pack request reuses the discovery's connection.
    assert tinyproxy.log_text().count(f": CONNECT git.test:{git_http.https_port} ") == 1

    # The lower-case form counts where the upper-case one is empty.
    probe(url, env={"HTTPS_PROXY": "", "https_proxy": tinyproxy.url.removeprefix("http://")}).ok()
    assert tinyproxy.log_text().count(f": CONNECT git.test:{git_http.https_port} ") == 2

    for no_proxy in ("git.test", ".test", f"git.test:{git_http.https_port}", "127.0.0.1, *"):
        probe(url, env={"HTTPS_PROXY": tinyproxy.url, "NO_PROXY": no_proxy}).ok()
    probe(git_http.https_url("localhost") + "/repo.git", env={"HTTPS_PROXY": tinyproxy.url}).ok()
    assert tinyproxy.log_text().count(": CONNECT ") == 2


def test_http_through_tinyproxy_asks_with_the_full_url(git_http, test_hosts, tinyproxy, probe):
    url = f"http://git.test:{git_http.http_port}/repo.git"
    probe(url, env={"HTTP_PROXY": tinyproxy.url}).ok()
    assert f"GET http://git.test:{git_http.http_port}/repo.git{INFO_REFS}" in tinyproxy.log_text()


@pytest.mark.parametrize("scheme,resolved_by_proxy", [("socks5", False), ("socks5h", True)])
def test_https_through_microsocks(git_http, trusted_ca, test_hosts, microsocks, probe, scheme,
                                  resolved_by_proxy):
    url = git_http.https_url("git.test") + "/repo.git"
    probe(url, env={"HTTPS_PROXY": microsocks.url(scheme)}).ok()
    target = "git.test" if resolved_by_proxy else "127.0.0.1"
    assert f"connected to {target}:{git_http.https_port}" in microsocks.log_text()


def test_proxy_credentials_go_as_proxy_authorization(scriptable, probe):
    scriptable.handler = lambda request: Response(404, body=b"proxy says no")
    run = probe("http://git.test:9/repo.git",
                env={"HTTP_PROXY": f"http://pu:pp@127.0.0.1:{scriptable.port}"})
    assert run.error == "repository not found: proxy says no"
    (request,) = scriptable.requests
    assert request.path == "http://git.test:9/repo.git" + INFO_REFS
    assert request.header("Proxy-Authorization") == basic("pu", "pp")
    assert request.header("Authorization") == basic(USER, PASSWORD)


def test_http_proxy_is_refused_in_a_cgi_environment(scriptable, probe):
    run = probe(f"http://127.0.0.1:{scriptable.port}/repo.git",
                env={"HTTP_PROXY": "http://127.0.0.1:9", "NO_PROXY": "*", "REQUEST_METHOD": "GET"})
    assert run.error == f'Get "http://127.0.0.1:{scriptable.port}/repo.git{INFO_REFS}": ' \
                        "refusing to use HTTP_PROXY value in CGI environment"
    assert scriptable.requests == []


# --- local remotes --------------------------------------------------------------------------

@pytest.mark.parametrize("form", ["path", "file-url"])
def test_local_remote_through_git_upload_pack(sample_repos, probe, tmp_path, form):
    repo = sample_repos / "repo.git"
    url = str(repo) if form == "path" else "file://" + str(repo)
    commit = rev_parse(repo)
    listed = probe(url, user=None).ok()
    assert "flush after haves: yes" in listed.stdout
    assert head_of(listed.advertisement) == commit
    assert listed.advertisement.endswith(b"0000")
    run = probe(url, pack_request(commit, flush_after_haves=True), user=None).ok()
    assert_pack_holds(run.answer, commit, tmp_path)
    git_dir = empty_git_dir(tmp_path)
    assert_installed(probe(url, user=None, install=git_dir).ok(), git_dir, commit)


def test_local_remote_failures(tmp_path, probe):
    (tmp_path / "plain").mkdir()
    assert probe(str(tmp_path / "missing")).error == "repository not found"
    assert probe(str(tmp_path / "plain")).error == "repository not found"
    empty = tmp_path / "empty-path"
    empty.mkdir()
    run = probe(str(tmp_path / "missing"), env={"PATH": str(empty)})
    assert run.error == "git-upload-pack: executable file not found in PATH"


def test_upload_pack_found_through_git_exec_path(tmp_path, probe):
    only_git = tmp_path / "bin"
    only_git.mkdir()
    git = subprocess.run(["sh", "-c", "command -v git"], capture_output=True, text=True).stdout.strip()
    (only_git / "git").symlink_to(os.path.realpath(git))
    repo = make_bare_repository(tmp_path, commits=1)
    run = probe(str(repo), env={"PATH": str(only_git)}).ok()
    assert head_of(run.advertisement) == rev_parse(repo)


# --- the answers as the fetch reads them ----------------------------------------------------

CUT_PACK = b"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n0008NAK\n" + pkt(b"\x01PACK\x00\x00")


@pytest.mark.parametrize("discovery,pack,expected", [
    (Response(200, body=b"<html><body>Please log in</body></html>"), None, "invalid pkt-len found"),
    (Response(200, body=b""), None, "empty input"),
    (None, Response(200, body=b"0008NAK\n" + pkt(b"\x02counting objects\n") + pkt(b"\x03disk full\n")),
     "unexpected error: disk full"),
    (None, Response(raw=CUT_PACK), "transfer closed"),
])
def test_answers_through_the_fetch(scriptable, sample_repos, probe, tmp_path, discovery, pack, expected):
    backend = git_backend(sample_repos)

    def handle(request):
        if request.method == "GET":
            return discovery or backend(request)
        return pack

    scriptable.handler = handle
    git_dir = empty_git_dir(tmp_path)
    run = probe(f"http://127.0.0.1:{scriptable.port}/repo.git", install=git_dir)
    assert expected in run.error
    assert not list((git_dir / "objects" / "pack").glob("pack-*"))
