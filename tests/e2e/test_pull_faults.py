"""The pull against a server that misbehaves: the scriptable server in front of
git http-backend, changing the advertisement or the pack on the way."""
import hashlib
import os
import re
import subprocess

import pytest

from conftest import sanitizer_env
from pull_fixtures import AUTH
from servers import Response, endless, git_backend, gzip_bomb
from test_pull import UP_TO_DATE, assert_failed, assert_succeeded

SERVICE = b"001e# service=git-upload-pack\n0000"


def pkt(payload: bytes) -> bytes:
    return b"%04x" % (len(payload) + 4) + payload


def pkt_lines(data: bytes):
    """The payloads of the pkt-lines in data (None for a flush-pkt)."""
    lines = []
    while data:
        length = int(data[:4], 16)
        lines.append(None if length == 0 else data[4:length])
        data = data[max(length, 4):]
    return lines


def pack_of(answer: bytes) -> bytes:
    """The pack of a side-band answer: the band-1 payloads after the NAK."""
    return b"".join(line[1:] for line in pkt_lines(answer)[1:] if line and line[:1] == b"\x01")


def side_band_answer(pack: bytes) -> bytes:
    chunks = [pack[i:i + 8000] for i in range(0, len(pack), 8000)]
    return pkt(b"NAK\n") + b"".join(pkt(b"\x01" + chunk) for chunk in chunks) + b"0000"


@pytest.fixture
def served(origin, working_copy_of, scriptable):
    """A working copy whose origin is the scriptable server, which hands each
    request to git http-backend and then to `scriptable.change(request, response)`."""
    backend = git_backend(origin.bare.parent)
    scriptable.change = lambda request, response: response
    scriptable.handler = lambda request: scriptable.change(request, backend(request))
    copy = working_copy_of(origin)
    copy.git("remote", "set-url", "origin", f"{scriptable.url()}/{origin.name}.git")
    return copy


def test_remote_head_names_an_unadvertised_branch(origin, served, scriptable):
    head = served.rev("HEAD")
    advertisement = SERVICE + pkt(
        f"{head} refs/heads/main\0symref=HEAD:refs/heads/gone side-band-64k ofs-delta\n".encode()) + b"0000"
    scriptable.change = lambda request, response: Response(200, body=advertisement)

    assert_failed(served.run(), served, "reference not found")
    assert [request.method for request in scriptable.requests] == ["GET"]


