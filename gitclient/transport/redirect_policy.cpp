/*
 * Applies the redirect rules to a RedirectChain. follow_redirect() checks each Location and moves
 * the chain on, check_final_url() vets where the discovery ended, and endpoint_after_discovery()
 * derives the pack request's URL from that. The chain's endpoint and first_host stay as they
 * began, while current, followed and with_auth change with each redirect.
 */
#include "gitclient/transport/redirect_policy.h"

#include "gitclient/error.h"
#include "gitclient/util/ascii.h"
#include "gitclient/util/quote.h"

namespace gitclient {
namespace {

constexpr std::string_view kInfoRefs = "/info/refs";
constexpr int kMaxRedirects = 9;

// The host is the first request's host or a subdomain of it.
bool same_site(std::string_view host, std::string_view first) {
  const std::string h = to_lower_ascii(host), f = to_lower_ascii(first);
  // "git.host.test" counts as a subdomain of "host.test", but "otherhost.test" does not, because
  // the suffix must begin with a dot.
  return h == f || (h.size() > f.size() && h.ends_with("." + f));
}

Error scheme_change(const std::string& from, const std::string& to) {
  return Error("http redirect: changes scheme from " + quote(from) + " to " + quote(to));
}

}  // namespace

bool is_redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void follow_redirect(RedirectChain& chain, const std::string& location) {
  const auto refuse = [&](std::string_view cause) {
    throw Error("Get " + quote(redact_password(location)) + ": " + std::string(cause));
  };
  // With 9 redirects already followed, the tenth is refused.
  if (chain.followed + 1 > kMaxRedirects) refuse("http redirect: too many redirects");
  Url target;
  try {
    // A relative Location resolves against the URL just answered, not against the endpoint.
    target = resolve_reference(chain.current, parse_url(location));
  } catch (const Error& bad) {
    refuse("invalid Location header: " + bad.text());
  }
  if (target.scheme != "http" && target.scheme != "https") {
    refuse("http redirect: unsupported scheme " + quote(target.scheme));
  }
  // The downgrade test uses the endpoint's scheme, so an http endpoint may be sent to https and
  // back to http.
  if (chain.endpoint.scheme == "https" && target.scheme == "http") {
    throw scheme_change(chain.endpoint.scheme, target.scheme);
  }
  // Once with_auth is false it stays false for every later redirect, even one back to the first
  // host.
  chain.with_auth = chain.with_auth && same_site(target.host, chain.first_host);
  chain.current = std::move(target);
  ++chain.followed;
}

void check_final_url(const RedirectChain& chain) {
  const Url& final_url = chain.current;
  if (!final_url.path.ends_with(kInfoRefs)) {
    throw Error("http redirect: target " + quote(final_url.path) + " does not end with " +
                std::string(kInfoRefs));
  }
  const std::string& scheme = chain.endpoint.scheme;
  // An http endpoint may end at https, while an https endpoint ending at http throws.
  if (final_url.scheme != scheme && !(scheme == "http" && final_url.scheme == "https")) {
    throw scheme_change(scheme, final_url.scheme);
  }
}

Url endpoint_after_discovery(const RedirectChain& chain, bool& keeps_auth) {
  const Url& final_url = chain.current;
  Url endpoint = chain.endpoint;
  // Default ports take part: an http endpoint with no port that ends at https compares 80 with 443
  // and drops the credentials.
  keeps_auth = equals_ignore_case(final_url.host, endpoint.host) &&
               final_url.effective_port() == endpoint.effective_port();
  if (!keeps_auth) {
    endpoint.has_user = false;
    endpoint.username.clear();
    endpoint.password.reset();
  }
  endpoint.scheme = final_url.scheme;
  endpoint.host = final_url.host;
  endpoint.host_is_ipv6 = final_url.host_is_ipv6;
  endpoint.port = final_url.port;
  // Relies on check_final_url having confirmed the suffix; the final path "/repo.git/info/refs"
  // gives "/repo.git".
  std::string path = final_url.path.substr(0, final_url.path.size() - kInfoRefs.size());
  // The raw path is cut the same way when it also ends with "/info/refs"; otherwise it is rebuilt
  // by escaping the decoded path.
  endpoint.raw_path =
      final_url.raw_path.ends_with(kInfoRefs)
          ? final_url.raw_path.substr(0, final_url.raw_path.size() - kInfoRefs.size())
          : escape_path_segment(path);
  endpoint.path = std::move(path);
  return endpoint;
}

}  // namespace gitclient
