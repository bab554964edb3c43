"""Test servers on loopback for the end-to-end tests and the demo.

Everything listens on 127.0.0.1 with ephemeral ports and is started and stopped
by its context manager:

- TestCA: a certificate authority made with openssl, issuing server certificates.
- GitHttpServer: nginx with fcgiwrap in front of `git http-backend`, basic
  authentication from an htpasswd file, plain HTTP and HTTPS with HTTP/2.
- ScriptableServer: Python's http.server in a thread; each request goes to a
  handler function of the test, and is recorded (method, path, headers, body).
  `git_backend(root)` makes a handler that runs `git http-backend` as CGI.
- Tinyproxy (HTTP and CONNECT) and Microsocks (SOCKS5), with readable logs.
- UploadPackRelay: the host end of the Windows tests' git-upload-pack.exe,
  which runs the host's git-upload-pack for each program that connects.

Used without pytest too:

    python3 tests/e2e/servers.py make-ca DIR
    python3 tests/e2e/servers.py serve --repos DIR [--user NAME --password PW] [--ca DIR]

Under scripts/test-namespace, --ca defaults to the CA that the namespace trusts.

`serve` prints the base URLs and serves until interrupted.
"""
import argparse
import base64
import contextlib
import http.server
import os
import pathlib
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import zlib

HTTP_BACKEND = "/usr/lib/git-core/git-http-backend"
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
# Names that the test run's hosts file points at 127.0.0.1, so that a request
# to them is not exempt from proxies as loopback addresses are.
TEST_HOST_NAMES = ("git.test", "mirror.test")


def free_port() -> int:
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port: int, process: subprocess.Popen = None, timeout: float = 15.0, log=None):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process is not None and process.poll() is not None:
            detail = pathlib.Path(log).read_text(errors="replace") if log else ""
            raise RuntimeError(f"server exited with {process.returncode}: {detail}")
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            s.settimeout(0.5)
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.05)
    raise RuntimeError(f"nothing listens on port {port} after {timeout}s")


def stop_process(process: subprocess.Popen):
    """Ends a server started with start_new_session=True together with every
    process of its group (fcgiwrap's workers, nginx's worker)."""
    if process is None:
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, sig)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            continue
        # The leader is gone; workers that outlive it still belong to the group.
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGKILL)
        return


def test_ca_is_trusted(ca_pem: pathlib.Path) -> bool:
    """Whether the system trust store holds this CA (the test run's namespace adds it)."""
    try:
        return ca_pem.read_text().strip() in pathlib.Path(SYSTEM_BUNDLE).read_text()
    except OSError:
        return False


def test_names_resolve() -> bool:
    try:
        return all(socket.gethostbyname(name) == "127.0.0.1" for name in TEST_HOST_NAMES)
    except OSError:
        return False


class TestCA:
    """A certificate authority in `directory` (ca.pem, ca.key), made when missing."""

    def __init__(self, directory, name="refresh test CA"):
        self.directory = pathlib.Path(directory)
        self.directory.mkdir(parents=True, exist_ok=True)
        self.pem = self.directory / "ca.pem"
        self.key = self.directory / "ca.key"
        if not self.pem.exists():
            self._openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                          "-nodes", "-keyout", str(self.key), "-out", str(self.pem), "-days", "30",
                          "-subj", f"/CN={name}",
                          "-addext", "basicConstraints=critical,CA:TRUE",
                          "-addext", "keyUsage=critical,keyCertSign,cRLSign")

    @staticmethod
    def _openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    def issue(self, directory, names=("localhost", *TEST_HOST_NAMES), ips=("127.0.0.1", "::1")):
        """A server certificate and key for the names; returns (cert, key) paths."""
        directory = pathlib.Path(directory)
        directory.mkdir(parents=True, exist_ok=True)
        cert, key, csr = directory / "server.pem", directory / "server.key", directory / "server.csr"
        extensions = directory / "server.ext"
        alt = ",".join([f"DNS:{n}" for n in names] + [f"IP:{i}" for i in ips])
        extensions.write_text(f"subjectAltName={alt}\nextendedKeyUsage=serverAuth\n"
                              "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n")
        self._openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                      "-keyout", str(key), "-out", str(csr), "-subj", f"/CN={names[0]}")
        self._openssl("x509", "-req", "-in", str(csr), "-CA", str(self.pem), "-CAkey", str(self.key),
                      "-CAcreateserial", "-out", str(cert), "-days", "30", "-extfile", str(extensions))
        return cert, key


