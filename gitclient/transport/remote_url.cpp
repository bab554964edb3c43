/*
 * Sorts remote URL text into HTTP and local remotes before any connection is made. Text without a
 * scheme mark is a local path unless it has the scp-like form, which is refused. Text with a
 * scheme mark is parsed as a URL and accepted for http, https and file only. endpoint_text()
 * rebuilds the display text of an HTTP endpoint.
 */
#include "gitclient/transport/remote_url.h"

#include "gitclient/error.h"
#include "gitclient/util/ascii.h"
#include "gitclient/util/quote.h"
#include "platform/file_system.h"

namespace gitclient {
namespace {

constexpr char kInvalidAuthMethod[] = "invalid auth method";

// "<chars other than ':'>://" at the start.
bool has_scheme_mark(std::string_view text) {
  size_t mark = text.find("://");
  return mark != std::string_view::npos && mark > 0 &&
         text.substr(0, mark).find(':') == std::string_view::npos;
}

std::string local_path(std::string_view path, std::string_view base_directory) {
  if (platform::is_absolute_path(path)) return std::string(path);
  // An empty path or "." names the base directory itself.
  if (path.empty() || path == ".") return std::string(base_directory);
  return platform::join_path(base_directory, path);
}

}  // namespace

bool is_scp_like(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view before = text.substr(0, colon);
  if (before.find('/') != std::string_view::npos) return false;
  // "C:..." names a drive, not a host.
  if (before.size() == 1 && is_ascii_alpha(before[0])) return false;
  // The user name ends at the first at sign; the host holds no white space.
  const auto clean_host = [](std::string_view host) {
    if (host.empty()) return false;
    for (char c : host) {
      if (is_ascii_space(c)) return false;
    }
    return true;
  };
  size_t at = before.find('@');
  // The host is accepted either as the whole text before the colon or as what follows the first at
  // sign; "a b@host" fails as a whole but passes on "host".
  bool host_ok = clean_host(before) ||
                 (at != std::string_view::npos && at > 0 && clean_host(before.substr(at + 1)));
  if (!host_ok) return false;
  const auto valid_path = [](std::string_view path) { return !path.empty() && path[0] != '\\'; };
  std::string_view rest = text.substr(colon + 1);
  size_t digits = 0;
  while (digits < rest.size() && is_ascii_digit(rest[digits])) ++digits;
  // "host:22:repo" takes this branch with up to five digits, then a colon and a path; other text
  // falls to the plain path test, which refuses an empty path or one that starts with a backslash.
  if (digits >= 1 && digits <= 5 && digits < rest.size() && rest[digits] == ':' &&
      valid_path(rest.substr(digits + 1))) {
    return true;
  }
  return valid_path(rest);
}

RemoteUrl classify_remote_url(std::string_view text, std::string_view base_directory) {
  RemoteUrl remote;
  if (!has_scheme_mark(text)) {
    // scp-like text is refused with the same text as ssh and git URLs.
    if (is_scp_like(text)) throw Error(kInvalidAuthMethod);
    remote.kind = RemoteKind::kLocal;
    remote.local_path = local_path(text, base_directory);
    return remote;
  }
  Url url = parse_url(text);
  if (url.scheme.empty())
    throw Error("permanent client error: invalid endpoint: " + std::string(text));
  if (url.scheme == "http" || url.scheme == "https") {
    remote.kind = RemoteKind::kHttp;
    remote.url = std::move(url);
    return remote;
  }
  if (url.scheme == "ssh" || url.scheme == "git") throw Error(kInvalidAuthMethod);
  if (url.scheme == "file") {
    std::string path = url.path;
    if (path.size() >= 3 && path[0] == '/' && is_ascii_alpha(path[1]) && path[2] == ':')
      path.erase(0, 1);
    remote.kind = RemoteKind::kLocal;
    remote.local_path = local_path(path, base_directory);
    return remote;
  }
  throw Error("unsupported scheme " + quote(url.scheme));
}

std::string endpoint_text(const Url& url) {
  std::string out = url.scheme + "://" + user_info_text(url) + url.host_text();
  bool default_port =
      (url.scheme == "http" && url.port == "80") || (url.scheme == "https" && url.port == "443");
  if (!url.port.empty() && !default_port) out += ":" + url.port;
  out += url.raw_path;
  if (url.has_query) out += "?" + url.raw_query;
  if (url.has_fragment) out += "#" + url.raw_fragment;
  return out;
}

}  // namespace gitclient
