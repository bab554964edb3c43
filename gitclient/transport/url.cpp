/*
 * Parses, resolves and prints URLs, keeping each part both raw and decoded in Url. parse_or_fail()
 * splits text into fragment, scheme, query, authority (user information, host, port) and path, and
 * throws ParseFailure; parse_url() turns that into an Error with any password masked.
 * resolve_reference() merges a reference into a base and removes dot segments.
 * escape_path_segment() and user_info_text() encode parts, and url_text() joins them back
 * together.
 */
#include "gitclient/transport/url.h"

#include "gitclient/error.h"
#include "gitclient/util/ascii.h"
#include "gitclient/util/quote.h"

namespace gitclient {
namespace {

// The unreserved and sub-delimiter sets decide what user information and host names may hold
// without escaping.
bool is_unreserved(char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool is_sub_delim(char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

struct ParseFailure {
  std::string reason;
};

// Decodes %XX escapes; a "%" not followed by two hex digits fails.
std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size() || !is_hex_digit(text[i + 1]) || !is_hex_digit(text[i + 2])) {
      std::string_view bad = text.substr(i, 3);
      throw ParseFailure{"invalid URL escape " + quote(bad)};
    }
    out.push_back(
        static_cast<char>(hex_digit_value(text[i + 1]) << 4 | hex_digit_value(text[i + 2])));
    i += 2;
  }
  return out;
}

void parse_user_info(std::string_view info, Url& url) {
  for (char c : info) {
    // The '%' is allowed so that escapes are decoded below, and a password exists only when there
    // is a colon: "u:p%40x" gives "u" and "p@x", "u" gives no password, and "u:" gives an empty
    // one.
    if (!is_unreserved(c) && !is_sub_delim(c) && c != ':' && c != '%' && c != '@') {
      throw ParseFailure{"invalid userinfo"};
    }
  }
  url.has_user = true;
  size_t colon = info.find(':');
  url.username = unescape(info.substr(0, colon));
  if (colon != std::string_view::npos) url.password = unescape(info.substr(colon + 1));
}

// ":" followed by digits only, or nothing at all.
bool valid_optional_port(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

void parse_host(std::string_view host, Url& url) {
  if (!host.empty() && host[0] == '[') {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) throw ParseFailure{"missing ']' in host"};
    std::string_view port = host.substr(close + 1);
    if (!valid_optional_port(port))
      throw ParseFailure{"invalid port " + quote(port) + " after host"};
    std::string_view address = host.substr(1, close - 1);
    for (char c : address) {
      if (!is_hex_digit(c) && c != ':' && c != '.') {
        throw ParseFailure{"invalid character " + quote(std::string_view(&c, 1)) + " in host name"};
      }
    }
    url.host = address;
    url.host_is_ipv6 = true;
    // "[::1]:8080" gives host "::1", port "8080" and host_is_ipv6 true.
    url.port = port.empty() ? "" : std::string(port.substr(1));
    return;
  }
  // The last colon splits off the port, so "h:80" gives host "h" and port "80", and "h:" leaves
  // the port empty.
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos) {
    std::string_view port = host.substr(colon);
    if (!valid_optional_port(port))
      throw ParseFailure{"invalid port " + quote(port) + " after host"};
    url.port = port.substr(1);
    host = host.substr(0, colon);
  }
  for (char c : host) {
    // Bytes at or above 0x80 pass without a check.
    if (static_cast<unsigned char>(c) >= 0x80) continue;  // internationalised names
    if (!is_unreserved(c) && !is_sub_delim(c) && c != '%') {
      throw ParseFailure{"invalid character " + quote(std::string_view(&c, 1)) + " in host name"};
    }
  }
  url.host = unescape(host);
}

Url parse_or_fail(std::string_view text) {
  for (char c : text) {
    // Control characters are refused anywhere in the text, before any splitting.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      throw ParseFailure{"invalid control character in URL"};
    }
  }
  Url url;
  std::string_view rest = text;
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.has_fragment = true;
    url.raw_fragment = rest.substr(hash + 1);
    // The fragment is decoded only to reject bad escapes; the raw text is what is kept.
    unescape(url.raw_fragment);
    rest = rest.substr(0, hash);
  }
  if (!rest.empty() && rest[0] == ':') throw ParseFailure{"missing protocol scheme"};
  // A scheme starts with a letter and ends at the first colon. If a character other than a letter,
  // digit, "+", "-" or "." comes first, there is no scheme, so "a/b:c" has none.
  if (!rest.empty() && is_ascii_alpha(rest[0])) {
    for (size_t i = 1; i < rest.size(); ++i) {
      char c = rest[i];
      if (c == ':') {
        url.scheme = rest.substr(0, i);
        url.scheme = to_lower_ascii(url.scheme);
        rest = rest.substr(i + 1);
        break;
      }
      if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') break;
    }
  }
  if (size_t question = rest.find('?'); question != std::string_view::npos) {
    url.has_query = true;
    url.raw_query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  // With a scheme, text without a leading slash is kept as opaque, as in "mailto:x". Without a
  // scheme, a colon in the first segment is refused, so "1a:b" fails.
  if (!rest.starts_with('/')) {
    if (!url.scheme.empty()) {
      url.opaque = rest;
      return url;
    }
    std::string_view first_segment = rest.substr(0, rest.find('/'));
    if (first_segment.find(':') != std::string_view::npos) {
      throw ParseFailure{"first path segment in URL cannot contain colon"};
    }
  }
  // "//" starts an authority, except that "///x" without a scheme stays a path.
  if (rest.starts_with("//") && (!url.scheme.empty() || !rest.starts_with("///"))) {
    url.has_authority = true;
    std::string_view authority = rest.substr(2);
    size_t slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    authority = authority.substr(0, slash);
    // The last at sign splits off the user information, so "u@v@h" has user information "u@v" and
    // host "h".
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      parse_user_info(authority.substr(0, at), url);
      authority = authority.substr(at + 1);
    }
    parse_host(authority, url);
  }
  url.raw_path = rest;
  url.path = unescape(rest);
  return url;
}