class GitHttpServer:
    """nginx + fcgiwrap + git http-backend serving the bare repositories of `repos`.

    With `users` (name -> password) every request needs basic authentication.
    With `ca`, an HTTPS listener with HTTP/2 runs beside the plain one.
    """

    def __init__(self, repos, users=None, ca: TestCA = None, work=None):
        self.repos = pathlib.Path(repos).resolve()
        self.users = users or {}
        self.ca = ca
        self._own_work = work is None
        self.work = pathlib.Path(work or tempfile.mkdtemp(prefix="git-http-"))
        self.work.mkdir(parents=True, exist_ok=True)
        self.http_port = None
        self.https_port = None
        self._nginx = None
        self._fcgiwrap = None

    @property
    def http_url(self) -> str:
        return f"http://127.0.0.1:{self.http_port}"

    def https_url(self, host="localhost") -> str:
        return f"https://{host}:{self.https_port}"

    @property
    def access_log(self) -> pathlib.Path:
        return self.work / "access.log"

    def access_lines(self):
        return self.access_log.read_text().splitlines() if self.access_log.exists() else []

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        w = self.work
        for sub in ("body", "fastcgi", "proxy", "uwsgi", "scgi"):
            (w / sub).mkdir(parents=True, exist_ok=True)
        socket_path = w / "fcgiwrap.sock"
        with contextlib.suppress(FileNotFoundError):
            socket_path.unlink()
        self._fcgiwrap = subprocess.Popen(["fcgiwrap", "-c", "4", "-s", f"unix:{socket_path}"],
                                          stdout=open(w / "fcgiwrap.log", "wb"), stderr=subprocess.STDOUT,
                                          start_new_session=True)
        auth = ""
        if self.users:
            lines = []
            for name, password in self.users.items():
                hashed = subprocess.run(["openssl", "passwd", "-apr1", password], check=True,
                                        capture_output=True, text=True).stdout.strip()
                lines.append(f"{name}:{hashed}\n")
            (w / "htpasswd").write_text("".join(lines))
            auth = f'auth_basic "git"; auth_basic_user_file {w}/htpasswd;'
        self.http_port = free_port()
        tls = ""
        if self.ca is not None:
            cert, key = self.ca.issue(w / "tls")
            self.https_port = free_port()
            tls = f"""
    listen 127.0.0.1:{self.https_port} ssl http2;
    ssl_certificate {cert};
    ssl_certificate_key {key};
    ssl_protocols TLSv1.2 TLSv1.3;"""
        (w / "nginx.conf").write_text(f"""
user root;
worker_processes 1;
daemon off;
pid {w}/nginx.pid;
error_log {w}/error.log info;
events {{ worker_connections 128; }}
http {{
  log_format probe '$remote_addr "$request" $status $server_protocol auth=$remote_user '
                   'ua="$http_user_agent" ssl=$ssl_protocol';
  access_log {w}/access.log probe;
  client_body_temp_path {w}/body;
  fastcgi_temp_path {w}/fastcgi;
  proxy_temp_path {w}/proxy;
  uwsgi_temp_path {w}/uwsgi;
  scgi_temp_path {w}/scgi;
  server {{
    listen 127.0.0.1:{self.http_port};{tls}
    client_max_body_size 0;
    location / {{
      {auth}
      fastcgi_pass unix:{socket_path};
      fastcgi_param SCRIPT_FILENAME {HTTP_BACKEND};
      fastcgi_param GIT_PROJECT_ROOT {self.repos};
      fastcgi_param GIT_HTTP_EXPORT_ALL "";
      fastcgi_param PATH_INFO $uri;
      fastcgi_param REMOTE_USER $remote_user;
      fastcgi_param REMOTE_ADDR $remote_addr;
      fastcgi_param QUERY_STRING $query_string;
      fastcgi_param REQUEST_METHOD $request_method;
      fastcgi_param CONTENT_TYPE $content_type;
      fastcgi_param CONTENT_LENGTH $content_length;
      fastcgi_param SERVER_PROTOCOL $server_protocol;
      fastcgi_param HTTP_GIT_PROTOCOL $http_git_protocol;
    }}
  }}
}}
""")
        self._nginx = subprocess.Popen(["nginx", "-p", str(w), "-c", str(w / "nginx.conf"),
                                        "-e", str(w / "error.log")],
                                       stdout=open(w / "nginx.out", "wb"), stderr=subprocess.STDOUT,
                                       start_new_session=True)
        wait_for_port(self.http_port, self._nginx, log=w / "error.log")
        if self.https_port:
            wait_for_port(self.https_port, self._nginx, log=w / "error.log")
        deadline = time.monotonic() + 10
        while not socket_path.exists() and time.monotonic() < deadline:
            time.sleep(0.05)

    def stop(self):
        stop_process(self._nginx)
        stop_process(self._fcgiwrap)
        self._nginx = self._fcgiwrap = None
        if self._own_work:
            shutil.rmtree(self.work, ignore_errors=True)


