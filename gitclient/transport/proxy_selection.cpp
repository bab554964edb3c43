/*
 * Decides whether a request goes through a proxy, using the variables that from_process()
 * captures. The constructor parses the two proxy values once and splits the no-proxy list into
 * domain rules and address rules. proxy_for() picks the proxy by the target's scheme, applies the
 * CGI refusal, asks bypasses() to test the target against the rules, and checks the proxy's scheme
 * last.
 */
#include "gitclient/transport/proxy_selection.h"

#include <algorithm>

#include "gitclient/error.h"
#include "gitclient/util/ascii.h"
#include "gitclient/util/quote.h"
#include "platform/environment.h"

namespace gitclient {
namespace {

// The upper-case variable wins unless it is empty, so an empty HTTP_PROXY falls back to
// http_proxy.
std::string first_set(const char* upper, const char* lower) {
  std::string value = platform::get_env(upper);
  return value.empty() ? platform::get_env(lower) : value;
}

std::string lower_trimmed(std::string_view text) { return to_lower_ascii(trim_ascii_space(text)); }

// A proxy value as a URL: without a scheme it is read as http; nothing when it
// is no URL even then.
std::optional<Url> parse_proxy(const std::string& value) {
  if (value.empty()) return std::nullopt;
  try {
    Url url = parse_url(value);
    if (!url.scheme.empty() && !url.host.empty()) return url;
  } catch (const Error&) {
  }
  try {
    return parse_url("http://" + value);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

ProxyEnvironment ProxyEnvironment::from_process() {
  ProxyEnvironment environment;
  environment.http_proxy = first_set("HTTP_PROXY", "http_proxy");
  environment.https_proxy = first_set("HTTPS_PROXY", "https_proxy");
  environment.no_proxy = first_set("NO_PROXY", "no_proxy");
  environment.cgi = !platform::get_env("REQUEST_METHOD").empty();
  return environment;
}

ProxySelector::ProxySelector(const ProxyEnvironment& environment)
    : http_proxy_(parse_proxy(environment.http_proxy)),
      https_proxy_(parse_proxy(environment.https_proxy)),
      cgi_(environment.cgi) {
  std::string_view list = environment.no_proxy;
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string entry = lower_trimmed(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (entry.empty()) continue;
    if (entry == "*") {
      bypass_all_ = true;
      // "*" bypasses every host, so the rest of the list is not parsed.
      return;
    }
    if (auto network = parse_ip_network(entry)) {
      addresses_.push_back({network, {}, ""});
      continue;
    }
    std::string host = entry;
    std::string port;
    if (entry[0] == '[') {
      size_t close = entry.find(']');
      if (close == std::string::npos) continue;
      host = entry.substr(1, close - 1);
      std::string_view after = std::string_view(entry).substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') continue;
        port = after.substr(1);
      }
    } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
      // A single colon means host:port; an unbracketed IPv6 address has several colons and stays
      // whole.
      size_t colon = entry.find(':');
      host = entry.substr(0, colon);
      port = entry.substr(colon + 1);
    }
    if (host.empty()) continue;
    if (auto address = parse_ip_address(host)) {
      addresses_.push_back({std::nullopt, *address, port});
      continue;
    }
    // "*.b.test" and ".b.test" both become ".b.test" with match_host false and match only
    // subdomains; "b.test" becomes ".b.test" with match_host true and matches b.test itself as
    // well.
    if (host.starts_with("*.")) host.erase(0, 1);
    bool match_host = host[0] != '.';
    if (match_host) host.insert(host.begin(), '.');
    domains_.push_back({host, match_host, port});
  }
}

bool ProxySelector::bypasses(const Url& target) const {
  std::string host = lower_trimmed(target.host);
  std::string port = target.effective_port();
  // localhost and loopback addresses bypass the proxy before any rule is looked at.
  if (host == "localhost") return true;
  auto address = parse_ip_address(host);
  if (address && address->is_loopback()) return true;
  if (bypass_all_) return true;
  if (address) {
    for (const AddressRule& rule : addresses_) {
      // Network rules match on any port; single-address rules need the same effective port unless
      // they named none.
      if (rule.network ? rule.network->contains(*address)
                       : rule.address == *address && (rule.port.empty() || rule.port == port)) {
        return true;
      }
    }
  }
  for (const DomainRule& rule : domains_) {
    // The rule ".b.test" matches "x.b.test", and with match_host it also matches "b.test";
    // "xb.test" matches neither.
    bool matches =
        host.ends_with(rule.suffix) || (rule.match_host && host == rule.suffix.substr(1));
    if (matches && (rule.port.empty() || rule.port == port)) return true;
  }
  return false;
}

std::optional<Url> ProxySelector::proxy_for(const Url& target) const {
  const std::optional<Url>* proxy = nullptr;
  if (target.scheme == "https") {
    proxy = &https_proxy_;
  } else if (target.scheme == "http") {
    proxy = &http_proxy_;
    // The CGI refusal comes before the no-proxy test, so it throws even for a target that would
    // have bypassed the proxy.
    if (http_proxy_ && cgi_) {
      throw Error("refusing to use HTTP_PROXY value in CGI environment");
    }
  }
  // Targets of other schemes get no proxy, and the proxy's scheme is checked only when the proxy
  // would actually be used.
  if (proxy == nullptr || !*proxy || bypasses(target)) return std::nullopt;
  const std::string& scheme = (*proxy)->scheme;
  if (scheme != "http" && scheme != "https" && scheme != "socks5" && scheme != "socks5h") {
    throw Error("unsupported proxy scheme " + quote(scheme));
  }
  return *proxy;
}

}  // namespace gitclient
