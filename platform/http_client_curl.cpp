// The HTTP client on libcurl: one easy handle, reset between requests, so its
// connection cache keeps connections alive from one request to the next.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <optional>

#include "platform/http_client.h"

namespace platform {
namespace {

constexpr long kConnectSeconds = 30;
constexpr long kHandshakeSeconds = 10;
constexpr long kTunnelSeconds = 60;  // for a proxy's answer to CONNECT
constexpr long kKeepAliveSeconds = 30;
constexpr long kIdleSeconds = 90;
// An answer that stops flowing for this long ends the exchange; a server
// preparing a large pack sends keep-alive packets well within it.
constexpr long kStallSeconds = 300;
// TLS 1.2 at least; the highest the TLS library has at most (1.3). Schannel
// refuses every connection when 1.3 is asked for explicitly on a Windows
// without it, so no maximum is named.
constexpr long kTlsVersions = static_cast<long>(CURL_SSLVERSION_TLSv1_2);

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

struct CurlHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The state of one exchange, shared with libcurl's callbacks.
struct Exchange {
  CURL* handle = nullptr;
  HttpAnswerHandler* handler = nullptr;
  HttpResponse response;
  bool head_delivered = false;
  bool request_started = false;  // the connection is up and the request goes out
  // The connect phase in progress and when it began.
  enum class Phase { kConnect, kTunnel, kHandshake } phase = Phase::kConnect;
  bool tls_after_connect = false;  // a TLS handshake follows the TCP connect (https, no proxy)
  bool tls_after_tunnel = false;   // a TLS handshake follows the proxy's CONNECT answer
  std::chrono::steady_clock::time_point phase_start;
  std::string timeout;  // our own time-out account, when we ended the exchange
  std::exception_ptr failure;

  void deliver_head() {
    head_delivered = true;
    handler->on_head(response);
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (exchange->head_delivered) return line.size();  // trailers
  try {
    if (line.starts_with("HTTP/")) {
      exchange->response = HttpResponse{};
      size_t blank = line.find(' ');
      if (blank != std::string_view::npos) {
        int status = 0;
        for (size_t i = blank + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
          status = status * 10 + (line[i] - '0');
        }
        exchange->response.status = status;
      }
    } else if (trim(line).empty()) {
      if (exchange->response.status >= 200) exchange->deliver_head();
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
      exchange->response.headers.push_back(
          {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    }
  } catch (...) {
    exchange->failure = std::current_exception();
    return 0;
  }
  return line.size();
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  try {
    if (!exchange->head_delivered) exchange->deliver_head();
    exchange->handler->on_body(std::string_view(data, size * count));
  } catch (...) {
    exchange->failure = std::current_exception();
    return 0;
  }
  return size * count;
}

int on_prerequest(void* user, char*, char*, int, int) {
  static_cast<Exchange*>(user)->request_started = true;
  return CURL_PREREQFUNC_OK;
}

// libcurl has a single time-out for the whole connect phase (name resolution,
// TCP connect, proxy tunnel and TLS handshake together); the progress callback,
// called about once a second, holds each phase to its own bound.
// What passes before the request tells the phase of the connect: a CONNECT
// request to a proxy starts the tunnel, and a handshake starts with the first
// TLS record, or (TLS libraries that report no records, such as Schannel)
// once the TCP connection is up or the proxy has answered the CONNECT.
void enter_phase(Exchange& exchange, Exchange::Phase next) {
  if (next == exchange.phase) return;
  exchange.phase = next;
  exchange.phase_start = std::chrono::steady_clock::now();
}

int on_debug(CURL*, curl_infotype type, char*, size_t, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  if (exchange->request_started) return 0;
  using Phase = Exchange::Phase;
  if (type == CURLINFO_SSL_DATA_OUT) enter_phase(*exchange, Phase::kHandshake);
  if (type == CURLINFO_HEADER_OUT) enter_phase(*exchange, Phase::kTunnel);
  if (type == CURLINFO_HEADER_IN && exchange->phase == Phase::kTunnel &&
      exchange->tls_after_tunnel) {
    enter_phase(*exchange, Phase::kHandshake);
  }
  return 0;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* exchange = static_cast<Exchange*>(user);
  if (exchange->request_started) return 0;
  using Phase = Exchange::Phase;
  if (exchange->phase == Phase::kConnect && exchange->tls_after_connect) {
    curl_off_t connected = 0;
    if (curl_easy_getinfo(exchange->handle, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK &&
        connected > 0) {
      enter_phase(*exchange, Phase::kHandshake);
    }
  }
  long bound = exchange->phase == Phase::kConnect  ? kConnectSeconds
               : exchange->phase == Phase::kTunnel ? kTunnelSeconds
                                                   : kHandshakeSeconds;
  if (std::chrono::steady_clock::now() - exchange->phase_start <= std::chrono::seconds(bound)) {
    return 0;
  }
  const char* what = exchange->phase == Phase::kConnect  ? "connection"
                     : exchange->phase == Phase::kTunnel ? "proxy CONNECT answer"
                                                         : "TLS handshake";
  exchange->timeout = std::string(what) + " timed out after " + std::to_string(bound) + " seconds";
  return 1;
}

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient() : handle_(curl_easy_init()) {
    if (!handle_) throw HttpError("cannot start the HTTP library", false);
  }

  HttpResponse send(const HttpRequest& request, HttpAnswerHandler& handler) override {
    CURL* h = handle_.get();
    curl_easy_reset(h);

    Exchange exchange;
    exchange.handle = h;
    exchange.handler = &handler;
    bool proxied = !request.proxy.url.empty();
    bool tunnel =
        proxied && request.url.starts_with("https:") &&
        (request.proxy.url.starts_with("http:") || request.proxy.url.starts_with("https:"));
    exchange.tls_after_connect = !proxied && request.url.starts_with("https:");
    exchange.tls_after_tunnel = tunnel;

    char error_buffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(h, CURLOPT_SSLVERSION, kTlsVersions);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_PROXY_SSLVERSION, kTlsVersions);
    curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    // A backstop behind the per-phase bounds of on_progress().
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT,
                     kConnectSeconds + kTunnelSeconds + 2 * kHandshakeSeconds + 1);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
    curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, kIdleSeconds);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kStallSeconds);