class Request:
    def __init__(self, method, path, headers, body):
        self.method = method
        self.path = path
        self.headers = headers  # list of (name, value) as sent
        self.body = body

    def header(self, name):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def header_names(self):
        return [key.lower() for key, _ in self.headers]


class Response:
    """What the scriptable server answers. `raw` bytes, when given, are written
    to the connection as they are, and the connection is closed. `stream`, an
    iterable of byte strings, is sent as the body piece by piece without a
    length, until it ends or the client stops reading."""

    def __init__(self, status=200, headers=(), body=b"", raw=None, stream=None):
        self.status = status
        self.headers = list(headers)
        self.body = body if isinstance(body, bytes) else body.encode()
        self.raw = raw
        self.stream = stream


def endless(piece: bytes, limit: int):
    """A body for Response(stream=...): `piece` again and again, `limit` bytes in all."""
    for _ in range(limit // len(piece)):
        yield piece


def gzip_bomb(limit: int):
    """A gzip body for Response(stream=...) of an HTML page that inflates to `limit` bytes."""
    page = b"<html>" + b"never ends " * 6000
    compressor = zlib.compressobj(9, zlib.DEFLATED, 31)
    for _ in range(limit // len(page)):
        out = compressor.compress(page)
        if out:
            yield out
    yield compressor.flush()


def git_backend(root):
    """A handler that answers a request by running `git http-backend` as CGI on `root`."""
    root = str(pathlib.Path(root).resolve())

    def handle(request: Request) -> Response:
        path, _, query = request.path.partition("?")
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "GIT_PROJECT_ROOT": root, "GIT_HTTP_EXPORT_ALL": "1",
            "PATH_INFO": path, "QUERY_STRING": query, "REQUEST_METHOD": request.method,
            "CONTENT_TYPE": request.header("Content-Type") or "",
            "CONTENT_LENGTH": str(len(request.body)), "REMOTE_ADDR": "127.0.0.1",
            "GIT_CONFIG_NOSYSTEM": "1", "HOME": root,
        }
        done = subprocess.run([HTTP_BACKEND], input=request.body, env=env, capture_output=True,
                              check=False)
        head, _, body = done.stdout.partition(b"\r\n\r\n")
        status, headers = 200, []
        for line in head.decode("latin-1").split("\r\n"):
            name, _, value = line.partition(":")
            if name.lower() == "status":
                status = int(value.strip().split()[0])
            elif name:
                headers.append((name, value.strip()))
        return Response(status, headers, body)

    return handle


class ScriptableServer:
    """An HTTP/1.1 server whose answers come from `handler(request) -> Response`.

    Every request is appended to `requests`. With `tls=(cert, key)` it speaks HTTPS.
    """

    def __init__(self, handler=None, tls=None, host="127.0.0.1"):
        self.handler = handler or (lambda request: Response(404, body=b"no handler\n"))
        self.requests = []
        self.tls = tls
        self.host = host
        self._server = None
        self._thread = None

    @property
    def port(self):
        return self._server.server_address[1]

    def url(self, host="127.0.0.1"):
        scheme = "https" if self.tls else "http"
        return f"{scheme}://{host}:{self.port}"

    def __enter__(self):
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _serve(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                request = Request(self.command, self.path, list(self.headers.items()), body)
                owner.requests.append(request)
                response = owner.handler(request)
                if response.raw is not None:
                    self.wfile.write(response.raw)
                    self.wfile.flush()
                    self.close_connection = True
                    return
                self.send_response_only(response.status)
                names = {name.lower() for name, _ in response.headers}
                for name, value in response.headers:
                    self.send_header(name, value)
                if response.stream is not None:
                    self.send_header("Connection", "close")
                    self.end_headers()
                    self.close_connection = True
                    with contextlib.suppress(OSError):
                        for piece in response.stream:
                            self.wfile.write(piece)
                    return
                if "content-length" not in names:
                    self.send_header("Content-Length", str(len(response.body)))
                self.end_headers()
                self.wfile.write(response.body)

            do_GET = do_POST = do_CONNECT = _serve

        self._server = http.server.ThreadingHTTPServer((self.host, 0), Handler)
        self._server.daemon_threads = True
        if self.tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(str(self.tls[0]), str(self.tls[1]))
            self._server.socket = context.wrap_socket(self._server.socket, server_side=True)
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._server.shutdown()
        self._server.server_close()


class Tinyproxy:
    """tinyproxy on loopback; `log_text()` shows the requests it handled."""

    def __init__(self, work=None):
        self._own_work = work is None
        self.work = pathlib.Path(work or tempfile.mkdtemp(prefix="tinyproxy-"))
        self.work.mkdir(parents=True, exist_ok=True)
        self.port = None
        self._process = None

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def log_text(self):
        path = self.work / "tinyproxy.log"
        return path.read_text(errors="replace") if path.exists() else ""

    def __enter__(self):
        self.port = free_port()
        config = self.work / "tinyproxy.conf"
        config.write_text(f"Port {self.port}\nListen 127.0.0.1\nTimeout 60\nLogFile \"{self.work}/tinyproxy.log\"\n"
                          f"LogLevel Info\nPidFile \"{self.work}/tinyproxy.pid\"\nMaxClients 20\n"
                          "Allow 127.0.0.1\nDisableViaHeader Yes\n")
        self._process = subprocess.Popen(["tinyproxy", "-d", "-c", str(config)],
                                         stdout=open(self.work / "stdout.log", "wb"),
                                         stderr=subprocess.STDOUT, start_new_session=True)
        wait_for_port(self.port, self._process, log=self.work / "stdout.log")
        return self

    def __exit__(self, *exc):
        stop_process(self._process)
        if self._own_work:
            shutil.rmtree(self.work, ignore_errors=True)


class Microsocks:
    """microsocks (SOCKS5) on loopback; `log_text()` shows its connection lines."""

    def __init__(self, work=None):
        self._own_work = work is None
        self.work = pathlib.Path(work or tempfile.mkdtemp(prefix="microsocks-"))
        self.work.mkdir(parents=True, exist_ok=True)
        self.port = None
        self._process = None

    def url(self, scheme="socks5"):
        return f"{scheme}://127.0.0.1:{self.port}"

    def log_text(self):
        path = self.work / "microsocks.log"
        return path.read_text(errors="replace") if path.exists() else ""

    def __enter__(self):
        self.port = free_port()
        self._process = subprocess.Popen(["microsocks", "-i", "127.0.0.1", "-p", str(self.port)],
                                         stdout=open(self.work / "microsocks.log", "wb"),
                                         stderr=subprocess.STDOUT, start_new_session=True)
        wait_for_port(self.port, self._process, log=self.work / "microsocks.log")
        return self

    def __exit__(self, *exc):
        stop_process(self._process)
        if self._own_work:
            shutil.rmtree(self.work, ignore_errors=True)


def windows_to_host_path(text: str) -> str:
    """A path on wine's drive Z: (the host's root) as the host writes it; any
    other text unchanged."""
    if len(text) >= 3 and text[0] in "Zz" and text[1] == ":" and text[2] in "\\/":
        return "/" + text[3:].replace("\\", "/")
    return text


class UploadPackRelay:
    """Runs the host's git-upload-pack for each git-upload-pack.exe that
    connects (tests/tools/upload_pack_relay.cpp has the wire form). Paths on
    drive Z: become host paths. `calls` lists each call's arguments as sent."""

    def __init__(self, program="git-upload-pack"):
        self.program = program
        self.calls = []
        self._listener = None
        self._thread = None

    @property
    def port(self) -> int:
        return self._listener.getsockname()[1]

    def __enter__(self):
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(8)
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._listener.close()

    def _accept(self):
        while True:
            try:
                connection, _ = self._listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(connection,), daemon=True).start()

    @staticmethod
    def _frame(channel: bytes, payload: bytes) -> bytes:
        return channel + len(payload).to_bytes(4, "big") + payload

    def _serve(self, connection: socket.socket):
        with connection:
            header = b""
            while not header.startswith(b"\0") and b"\0\0" not in header:
                piece = connection.recv(4096)
                if not piece:
                    return
                header += piece
            end = 1 if header.startswith(b"\0") else header.index(b"\0\0") + 2
            header, rest = header[:end - 1], header[end:]
            arguments = [part.decode() for part in header.split(b"\0")[:-1]]
            self.calls.append(arguments)
            child = subprocess.Popen([self.program, *map(windows_to_host_path, arguments)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
            lock = threading.Lock()

            def send(channel, payload):
                with lock:
                    connection.sendall(self._frame(channel, payload))

            def feed():
                try:
                    if rest:
                        child.stdin.write(rest)
                    while piece := connection.recv(65536):
                        child.stdin.write(piece)
                        child.stdin.flush()
                except OSError:
                    pass
                with contextlib.suppress(OSError):
                    child.stdin.close()

            def errors():
                while piece := child.stderr.read1(65536):
                    send(b"2", piece)

            threads = [threading.Thread(target=feed, daemon=True),
                       threading.Thread(target=errors, daemon=True)]
            for thread in threads:
                thread.start()
            try:
                while piece := child.stdout.read1(65536):
                    send(b"1", piece)
                threads[1].join()
                send(b"x", bytes([child.wait() & 0xFF]))
            except OSError:
                # The program went away: so does its git-upload-pack.
                child.kill()
            child.wait()


def basic(user, password) -> str:
    return "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    make_ca = commands.add_parser("make-ca", help="make a test certificate authority in DIR")
    make_ca.add_argument("directory")
    serve = commands.add_parser("serve", help="serve bare repositories through nginx + git http-backend")
    serve.add_argument("--repos", required=True, help="directory of bare repositories")
    serve.add_argument("--user", default=None)
    serve.add_argument("--password", default=None)
    serve.add_argument("--ca", default=os.environ.get("REFRESH_TEST_CA"),
                       help="CA directory (default: $REFRESH_TEST_CA); enables HTTPS with HTTP/2")
    args = parser.parse_args(argv)
    if args.command == "make-ca":
        print(TestCA(args.directory).pem)
        return 0
    users = {args.user: args.password} if args.user else None
    ca = TestCA(args.ca) if args.ca else None
    with GitHttpServer(args.repos, users=users, ca=ca) as server:
        print(f"http {server.http_url}", flush=True)
        if ca:
            print(f"https {server.https_url()}", flush=True)
        stop = threading.Event()
        signal.signal(signal.SIGTERM, lambda *_: stop.set())
        try:
            stop.wait()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