// Removes "." and ".." segments of a path (RFC 3986 5.2.4).
std::string remove_dot_segments(std::string_view input) {
  std::string output;
  // For "/a/b/../c", "/a" and "/b" are appended, then "/../c" cuts the output back to "/a", and
  // appending "/c" gives "/a/c".
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../") || input == "/..") {
      // "/../c" continues as "/c", "/.." as "/", and the output's last segment is dropped either
      // way.
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      size_t last = output.rfind('/');
      output.erase(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // An ordinary segment is copied with its leading slash, up to the next slash.
      size_t next = input.find('/', input[0] == '/' ? 1 : 0);
      output.append(input.substr(0, next));
      input = next == std::string_view::npos ? std::string_view() : input.substr(next);
    }
  }
  return output;
}

// The decoded path is built before raw is moved into raw_path.
void set_raw_path(Url& url, std::string raw) {
  url.path = unescape(raw);
  url.raw_path = std::move(raw);
}

}  // namespace

std::string Url::host_text() const { return host_is_ipv6 ? "[" + host + "]" : host; }

std::string Url::authority_host() const {
  return port.empty() ? host_text() : host_text() + ":" + port;
}

std::string Url::effective_port() const {
  if (!port.empty()) return port;
  if (scheme == "http") return "80";
  if (scheme == "https") return "443";
  return "";
}

Url parse_url(std::string_view text) {
  try {
    return parse_or_fail(text);
  } catch (const ParseFailure& failure) {
    // The password is masked, so the error text never repeats it.
    throw Error("parse " + quote(redact_password(text)) + ": " + failure.reason);
  }
}

// The "//" and authority are written when the URL had an authority or has a host. with_user false
// leaves out "u:p@", and the fragment is added only when asked for.
std::string url_text(const Url& url, bool with_user, bool with_fragment) {
  std::string out;
  if (!url.scheme.empty()) out += url.scheme + ":";
  if (!url.opaque.empty()) {
    out += url.opaque;
  } else {
    if (url.has_authority || !url.host.empty()) {
      out += "//";
      if (with_user) out += user_info_text(url);
      out += url.authority_host();
    }
    out += url.raw_path;
  }
  if (url.has_query) out += "?" + url.raw_query;
  if (with_fragment && url.has_fragment) out += "#" + url.raw_fragment;
  return out;
}

// Empty when there is no user; username "u" with password "p w" gives "u:p%20w@".
std::string user_info_text(const Url& url) {
  if (!url.has_user) return {};
  std::string out = escape_path_segment(url.username);
  if (url.password) {
    out += ':';
    out += escape_path_segment(*url.password);
  }
  out += '@';
  return out;
}

// A reference with a scheme is taken whole, and one with an authority borrows only the base's
// scheme. Otherwise the base's authority stays: an empty reference path keeps the base's path and,
// unless the reference has its own, the base's query. An absolute path replaces the base's, and a
// relative path is merged with it.
Url resolve_reference(const Url& base, const Url& reference) {
  Url target;
  if (!reference.scheme.empty()) {
    target = reference;
    if (target.opaque.empty()) set_raw_path(target, remove_dot_segments(reference.raw_path));
    return target;
  }
  if (reference.has_authority) {
    target = reference;
    target.scheme = base.scheme;
    set_raw_path(target, remove_dot_segments(reference.raw_path));
    return target;
  }
  target = base;
  target.has_fragment = reference.has_fragment;
  target.raw_fragment = reference.raw_fragment;
  if (reference.raw_path.empty()) {
    if (reference.has_query) {
      target.has_query = true;
      target.raw_query = reference.raw_query;
    }
    return target;
  }
  target.has_query = reference.has_query;
  target.raw_query = reference.raw_query;
  if (reference.raw_path.starts_with('/')) {
    set_raw_path(target, remove_dot_segments(reference.raw_path));
  } else {
    std::string merged;
    // A base with an authority and an empty path turns "x" into "/x". Otherwise the reference
    // replaces the base's last segment: base "/repo/info/refs" with "other" gives
    // "/repo/info/other".
    if (base.has_authority && base.raw_path.empty()) {
      merged = "/" + reference.raw_path;
    } else {
      size_t last = base.raw_path.rfind('/');
      merged =
          (last == std::string::npos ? "" : base.raw_path.substr(0, last + 1)) + reference.raw_path;
    }
    set_raw_path(target, remove_dot_segments(merged));
  }
  return target;
}

std::string escape_path_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    // Any other byte is written as "%" and two upper-case hex digits, so a space becomes "%20" and
    // "/" becomes "%2F".
    if (is_unreserved(c) || c == '$' || c == '&' || c == '+' || c == ':' || c == '=' || c == '@') {
      out.push_back(c);
    } else {
      auto byte = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  return out;
}

std::string redact_password(std::string_view text) {
  size_t mark = text.find("://");
  if (mark == std::string_view::npos) return std::string(text);
  size_t start = mark + 3;
  size_t end = text.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = text.size();
  std::string_view authority = text.substr(start, end - start);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  size_t colon = authority.find(':');
  if (colon == std::string_view::npos || colon > at) return std::string(text);
  std::string out(text.substr(0, start + colon + 1));
  out += "***";
  out += text.substr(start + at);
  return out;
}

}  // namespace gitclient
