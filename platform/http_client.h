// A small HTTP client: one request at a time, connections kept for reuse.
//
// The caller decides everything that is policy: it follows no redirect, reads
// no proxy variable of the environment and keeps no cookies. Each request names
// its proxy explicitly (none: a direct connection). Answers are decoded from
// gzip when the server sent them so; the body is handed over in pieces as it
// arrives.
//
// The settings in force: HTTP/1.1, and HTTP/2 where a TLS server picks it by
// ALPN; TLS 1.2 to 1.3 with the server's certificate and name always verified
// against the system's trust store; 30 seconds to resolve and connect, 10 more
// for the TLS handshake; TCP keep-alive every 30 seconds; idle connections kept
// for 90 seconds; "Accept-Encoding: gzip". There is no overall time limit, but an
// answer from which not a byte arrives for 5 minutes ends the exchange
// (HttpTimeouts; only test tools construct a client with other values).
//
// The target of a request is handed over in its parts, which the client uses
// as they are: it never parses a URL text of its own, so the host and port it
// connects to are always those the caller decided on.
//
// Both builds use libcurl: with OpenSSL here, with Schannel (Windows' own
// certificate verification and trust store) on Windows.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpProxy {
  std::string url;       // "scheme://host:port" (http, https, socks5, socks5h); empty: direct
  std::string username;  // sent as basic "Proxy-Authorization" (or SOCKS5 login) when set
  std::string password;
};

// An absolute URL in its parts, without user information or fragment.
struct HttpUrl {
  std::string scheme;                // "http" or "https"
  std::string host;                  // a name or an address; an IPv6 address between brackets
  std::string port;                  // digits; empty: the scheme's default
  std::string path;                  // escaped for the request line; begins with "/" unless empty
  std::optional<std::string> query;  // escaped, without the "?"

  // The URL as one text.
  std::string text() const;
};

struct HttpRequest {
  std::string method;  // "GET" or "POST"
  HttpUrl url;
  std::vector<HttpHeader> headers;  // sent as given, after the client's own "Host"
  std::string_view body;            // POST only; must outlive send()
  HttpProxy proxy;
};

struct HttpResponse {
  int status = 0;
  std::vector<HttpHeader> headers;  // of the final answer, in order

  // The first header of that name (letter case ignored).
  std::optional<std::string> header(std::string_view name) const;
};

// Receives an answer: its head once, then its body in pieces. Either may throw
// to end the exchange; the exception reaches the caller of send().
class HttpAnswerHandler {
 public:
  virtual ~HttpAnswerHandler() = default;
  virtual void on_head(const HttpResponse& head) = 0;
  virtual void on_body(std::string_view bytes) = 0;
};

// The client's own account of a failed exchange: the wording is the HTTP
// library's (name resolution, connection, proxy, TLS, certificate, time-out,
// broken connection).
class HttpError : public std::runtime_error {
 public:
  HttpError(std::string text, bool after_head)
      : std::runtime_error(std::move(text)), after_head_(after_head) {}
  // Whether the answer's head had been handed over before the failure.
  bool after_head() const { return after_head_; }

 private:
  bool after_head_;
};

// The time bounds of the client, in seconds.
struct HttpTimeouts {
  long connect = 30;    // name resolution and TCP connection together
  long handshake = 10;  // the TLS handshake
  long tunnel = 60;     // a proxy's answer to CONNECT
  // An answer from which no byte arrives; a server preparing a large pack
  // sends keep-alive packets well within it.
  long stall = 300;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends one request and hands its answer to `handler`; returns the head.
  // Throws HttpError when the exchange fails.
  virtual HttpResponse send(const HttpRequest& request, HttpAnswerHandler& handler) = 0;
};

std::unique_ptr<HttpClient> make_http_client(const HttpTimeouts& timeouts = {});

}  // namespace platform
