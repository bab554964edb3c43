#include "gitclient/transport/http_transport.h"

#include <algorithm>

#include "gitclient/protocol/advertisement.h"
#include "gitclient/transport/basic_auth.h"
#include "gitclient/transport/redirect_policy.h"
#include "gitclient/transport/remote_url.h"
#include "gitclient/util/quote.h"

namespace gitclient {
namespace {

constexpr std::string_view kService = "git-upload-pack";
constexpr std::string_view kInfoRefs = "/info/refs";

// Thrown by an answer handler to end the transfer of a body it needs no more
// of; the transport catches it and goes on with what it has.
struct StopReading {};

bool is_success(int status) { return status >= 200 && status <= 299; }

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

// The URL as it goes to the HTTP client: in its parts, without user
// information or fragment.
platform::HttpUrl wire_url(const Url& url) {
  platform::HttpUrl out;
  out.scheme = url.scheme;
  out.host = url.host_text();
  out.port = url.port;
  out.path = wire_escape(url.raw_path);
  if (url.has_query) out.query = wire_escape(url.raw_query);
  return out;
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

// Fails for every status outside 200 to 299; `body` is the start of the
// answer's body, shown for 401, 403 and 404.
void check_status(int status, std::string_view body, const std::string& shown_url) {
  if (is_success(status)) return;
  const auto with_body = [&](std::string text) {
    text += mask_control_characters(body);
    return Error(std::move(text));
  };
  if (status == 401) throw with_body("authentication required: ");
  if (status == 403) throw with_body("authorization failed: ");
  if (status == 404) throw with_body("repository not found: ");
  throw Error("unexpected client error: unexpected requesting " + quote(shown_url) +
              " status code: " + std::to_string(status));
}

// The start of a body that may go into a failure text; once it is full the
// transfer ends.
class BodyStart {
 public:
  void add(std::string_view bytes) {
    const size_t room = HttpTransport::kShownBodyLimit - text_.size();
    text_.append(bytes.substr(0, room));
    if (bytes.size() >= room) throw StopReading{};
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The answer to a discovery request: a 2xx body is read as an advertisement
// as it arrives, any other body is kept up to the shown limit.
class DiscoveryAnswer final : public platform::HttpAnswerHandler {
 public:
  void on_head(const platform::HttpResponse& head) override { head_ = head; }
  void on_body(std::string_view bytes) override {
    if (!is_success(head_.status)) return body_.add(bytes);
    // Bytes after the advertisement's end, or after a length that cannot be
    // one, are not read.
    if (advertisement_.complete()) throw StopReading{};
    try {
      const size_t used = advertisement_.feed(bytes);
      if (advertisement_.complete() && (used < bytes.size() || advertisement_.broken())) {
        throw StopReading{};
      }
    } catch (const Error& failure) {
      failure_ = failure;
      throw StopReading{};
    }
  }

  const platform::HttpResponse& head() const { return head_; }
  const std::string& body() const { return body_.text(); }
  const std::optional<Error>& failure() const { return failure_; }
  std::string advertisement() { return advertisement_.take_bytes(); }

 private:
  platform::HttpResponse head_;
  BodyStart body_;
  AdvertisementCollector advertisement_;
  std::optional<Error> failure_;
};

// Streams a 2xx answer into the sink; keeps the start of any other answer's body.
class PackAnswer final : public platform::HttpAnswerHandler {
 public:
  explicit PackAnswer(ByteSink& sink) : sink_(sink) {}
  void on_head(const platform::HttpResponse& head) override { head_ = head; }
  void on_body(std::string_view bytes) override {
    if (streaming()) return sink_.write(bytes);
    body_.add(bytes);
  }
  bool streaming() const { return is_success(head_.status); }
  const platform::HttpResponse& head() const { return head_; }
  const std::string& body() const { return body_.text(); }

 private:
  ByteSink& sink_;
  platform::HttpResponse head_;
  BodyStart body_;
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
  // The host decides the redirect and credential rules: a URL without one
  // goes nowhere, whatever its path may look like.
  if (target.host.empty()) throw Error("http: no Host in request URL");
  platform::HttpRequest request;
  request.method = method;
  request.url = wire_url(target);
  request.headers = std::move(headers);
  request.body = body;
  if (std::optional<Url> proxy = proxies_.proxy_for(target)) request.proxy = to_http_proxy(*proxy);
  return request;
}

std::vector<platform::HttpHeader> HttpTransport::discovery_headers(
    bool with_auth, const std::optional<std::string>& referer) const {
  std::vector<platform::HttpHeader> headers = {{"User-Agent", agent_}, {"Accept", "*/*"}};
  if (with_auth) {
    headers.push_back({"Authorization", basic_authorization(auth_->username, auth_->password)});
  }
  if (referer) headers.push_back({"Referer", *referer});
  return headers;
}

std::string HttpTransport::discover() {
  const std::string first_text =
      endpoint_text(endpoint_) + std::string(kInfoRefs) + "?service=" + std::string(kService);
  RedirectChain chain;
  chain.endpoint = endpoint_;
  chain.current = parse_url(first_text);
  chain.first_host = chain.current.host;
  chain.with_auth = auth_.has_value();
  std::string shown = redact_password(first_text);
  std::optional<std::string> referer;

  for (;;) {
    DiscoveryAnswer answer;
    try {
      platform::HttpRequest request =
          request_for(chain.current, "GET", discovery_headers(chain.with_auth, referer), {});
      client_->send(request, answer);
    } catch (const StopReading&) {
    } catch (const platform::HttpError& failure) {
      throw Error("Get " + quote(shown) + ": " + mask_control_characters(failure.what()));
    } catch (const Error& refusal) {
      throw Error("Get " + quote(shown) + ": " + refusal.text());
    }

    const platform::HttpResponse& head = answer.head();
    if (std::optional<std::string> location = head.header("Location");
        location && is_redirect_status(head.status)) {
      referer = url_text(chain.current, false, false);
      follow_redirect(chain, *location);
      shown = redact_password(url_text(chain.current));
      continue;
    }

    // Where the discovery ended decides where the pack request goes.
    check_final_url(chain);
    check_status(head.status, answer.body(), shown);
    if (answer.failure()) throw *answer.failure();
    endpoint_ = endpoint_after_discovery(chain, post_with_auth_);
    return answer.advertisement();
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
  const std::string failure_prefix = "unexpected client error: Post " + quote(shown) + ": ";

  platform::HttpRequest request;
  try {
    request = request_for(target, "POST", std::move(headers), request_body);
  } catch (const Error& refusal) {
    throw refusal.prefixed(failure_prefix);
  }
  // Errors of the sink pass through unchanged.
  PackAnswer handler(answer);
  try {
    client_->send(request, handler);
  } catch (const StopReading&) {
  } catch (const platform::HttpError& failure) {
    const std::string cause = mask_control_characters(failure.what());
    if (failure.after_head() && handler.streaming()) throw AnswerReadError(cause);
    throw Error(failure_prefix + cause);
  }
  const platform::HttpResponse& head = handler.head();
  if (std::optional<std::string> location = head.header("Location");
      location && is_redirect_status(head.status)) {
    throw Error(failure_prefix + "http redirect: redirect on non-initial request to " +
                mask_control_characters(redact_password(*location)));
  }
  check_status(head.status, handler.body(), shown);
}

}  // namespace gitclient
