#!/usr/bin/env python3
"""Prints how much of an endless or inflating answer a run of refresh reads:
the peak resident memory of the run, the bytes the server managed to send and
the length of the failure line, for each kind of answer a misbehaving server
may give. The server offers up to 2 GiB each time; a run that held the answer
would show that much memory.

Usage: bench/endless_answers.py [path/to/refresh]
"""
import os
import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import servers  # noqa: E402

OFFERED = 2 << 30


class Counted:
    """The pieces of a body, counting what the server got out."""

    def __init__(self, pieces):
        self.pieces = pieces
        self.sent = 0

    def __iter__(self):
        for piece in self.pieces:
            yield piece
            self.sent += len(piece)


def repeated(piece: bytes):
    return servers.endless(piece, OFFERED)


CASES = [
    ("200, endless HTML page",
     lambda: servers.Response(200, stream=Counted(repeated(b"<html>" * 10000)))),
    ("200, gzip body inflating to 2 GiB", lambda: servers.Response(
        200, [("Content-Encoding", "gzip")], stream=Counted(servers.gzip_bomb(OFFERED)))),
    ("401, endless body", lambda: servers.Response(401, stream=Counted(repeated(b"who? " * 10000)))),
    ("404, endless body", lambda: servers.Response(404, stream=Counted(repeated(b"gone " * 10000)))),
    ("500, endless body", lambda: servers.Response(500, stream=Counted(repeated(b"oops " * 10000)))),
]


def main():
    binary = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build" / "refresh").resolve()
    with tempfile.TemporaryDirectory() as scratch:
        work = pathlib.Path(scratch) / "work"
        subprocess.run(["git", "init", "-q", str(work)], check=True)
        (work / "refresh").write_bytes(binary.read_bytes())
        (work / "refresh").chmod(0o755)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TOLVEN_GIT_USERNAME": "u",
               "TOLVEN_GIT_PASSWORD": "p"}
        print(f"{'answer':36} {'peak MiB':>9} {'sent MiB':>9} {'failure line':>13}")
        for name, make in CASES:
            answer = make()
            with servers.ScriptableServer(lambda request: answer) as server:
                subprocess.run(["git", "-C", str(work), "config", "remote.origin.url",
                                f"{server.url()}/repo.git"], check=True)
                with open(pathlib.Path(scratch) / "err", "w+b") as err:
                    process = subprocess.Popen([str(work / "refresh")], env=env,
                                               stdout=subprocess.DEVNULL, stderr=err)
                    _, _, usage = os.wait4(process.pid, 0)
                    err.seek(0)
                    line = err.read()
            sent = answer.stream.sent / (1 << 20)
            print(f"{name:36} {usage.ru_maxrss / 1024:9.1f} {sent:9.1f} {len(line):11d} B")


if __name__ == "__main__":
    main()
