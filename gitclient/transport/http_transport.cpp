#include "gitclient/transport/http_transport.h"

#include <algorithm>

#include "gitclient/transport/basic_auth.h"
#include "gitclient/transport/remote_url.h"
#include "gitclient/util/quote.h"

namespace gitclient {
namespace {

constexpr std::string_view kService = "git-upload-pack";
constexpr std::string_view kInfoRefs = "/info/refs";
constexpr int kMaxRedirects = 9;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Escapes what a request line may not carry raw (blanks, non-ASCII bytes, ...);
// escapes already present stay as they are.
std::string wire_escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
        c == '`' || c == '{' || c == '|' || c == '}') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// The URL as it goes to the HTTP client: no user information, no fragment.
std::string wire_url(const Url& url) {
  std::string out = url.scheme + "://" + url.authority_host() + wire_escape(url.raw_path);
  if (url.has_query) {
    out += '?';
    out += wire_escape(url.raw_query);
  }
  return out;
}

// The host is the first request's host or a subdomain of it.
bool same_site(const std::string& host, const std::string& first) {
  std::string h = lower(host), f = lower(first);
  return h == f || (h.size() > f.size() && h.ends_with("." + f));
}

platform::HttpProxy to_http_proxy(const Url& proxy) {
  platform::HttpProxy out;
  std::string port = proxy.port;
  if (port.empty()) {
    port = proxy.scheme == "http" ? "80" : proxy.scheme == "https" ? "443" : "1080";
  }
  out.url = proxy.scheme + "://" + proxy.host_text() + ":" + port;
  if (proxy.has_user) {
    out.username = proxy.username;
    out.password = proxy.password.value_or("");
  }
  return out;
}

// Fails for every status outside 200 to 299.
void check_status(int status, const std::string& body, const std::string& shown_url) {
  if (status >= 200 && status <= 299) return;
  if (status == 401) throw Error("authentication required: " + body);
  if (status == 403) throw Error("authorization failed: " + body);
  if (status == 404) throw Error("repository not found: " + body);
  throw Error("unexpected client error: unexpected requesting " + quote(shown_url) +
              " status code: " + std::to_string(status));
}

// Keeps a whole answer body.
class CollectingHandler final : public platform::HttpAnswerHandler {
 public:
  void on_head(const platform::HttpResponse&) override {}
  void on_body(std::string_view bytes) override { body.append(bytes); }
  std::string body;
};

// Streams a 2xx answer into the sink; keeps the body of any other answer.
class StreamingHandler final : public platform::HttpAnswerHandler {
 public:
  explicit StreamingHandler(ByteSink& sink) : sink_(sink) {}
  void on_head(const platform::HttpResponse& head) override {
    streaming_ = head.status >= 200 && head.status <= 299;
  }
  void on_body(std::string_view bytes) override {
    if (streaming_) {
      sink_.write(bytes);
    } else {
      body.append(bytes);
    }
  }
  bool streaming() const { return streaming_; }
  std::string body;

 private:
  ByteSink& sink_;
  bool streaming_ = false;
};

}  // namespace

HttpTransport::HttpTransport(Url endpoint, std::optional<BasicAuth> auth, std::string agent,
                             const ProxyEnvironment& proxies,
                             std::unique_ptr<platform::HttpClient> client)
    : endpoint_(std::move(endpoint)),
      auth_(std::move(auth)),
      agent_(std::move(agent)),
      proxies_(proxies),
      client_(std::move(client)) {
  // Without credentials of the caller's, those of the URL serve.
  if (!auth_ && endpoint_.has_user) {
    auth_ = BasicAuth{endpoint_.username, endpoint_.password.value_or("")};
  }
}

platform::HttpRequest HttpTransport::request_for(const Url& target, const std::string& method,
                                                 std::vector<platform::HttpHeader> headers,
                                                 std::string_view body) const {
  platform::HttpRequest request;
  request.method = method;
  request.url = wire_url(target);
  request.headers = std::move(headers);
  request.body = body;
  if (std::optional<Url> proxy = proxies_.proxy_for(target)) request.proxy = to_http_proxy(*proxy);
  return request;
}

