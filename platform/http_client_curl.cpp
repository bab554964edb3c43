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

constexpr long kKeepAliveSeconds = 30;
constexpr long kIdleSeconds = 90;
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
struct UrlHandleDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// The state of one exchange, shared with libcurl's callbacks.
struct Exchange {
  CURL* handle = nullptr;
  HttpAnswerHandler* handler = nullptr;
  HttpTimeouts timeouts;
  HttpResponse response;
  bool head_delivered = false;
  bool request_started = false;  // the connection is up and the request goes out
  // The connect phase in progress and when it began.
  enum class Phase { kConnect, kTunnel, kHandshake } phase = Phase::kConnect;
  bool tls_after_connect = false;  // a TLS handshake follows the TCP connect (https, no proxy)
  bool tls_after_tunnel = false;   // a TLS handshake follows the proxy's CONNECT answer
  std::chrono::steady_clock::time_point phase_start;
  std::string timeout;  // our own time-out account, when we ended the exchange
  // The status line of a proxy's answer to CONNECT, without its line end.
  std::string tunnel_status;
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
// once the TCP connection is up or the proxy has answered the CONNECT. What
// comes in before the request is the proxy's answer to CONNECT.
void enter_phase(Exchange& exchange, Exchange::Phase next) {
  if (next == exchange.phase) return;
  exchange.phase = next;
  exchange.phase_start = std::chrono::steady_clock::now();
}

int on_debug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  if (exchange->request_started) return 0;
  using Phase = Exchange::Phase;
  if (type == CURLINFO_SSL_DATA_OUT) enter_phase(*exchange, Phase::kHandshake);
  if (type == CURLINFO_HEADER_OUT) enter_phase(*exchange, Phase::kTunnel);
  if (type == CURLINFO_HEADER_IN) {
    std::string_view line(data, size);
    if (line.starts_with("HTTP/")) exchange->tunnel_status = trim(line);
    if (exchange->phase == Phase::kTunnel && exchange->tls_after_tunnel) {
      enter_phase(*exchange, Phase::kHandshake);
    }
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
  const HttpTimeouts& bounds = exchange->timeouts;
  long bound = exchange->phase == Phase::kConnect  ? bounds.connect
               : exchange->phase == Phase::kTunnel ? bounds.tunnel
                                                   : bounds.handshake;
  if (std::chrono::steady_clock::now() - exchange->phase_start <= std::chrono::seconds(bound)) {
    return 0;
  }
  const char* what = exchange->phase == Phase::kConnect  ? "connection"
                     : exchange->phase == Phase::kTunnel ? "proxy CONNECT answer"
                                                         : "TLS handshake";
  exchange->timeout = std::string(what) + " timed out after " + std::to_string(bound) + " seconds";
  return 1;
}

// The reason phrase of a status line ("HTTP/1.1 403 Tunnel Refused" gives
// "403 Tunnel Refused"): the status and the proxy's own words after it.
std::string_view status_text(std::string_view status_line) {
  size_t blank = status_line.find(' ');
  return blank == std::string_view::npos ? std::string_view() : trim(status_line.substr(blank + 1));
}

// Sets one option of a request; an option that libcurl refuses ends the
// request before anything is sent.
template <typename Value>
void set_option(CURL* handle, CURLoption option, Value value, const char* name) {
  CURLcode code = curl_easy_setopt(handle, option, value);
  if (code != CURLE_OK) {
    throw HttpError(std::string("cannot set ") + name + ": " + curl_easy_strerror(code), false);
  }
}

// The target in its parts, for CURLOPT_CURLU: libcurl takes host and port
// from here and parses no URL text of ours.
UrlHandle url_handle(const HttpUrl& url) {
  UrlHandle handle(curl_url());
  if (!handle) throw HttpError("out of memory for the request URL", false);
  const auto set = [&](CURLUPart part, const std::string& value, unsigned flags, const char* what) {
    CURLUcode code = curl_url_set(handle.get(), part, value.c_str(), flags);
    if (code != CURLUE_OK) {
      throw HttpError(
          std::string("invalid ") + what + " in request URL: " + curl_url_strerror(code), false);
    }
  };
  set(CURLUPART_SCHEME, url.scheme, 0, "scheme");
  set(CURLUPART_HOST, url.host, 0, "host");
  if (!url.port.empty()) set(CURLUPART_PORT, url.port, 0, "port");
  set(CURLUPART_PATH, url.path.empty() ? "/" : url.path, CURLU_PATH_AS_IS, "path");
  if (url.query) set(CURLUPART_QUERY, *url.query, 0, "query");
  return handle;
}

void set_target_options(CURL* h, CURLU* url) {
  set_option(h, CURLOPT_CURLU, url, "URL");
  set_option(h, CURLOPT_PATH_AS_IS, 1L, "path as is");
  set_option(h, CURLOPT_PROTOCOLS_STR, "http,https", "protocols");
  set_option(h, CURLOPT_NOSIGNAL, 1L, "no signals");
  set_option(h, CURLOPT_FOLLOWLOCATION, 0L, "no redirects");
  set_option(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS), "HTTP version");
  set_option(h, CURLOPT_ACCEPT_ENCODING, "gzip", "accepted encoding");
}

