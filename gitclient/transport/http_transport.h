// Git's smart HTTP protocol, fetch side, on our HttpClient.
//
// discover() sends the discovery request and follows its redirects (at most
// 9, http and https only, never from https down to http), withholding the
// credentials from hosts other than the first one and its subdomains, then
// moves the endpoint to where the discovery ended. fetch() posts the pack
// request there, without credentials when the discovery ended at another host
// or port, and follows no redirect.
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
  HttpTransport(Url endpoint, std::optional<BasicAuth> auth, std::string agent,
                const ProxyEnvironment& proxies, std::unique_ptr<platform::HttpClient> client);

  std::string discover() override;
  void fetch(std::string_view request_body, ByteSink& answer) override;
  bool needs_flush_after_haves() const override { return false; }
  void close() override {}

 private:
  // The request to `target` with its proxy; throws Error when the proxy
  // choice refuses it.
  platform::HttpRequest request_for(const Url& target, const std::string& method,
                                    std::vector<platform::HttpHeader> headers,
                                    std::string_view body) const;

  Url endpoint_;
  std::optional<BasicAuth> auth_;
  bool post_with_auth_ = true;
  std::string agent_;
  ProxySelector proxies_;
  std::unique_ptr<platform::HttpClient> client_;
};

}  // namespace gitclient
