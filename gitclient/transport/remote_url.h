// The kinds of remote URL text and the endpoint text of an HTTP remote.
//
// classify_remote_url() decides, before anything is connected, whether a
// remote is reached over HTTP or is a local repository, and refuses the rest
// with the texts the user sees: "invalid auth method", "unsupported scheme "
// and the quoted scheme, "permanent client error: invalid endpoint: " and the
// URL text as written, "parse " and the quoted URL, ": " and the reason.
#pragma once

#include <string>
#include <string_view>

#include "gitclient/transport/url.h"

namespace gitclient {

enum class RemoteKind { kHttp, kLocal };

struct RemoteUrl {
  RemoteKind kind = RemoteKind::kHttp;
  Url url;                 // the parsed URL (HTTP remotes)
  std::string local_path;  // an absolute path (local remotes)
};

// Whether the text is in the scp-like form "[user@]host:[port:]path".
bool is_scp_like(std::string_view text);

// A relative local path is taken relative to `base_directory` (the top of the
// working copy), never to the process's current directory.
RemoteUrl classify_remote_url(std::string_view text, std::string_view base_directory);

// The endpoint text of an HTTP remote: scheme, "://", the user information
// percent-escaped, the host, the port unless it is the scheme's default, then
// the path as written and any query and fragment.
std::string endpoint_text(const Url& url);

}  // namespace gitclient