// TLS 1.2 to 1.3, certificate and host name always verified, to the server
// and to an https proxy alike.
void set_tls_options(CURL* h) {
  set_option(h, CURLOPT_SSLVERSION, kTlsVersions, "TLS versions");
  set_option(h, CURLOPT_SSL_VERIFYPEER, 1L, "certificate check");
  set_option(h, CURLOPT_SSL_VERIFYHOST, 2L, "host name check");
  set_option(h, CURLOPT_PROXY_SSLVERSION, kTlsVersions, "proxy TLS versions");
  set_option(h, CURLOPT_PROXY_SSL_VERIFYPEER, 1L, "proxy certificate check");
  set_option(h, CURLOPT_PROXY_SSL_VERIFYHOST, 2L, "proxy host name check");
}

void set_connection_options(CURL* h, const HttpTimeouts& timeouts) {
  // A backstop behind the per-phase bounds of on_progress().
  set_option(h, CURLOPT_CONNECTTIMEOUT,
             timeouts.connect + timeouts.tunnel + 2 * timeouts.handshake + 1, "connect time-out");
  set_option(h, CURLOPT_TCP_KEEPALIVE, 1L, "TCP keep-alive");
  set_option(h, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds, "TCP keep-alive idle time");
  set_option(h, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds, "TCP keep-alive interval");
  set_option(h, CURLOPT_MAXAGE_CONN, kIdleSeconds, "idle connection age");
  set_option(h, CURLOPT_LOW_SPEED_LIMIT, 1L, "stall limit");
  set_option(h, CURLOPT_LOW_SPEED_TIME, timeouts.stall, "stall time");
}

// The proxy is always named, so libcurl never reads the environment's.
void set_proxy_options(CURL* h, const HttpProxy& proxy, bool tunnel) {
  const bool proxied = !proxy.url.empty();
  set_option(h, CURLOPT_PROXY, proxy.url.c_str(), "proxy");
  set_option(h, CURLOPT_NOPROXY, proxied ? "" : "*", "proxy exceptions");
  if (!proxied) return;
  set_option(h, CURLOPT_HTTPPROXYTUNNEL, tunnel ? 1L : 0L, "proxy tunnel");
  set_option(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L, "CONNECT headers");
  if (!proxy.username.empty() || !proxy.password.empty()) {
    set_option(h, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_BASIC), "proxy auth");
    set_option(h, CURLOPT_PROXYUSERNAME, proxy.username.c_str(), "proxy user name");
    set_option(h, CURLOPT_PROXYPASSWORD, proxy.password.c_str(), "proxy password");
  }
}

HeaderList header_list(const std::vector<HttpHeader>& request_headers) {
  HeaderList headers;
  const auto add = [&](const std::string& line) {
    curl_slist* head = curl_slist_append(headers.get(), line.c_str());
    if (!head) throw HttpError("out of memory for request headers", false);
    if (!headers) headers.reset(head);  // later appends return the same head
  };
  for (const HttpHeader& header : request_headers) {
    // A line break in a value would end the header and start another one:
    // values from the environment (the agent text) must not add headers.
    std::string line = header.name + ": " + header.value;
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
    add(line);
  }
  add("Expect:");  // no "100-continue" round trip before a body
  return headers;
}

void set_method_options(CURL* h, const HttpRequest& request) {
  if (request.method == "POST") {
    set_option(h, CURLOPT_POST, 1L, "POST");
    set_option(h, CURLOPT_POSTFIELDS, request.body.data(), "request body");
    set_option(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()),
               "request body size");
    return;
  }
  set_option(h, CURLOPT_HTTPGET, 1L, "GET");
  if (request.method != "GET") {
    set_option(h, CURLOPT_CUSTOMREQUEST, request.method.c_str(), "request method");
  }
}

