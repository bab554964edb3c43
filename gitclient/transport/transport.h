// The road to a remote repository: the reference discovery and the pack
// request of Git's fetch, over smart HTTP or through a local "git-upload-pack".
//
// A transport moves bytes; it does not parse pkt-lines beyond what it needs to
// find the end of a local advertisement. Use: discover() once, then either
// fetch() once with the whole request body, or close() when no pack is wanted.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gitclient/error.h"
#include "gitclient/transport/basic_auth.h"
#include "gitclient/util/byte_sink.h"
#include "platform/http_client.h"

namespace gitclient {

// Raised by fetch() when the connection breaks after the answer had begun to
// arrive; its text is the HTTP client's account alone, so that the reader of
// the answer can put it in the frame of what it was reading.
class AnswerReadError : public Error {
 public:
  using Error::Error;
};

class Transport {
 public:
  virtual ~Transport() = default;

  // The reference advertisement as the server sent it: for HTTP the body of
  // the discovery answer (decoded from gzip); for a local remote everything up
  // to and including the flush-pkt that ends the advertisement.
  virtual std::string discover() = 0;

  // Sends the pack request and pushes the answer into `answer` as it arrives.
  // An exception thrown by the sink ends the exchange and comes out unchanged.
  virtual void fetch(std::string_view request_body, ByteSink& answer) = 0;

  // Whether the request must send a flush-pkt after the haves (local remotes).
  virtual bool needs_flush_after_haves() const = 0;

  // Ends the exchange without a pack request.
  virtual void close() = 0;
};

// The transport for a remote's URL text: HTTP for http and https URLs, a local
// "git-upload-pack" for paths and file URLs. `auth` serves HTTP only; it takes
// the place of any user information in the URL. Fails with the texts of the
// URL kinds ("invalid auth method", "unsupported scheme " and the quoted
// scheme, ...) before anything is connected. A relative path is taken relative
// to `work_tree`. `timeouts` are the HTTP client's time bounds, which only test
// tools change.
std::unique_ptr<Transport> open_transport(std::string_view url_text,
                                          const std::optional<BasicAuth>& auth,
                                          std::string_view work_tree,
                                          const platform::HttpTimeouts& timeouts = {});

}  // namespace gitclient
