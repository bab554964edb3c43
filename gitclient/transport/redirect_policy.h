// The rules for the redirects of the discovery request and for where the pack
// request goes afterwards.
//
// A redirect (301, 302, 303, 307 or 308 with a "Location") is followed at most
// 9 times, only to http and https, never from an https endpoint down to http.
// The credentials go along only while the target's host is the first host or
// a subdomain of it, and once dropped they stay dropped. When the discovery
// ends at another host or port than the endpoint's, the pack request goes
// there without credentials.
#pragma once

#include <optional>
#include <string>

#include "gitclient/transport/url.h"

namespace gitclient {

// The state of one discovery's chain of requests.
struct RedirectChain {
  Url endpoint;            // the remote's URL, as the discovery began
  std::string first_host;  // the host of the first request
  Url current;             // the URL of the request just answered
  int followed = 0;        // redirects followed so far
  bool with_auth = true;   // whether the next request carries the credentials
};

// Whether the status is one that redirects when it comes with a "Location".
bool is_redirect_status(int status);

// Moves the chain on to the target of a redirect answer with `location`;
// throws Error with the refusal's text ("Get %q: http redirect: ..." with the
// location as the server sent it, or "http redirect: changes scheme from %q to
// %q") when it must not be followed.
void follow_redirect(RedirectChain& chain, const std::string& location);

// Checks where the discovery ended, before its status is looked at: the path
// must end with "/info/refs" and the scheme must be the endpoint's (or https
// for an http endpoint). Throws Error otherwise.
void check_final_url(const RedirectChain& chain);

// Where the pack request goes: the endpoint moved to the final URL's scheme,
// host, port and path without "/info/refs". Without its user information, and
// with `keeps_auth` false, when the host or port changed.
Url endpoint_after_discovery(const RedirectChain& chain, bool& keeps_auth);

}  // namespace gitclient