void set_callback_options(CURL* h, Exchange& exchange) {
  set_option(h, CURLOPT_HEADERFUNCTION, on_header, "header callback");
  set_option(h, CURLOPT_HEADERDATA, &exchange, "header callback data");
  set_option(h, CURLOPT_WRITEFUNCTION, on_body, "body callback");
  set_option(h, CURLOPT_WRITEDATA, &exchange, "body callback data");
  set_option(h, CURLOPT_PREREQFUNCTION, on_prerequest, "request callback");
  set_option(h, CURLOPT_PREREQDATA, &exchange, "request callback data");
  set_option(h, CURLOPT_NOPROGRESS, 0L, "progress");
  set_option(h, CURLOPT_XFERINFOFUNCTION, on_progress, "progress callback");
  set_option(h, CURLOPT_XFERINFODATA, &exchange, "progress callback data");
  set_option(h, CURLOPT_DEBUGFUNCTION, on_debug, "debug callback");
  set_option(h, CURLOPT_DEBUGDATA, &exchange, "debug callback data");
  set_option(h, CURLOPT_VERBOSE, 1L, "verbose");  // feeds on_debug; nothing is printed
}

// libcurl's account of a failed exchange, with the proxy's own status text
// when it refused the tunnel.
std::string failure_text(CURLcode code, std::string_view detail, const Exchange& exchange) {
  std::string text = curl_easy_strerror(code);
  detail = trim(detail);
  if (!detail.empty() && detail != text) text += ": " + std::string(detail);
  std::string_view status = status_text(exchange.tunnel_status);
  if (!status.empty() && !status.starts_with("200")) {
    text += " (the proxy answered \"";
    text += status;
    text += "\")";
  }
  return text;
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(const HttpTimeouts& timeouts)
      : handle_(curl_easy_init()), timeouts_(timeouts) {
    if (!handle_) throw HttpError("cannot start the HTTP library", false);
  }

  HttpResponse send(const HttpRequest& request, HttpAnswerHandler& handler) override {
    CURL* h = handle_.get();
    curl_easy_reset(h);

    Exchange exchange;
    exchange.handle = h;
    exchange.handler = &handler;
    exchange.timeouts = timeouts_;
    const std::string& proxy = request.proxy.url;
    const bool tunnel = !proxy.empty() && request.url.scheme == "https" &&
                        (proxy.starts_with("http:") || proxy.starts_with("https:"));
    exchange.tls_after_connect = proxy.empty() && request.url.scheme == "https";
    exchange.tls_after_tunnel = tunnel;

    char error_buffer[CURL_ERROR_SIZE] = {};
    UrlHandle url = url_handle(request.url);
    HeaderList headers = header_list(request.headers);
    CURLcode code = CURLE_OK;
    try {
      set_option(h, CURLOPT_ERRORBUFFER, error_buffer, "error buffer");
      set_target_options(h, url.get());
      set_tls_options(h);
      set_connection_options(h, timeouts_);
      set_proxy_options(h, request.proxy, tunnel);
      set_option(h, CURLOPT_HTTPHEADER, headers.get(), "request headers");
      set_method_options(h, request);
      set_callback_options(h, exchange);
      exchange.phase_start = std::chrono::steady_clock::now();
      code = curl_easy_perform(h);
    } catch (...) {
      forget_request_memory(h);
      throw;
    }
    forget_request_memory(h);
    if (exchange.failure) std::rethrow_exception(exchange.failure);
    if (!exchange.timeout.empty()) throw HttpError(exchange.timeout, exchange.head_delivered);
    if (code != CURLE_OK) {
      throw HttpError(failure_text(code, error_buffer, exchange), exchange.head_delivered);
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
  // The handle keeps connections for the next request, but no pointer into
  // this request's memory (headers, URL, error buffer).
  static void forget_request_memory(CURL* h) {
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_CURLU, nullptr);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  }

  std::unique_ptr<CURL, CurlHandleDeleter> handle_;
  HttpTimeouts timeouts_;
};

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const HttpHeader& h : headers) {
    if (equal_ignoring_case(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::string HttpUrl::text() const {
  std::string out = scheme + "://" + host;
  if (!port.empty()) out += ":" + port;
  out += path;
  if (query) out += "?" + *query;
  return out;
}

std::unique_ptr<HttpClient> make_http_client(const HttpTimeouts& timeouts) {
  return std::make_unique<CurlHttpClient>(timeouts);
}

}  // namespace platform