@pytest.mark.parametrize("damage, message", [
    ("checksum", 'malformed PACK file: checksum mismatch: "{stored}" instead of "{computed}"'),
    ("cut", "malformed PACK file: unexpected EOF"),
])
def test_damaged_pack_installs_nothing(origin, served, scriptable, damage, message):
    origin.commit({"README": "second\n", "src/big.c": "x = 1;\n" * 5000})
    refs, head = served.refs(), served.rev("HEAD")
    pack_dir = served.git_dir / "objects" / "pack"
    packs = sorted(pack_dir.iterdir())
    sent = {}

    def spoil(request, response):
        if request.method != "POST":
            return response
        pack = pack_of(response.body)
        if damage == "checksum":
            pack = pack[:-1] + bytes([pack[-1] ^ 0xFF])
            sent["stored"], sent["computed"] = pack[-20:].hex(), hashlib.sha1(pack[:-20]).hexdigest()
        else:
            pack = pack[:len(pack) // 2]
        return Response(200, response.headers, side_band_answer(pack))

    scriptable.change = spoil
    assert_failed(served.run(), served, message.format(**sent))
    assert served.refs() == refs
    assert served.rev("HEAD") == head
    left = [p for p in pack_dir.iterdir() if re.fullmatch(r"tmp_pack_\d+", p.name)]
    assert len(left) == 1
    assert sorted(set(pack_dir.iterdir()) - set(left)) == packs


@pytest.mark.parametrize("answer, message", [
    # Nothing arrived: a tracking reference to the missing commit would break
    # the repository, so it is not written.
    (b"", "some refs were not updated"),
    (b"0008NAK\n", "empty packfile"),
    (b"0008NAK\n0000", "error decoding upload-pack response: unexpected flush"),
])
def test_pack_request_answered_without_a_pack(origin, served, scriptable, answer, message):
    origin.commit({"README": "second\n"})
    before = served.files()
    scriptable.change = lambda request, response: \
        Response(200, response.headers, answer) if request.method == "POST" else response

    assert_failed(served.run(), served, message)
    assert served.files() == before  # no temporary pack left either


HOSTILE_NAMES = [
    "refs/heads/../../../../escaped",
    "refs/heads/../../config",
    "refs/tags/../../HEAD",
    "refs/tags/..",
    "refs/heads/a\\b",
    "refs/heads/x.lock",
    "refs/tags/",
    "refs/heads/aux",
    "refs/tags/NUL.txt",
]


def test_hostile_reference_names_are_skipped(origin, served, scriptable):
    head = served.rev("HEAD")
    before = served.files()
    outside = set(served.path.parent.rglob("*"))

    def add_names(request, response):
        if request.method != "GET":
            return response
        lines = pkt_lines(response.body)
        extra = b"".join(pkt(f"{head} {name}\n".encode()) for name in HOSTILE_NAMES)
        body = response.body[:-4] + extra + b"0000"
        assert lines[-1] is None
        return Response(200, response.headers, body)

    scriptable.change = add_names
    assert_succeeded(served.run(), served, UP_TO_DATE)
    assert served.files() == before
    assert set(served.path.parent.rglob("*")) == outside


# --- server texts on the terminal -----------------------------------------------------------

BAD_HASH = "z" * 40


@pytest.mark.parametrize("method, answer, message", [
    # Every byte of the server's text arrives; control characters show in caret notation.
    ("GET", Response(401, body=b"denied\0 see the wiki\x1b[2J\r"),
     "authentication required: denied^@ see the wiki^[[2J^M"),
    ("GET", Response(200, body=SERVICE + pkt(f"{BAD_HASH} refs/heads/main\0side-band-64k\n".encode())
                     + b"0000"),
     f"pkt-line 3: invalid hash text: {BAD_HASH} ( refs/heads/main^@side-band-64k)"),
    ("POST", Response(200, body=pkt(b"NAK\n") + pkt(b"\x03quota\0 exceeded\x1b]0;owned\x07")),
     "unexpected error: quota^@ exceeded^[]0;owned^G"),
])
def test_server_texts_arrive_whole_and_masked(origin, served, scriptable, method, answer, message):
    origin.commit({"README": "second\n"})
    scriptable.change = lambda request, response: answer if request.method == method else response
    assert_failed(served.run(), served, message)


# --- where requests go ----------------------------------------------------------------------

def test_urls_without_a_host_go_nowhere(origin, served, scriptable):
    port = scriptable.port
    for url, shown in [
        (f"http:///127.0.0.1:{port}/repo.git", f"http:///127.0.0.1:{port}/repo.git"),
        (f"http://:{port}/repo.git", f"http://:{port}/repo.git"),
    ]:
        served.git("remote", "set-url", "origin", url)
        assert_failed(served.run(), served,
                      f'Get "{shown}/info/refs?service=git-upload-pack": http: no Host in request URL')
    assert scriptable.requests == []

    # A redirect there is refused before anything is sent.
    served.git("remote", "set-url", "origin", f"{scriptable.url()}/{origin.name}.git")
    location = f"http:///127.0.0.1:{port}/{origin.name}.git/info/refs?service=git-upload-pack"
    scriptable.change = lambda request, response: Response(302, [("Location", location)])
    assert_failed(served.run(), served, f'Get "{location}": http: no Host in request URL')
    assert len(scriptable.requests) == 1


def test_refused_tunnel_shows_the_proxys_words(origin, served, scriptable, test_hosts):
    served.git("remote", "set-url", "origin", f"https://git.test:9/{origin.name}.git")
    scriptable.handler = lambda request: Response(
        raw=b"HTTP/1.1 403 Tunnel Refused By Policy\r\nContent-Length: 0\r\n\r\n")
    run = served.run(env={"HTTPS_PROXY": scriptable.url()})
    assert run.returncode == 1
    assert b'Get "https://git.test:9/' in run.stderr
    assert b"Tunnel Refused By Policy" in run.stderr, run.stderr
    assert [request.method for request in scriptable.requests] == ["CONNECT"]


# --- endless answers ------------------------------------------------------------------------

ENDLESS_LIMIT = 2 << 30  # the most any answer below sends: more than the run could hold


def peak_memory_of(copy, tmp_path) -> tuple:
    """Runs refresh at the top of `copy`; its result and its peak resident memory in MiB."""
    env = {**sanitizer_env(), "PATH": os.environ.get("PATH", "/usr/bin:/bin"), **AUTH}
    with open(tmp_path / "out", "w+b") as out, open(tmp_path / "err", "w+b") as err:
        process = subprocess.Popen([str(copy.executable)], env=env, stdout=out, stderr=err)
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        return process.returncode, err.read(), usage.ru_maxrss / 1024


@pytest.mark.parametrize("method, answer, message", [
    ("GET", Response(200, stream=endless(b"<html>" + b"x" * 65536, ENDLESS_LIMIT)),
     "invalid pkt-len found"),
    ("GET", Response(200, [("Content-Encoding", "gzip")], stream=gzip_bomb(ENDLESS_LIMIT)),
     "invalid pkt-len found"),
    ("GET", Response(404, stream=endless(b"no such page " * 5000, ENDLESS_LIMIT)),
     "repository not found: no such"),
    ("GET", Response(500, stream=endless(b"x" * 65536, ENDLESS_LIMIT)),
     "unexpected client error: unexpected"),
    ("POST", Response(403, stream=endless(b"denied " * 9000, ENDLESS_LIMIT)),
     "authorization failed: denied"),
])
def test_endless_answers_hold_bounded_memory(origin, served, scriptable, tmp_path, method, answer,
                                             message):
    origin.commit({"README": "second\n"})
    scriptable.change = lambda request, response: answer if request.method == method else response
    returncode, stderr, peak_mib = peak_memory_of(served, tmp_path)
    assert returncode == 1
    assert f"git pull failed: {message}".encode() in stderr, stderr[:300]
    # Far below the gigabytes sent; a shown body keeps its first 8 KiB.
    assert len(stderr) < 9 * 1024
    assert peak_mib < 200, peak_mib