std::string HttpTransport::discover() {
  const std::string first_text =
      endpoint_text(endpoint_) + std::string(kInfoRefs) + "?service=" + std::string(kService);
  Url current = parse_url(first_text);
  std::string shown = redact_password(first_text);
  const std::string first_host = current.host;
  bool with_auth = auth_.has_value();
  std::optional<std::string> referer;

  for (int redirects = 0;; ++redirects) {
    std::vector<platform::HttpHeader> headers = {{"User-Agent", agent_}, {"Accept", "*/*"}};
    if (with_auth) {
      headers.push_back({"Authorization", basic_authorization(auth_->username, auth_->password)});
    }
    if (referer) headers.push_back({"Referer", *referer});

    CollectingHandler answer;
    platform::HttpResponse head;
    try {
      platform::HttpRequest request = request_for(current, "GET", std::move(headers), {});
      head = client_->send(request, answer);
    } catch (const platform::HttpError& failure) {
      throw Error("Get " + quote(shown) + ": " + failure.what());
    } catch (const Error& refusal) {  // the proxy choice refused the request
      throw Error("Get " + quote(shown) + ": " + refusal.what());
    }

    std::optional<std::string> location = head.header("Location");
    if (is_redirect(head.status) && location) {
      const std::string shown_location = redact_password(*location);
      const auto refuse = [&](const std::string& cause) {
        throw Error("Get " + quote(shown_location) + ": " + cause);
      };
      if (redirects + 1 > kMaxRedirects) refuse("http redirect: too many redirects");
      Url target;
      try {
        target = resolve_reference(current, parse_url(*location));
      } catch (const Error& bad) {
        refuse(std::string("invalid Location header: ") + bad.what());
      }
      if (target.scheme != "http" && target.scheme != "https") {
        refuse("http redirect: unsupported scheme " + quote(target.scheme));
      }
      if (endpoint_.scheme == "https" && target.scheme == "http") {
        throw Error("http redirect: changes scheme from " + quote(endpoint_.scheme) + " to " +
                    quote(target.scheme));
      }
      with_auth = with_auth && same_site(target.host, first_host);
      referer = url_text(current, false, false);
      current = std::move(target);
      shown = redact_password(url_text(current));
      continue;
    }

    // Where the discovery ended decides where the pack request goes.
    if (!current.path.ends_with(kInfoRefs)) {
      throw Error("http redirect: target " + quote(current.path) + " does not end with " +
                  std::string(kInfoRefs));
    }
    if (current.scheme != endpoint_.scheme &&
        !(endpoint_.scheme == "http" && current.scheme == "https")) {
      throw Error("http redirect: changes scheme from " + quote(endpoint_.scheme) + " to " +
                  quote(current.scheme));
    }
    check_status(head.status, answer.body, shown);
    if (lower(current.host) != lower(endpoint_.host) ||
        current.effective_port() != endpoint_.effective_port()) {
      post_with_auth_ = false;
      endpoint_.has_user = false;
      endpoint_.username.clear();
      endpoint_.password.reset();
    }
    endpoint_.scheme = current.scheme;
    endpoint_.host = current.host;
    endpoint_.host_is_ipv6 = current.host_is_ipv6;
    endpoint_.port = current.port;
    std::string path = current.path.substr(0, current.path.size() - kInfoRefs.size());
    endpoint_.raw_path =
        current.raw_path.ends_with(kInfoRefs)
            ? current.raw_path.substr(0, current.raw_path.size() - kInfoRefs.size())
            : escape_path_segment(path);
    endpoint_.path = std::move(path);
    return std::move(answer.body);
  }
}

void HttpTransport::fetch(std::string_view request_body, ByteSink& answer) {
  const std::string text = endpoint_text(endpoint_) + "/" + std::string(kService);
  Url target;
  try {
    target = parse_url(text);
  } catch (const Error& bad) {
    throw bad.prefixed("permanent client error: ");
  }
  const std::string shown = redact_password(text);
  const std::string service(kService);
  std::vector<platform::HttpHeader> headers = {
      {"User-Agent", agent_},
      {"Accept", "application/x-" + service + "-result"},
      {"Content-Type", "application/x-" + service + "-request"},
      {"Content-Length", std::to_string(request_body.size())},
  };
  if (auth_ && post_with_auth_) {
    headers.push_back({"Authorization", basic_authorization(auth_->username, auth_->password)});
  }

  platform::HttpRequest request;
  try {
    request = request_for(target, "POST", std::move(headers), request_body);
  } catch (const Error& refusal) {  // the proxy choice refused the request
    throw Error("unexpected client error: Post " + quote(shown) + ": " + refusal.what());
  }
  // Errors of the sink pass through unchanged.
  StreamingHandler handler(answer);
  platform::HttpResponse head;
  try {
    head = client_->send(request, handler);
  } catch (const platform::HttpError& failure) {
    if (failure.after_head() && handler.streaming()) throw AnswerReadError(failure.what());
    throw Error("unexpected client error: Post " + quote(shown) + ": " + failure.what());
  }
  std::optional<std::string> location = head.header("Location");
  if (is_redirect(head.status) && location) {
    throw Error("unexpected client error: Post " + quote(shown) +
                ": http redirect: redirect on non-initial request to " +
                redact_password(*location));
  }
  check_status(head.status, handler.body, shown);
}

}  // namespace gitclient
