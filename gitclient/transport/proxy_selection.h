// Which proxy, if any, a request goes through.
//
// The choice comes from HTTP_PROXY, HTTPS_PROXY and NO_PROXY (each read in its
// lower-case form when the upper-case one is unset or empty) and from
// REQUEST_METHOD, which marks a CGI environment where the HTTP_PROXY value may
// have come from a request header and is refused. The environment is read once,
// when the selector is made; the operating system's own proxy settings are not
// consulted. "localhost" and loopback addresses never go through a proxy.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gitclient/transport/ip_address.h"
#include "gitclient/transport/url.h"

namespace gitclient {

struct ProxyEnvironment {
  std::string http_proxy;
  std::string https_proxy;
  std::string no_proxy;
  bool cgi = false;  // REQUEST_METHOD is set and not empty

  static ProxyEnvironment from_process();
};

class ProxySelector {
 public:
  explicit ProxySelector(const ProxyEnvironment& environment);

  // The proxy for a request to `target` (an http or https URL), or nothing
  // for a direct connection. Throws Error with the cause when the request must
  // not be made: an HTTP_PROXY value in a CGI environment, or a proxy scheme
  // other than http, https, socks5 and socks5h.
  std::optional<Url> proxy_for(const Url& target) const;

 private:
  struct DomainRule {
    std::string suffix;  // with its leading "."
    bool match_host;     // the domain itself matches too
    std::string port;    // empty: any port
  };
  struct AddressRule {
    std::optional<IpNetwork> network;
    IpAddress address;
    std::string port;
  };

  bool bypasses(const Url& target) const;

  std::optional<Url> http_proxy_;
  std::optional<Url> https_proxy_;
  bool cgi_;
  bool bypass_all_ = false;
  std::vector<DomainRule> domains_;
  std::vector<AddressRule> addresses_;
};

}  // namespace gitclient