    // The proxy is always named, so libcurl never reads the environment's.
    curl_easy_setopt(h, CURLOPT_PROXY, request.proxy.url.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, proxied ? "" : "*");
    if (proxied) {
      curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, tunnel ? 1L : 0L);
      curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
      if (!request.proxy.username.empty() || !request.proxy.password.empty()) {
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, request.proxy.username.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, request.proxy.password.c_str());
      }
    }

    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    const auto add_header = [&](const std::string& line) {
      curl_slist* head = curl_slist_append(headers.get(), line.c_str());
      if (!head) throw HttpError("out of memory for request headers", false);
      if (!headers) headers.reset(head);  // later appends return the same head
    };
    for (const HttpHeader& header : request.headers) {
      // A line break in a value would end the header and start another one:
      // values from the environment (the agent text) must not add headers.
      std::string line = header.name + ": " + header.value;
      std::replace_if(
          line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; },
          ' ');
      add_header(line);
    }
    add_header("Expect:");  // no "100-continue" round trip before a body
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    if (request.method == "POST") {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
    } else {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      if (request.method != "GET")
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, on_prerequest);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &exchange);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, on_debug);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);  // feeds on_debug; nothing is printed

    exchange.phase_start = std::chrono::steady_clock::now();
    CURLcode code = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    if (exchange.failure) std::rethrow_exception(exchange.failure);
    if (!exchange.timeout.empty()) throw HttpError(exchange.timeout, exchange.head_delivered);
    if (code != CURLE_OK) {
      std::string text = curl_easy_strerror(code);
      std::string_view detail = trim(error_buffer);
      if (!detail.empty() && detail != text) text += ": " + std::string(detail);
      throw HttpError(text, exchange.head_delivered);
    }
    if (!exchange.head_delivered) {
      long status = 0;
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
      if (exchange.response.status == 0) exchange.response.status = static_cast<int>(status);
      exchange.deliver_head();
    }
    return exchange.response;
  }

 private:
  std::unique_ptr<CURL, CurlHandleDeleter> handle_;
};

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const HttpHeader& h : headers) {
    if (equal_ignoring_case(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::unique_ptr<HttpClient> make_http_client() { return std::make_unique<CurlHttpClient>(); }

}  // namespace platform
