"""The pull against a server that misbehaves: the scriptable server in front of
git http-backend, changing the advertisement or the pack on the way."""
import hashlib
import re

import pytest

from servers import Response, git_backend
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
