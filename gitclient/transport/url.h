// A strict URL parser after RFC 3986, and the rebuilding of URL texts.
//
// parse_url() splits a URL text into its parts and checks each against the
// characters the RFC allows there; a text it refuses fails with
// Error("parse \"<text>\": <reason>"), the password of the text shown as
// "***". The parts keep their escaped form as written ("raw_"), with decoded
// forms beside them where the code needs those.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gitclient {

struct Url {
  std::string scheme;          // lower case; empty for a relative reference
  bool has_authority = false;  // the text had "//" after the scheme
  bool has_user = false;
  std::string username;                 // decoded
  std::optional<std::string> password;  // decoded; nothing when no ":" was given
  std::string host;                     // decoded; an IPv6 address without its brackets
  bool host_is_ipv6 = false;
  std::string port;      // digits as written; empty when none is named
  std::string raw_path;  // as written, escapes kept
  std::string path;      // decoded
  bool has_query = false;
  std::string raw_query;
  bool has_fragment = false;
  std::string raw_fragment;
  std::string opaque;  // "scheme:opaque" texts without "//" or a leading "/"

  // The host as it goes into a URL: an IPv6 address between brackets.
  std::string host_text() const;
  // The host and, when named, ":" and the port.
  std::string authority_host() const;
  // The named port, else the scheme's default (80 for http, 443 for https), else empty.
  std::string effective_port() const;
};

// Parses a URL text or a relative reference. Throws Error with "parse ", the
// quoted text (its password hidden), ": " and the reason.
Url parse_url(std::string_view text);

// The URL rebuilt as text: user information, host, port, path, query and
// fragment in their escaped forms. `with_user` leaves the user information out
// when false; `with_fragment` likewise the fragment.
std::string url_text(const Url& url, bool with_user = true, bool with_fragment = true);

// The user information as it goes before the host: the user name, ":" and the
// password when there is one, each escaped as a path segment, and "@"; empty
// for a URL without user information.
std::string user_info_text(const Url& url);

// Resolves a reference (a "Location" value) against a base URL (RFC 3986 5.2).
Url resolve_reference(const Url& base, const Url& reference);

// Escapes a text for use as one path segment: everything but letters, digits,
// "-", ".", "_", "~", "$", "&", "+", ":", "=" and "@" becomes %XX.
std::string escape_path_segment(std::string_view text);

// The text with the password of its user information shown as "***"; texts
// without a password come back unchanged. Works on texts that do not parse too.
std::string redact_password(std::string_view text);

}  // namespace gitclient
