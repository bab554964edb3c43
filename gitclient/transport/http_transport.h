// Git's smart HTTP protocol, fetch side, on our HttpClient.
//
// discover() sends the discovery request and follows its redirects under the
// rules of redirect_policy.h, reading the advertisement as it arrives: the
// reading stops at the first bad pkt-line length and at the flush-pkt that
// ends it. fetch() posts the pack request where the discovery ended, without
// credentials when that is another host or port, and follows no redirect.
//
// A request goes only to a URL with a host. The body of an answer that goes
// into a failure text (401, 403, 404) is kept up to kShownBodyLimit bytes;
// the rest of it is not read.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "gitclient/transport/basic_auth.h"
#include "gitclient/transport/proxy_selection.h"
#include "gitclient/transport/transport.h"
#include "gitclient/transport/url.h"
#include "platform/http_client.h"

namespace gitclient {

class HttpTransport final : public Transport {
 public:
  // How much of an answer's body a failure text shows.
  static constexpr size_t kShownBodyLimit = 8 * 1024;

  HttpTransport(Url endpoint, std::optional<BasicAuth> auth, std::string agent,
                const ProxyEnvironment& proxies, std::unique_ptr<platform::HttpClient> client);

  std::string discover() override;
  void fetch(std::string_view request_body, ByteSink& answer) override;
  bool needs_flush_after_haves() const override { return false; }
  void close() override {}

 private:
  // The request to `target` with its proxy; throws Error with the cause when
  // it must not be made (no host, a proxy choice that refuses it).
  platform::HttpRequest request_for(const Url& target, const std::string& method,
                                    std::vector<platform::HttpHeader> headers,
                                    std::string_view body) const;
  std::vector<platform::HttpHeader> discovery_headers(
      bool with_auth, const std::optional<std::string>& referer) const;

  Url endpoint_;
  std::optional<BasicAuth> auth_;
  bool post_with_auth_ = true;
  std::string agent_;
  ProxySelector proxies_;
  std::unique_ptr<platform::HttpClient> client_;
};

}  // namespace gitclient
