/*
 * Picks the transport for a remote's URL text. Local remotes get a LocalTransport over the
 * resolved path; all others get an HttpTransport built from the credentials, the agent text, the
 * process's proxy variables and an HTTP client with the given timeouts.
 */
#include "gitclient/protocol/agent.h"
#include "gitclient/transport/http_transport.h"
#include "gitclient/transport/local_transport.h"
#include "gitclient/transport/remote_url.h"
#include "gitclient/transport/transport.h"

namespace gitclient {

std::unique_ptr<Transport> open_transport(std::string_view url_text,
                                          const std::optional<BasicAuth>& auth,
                                          std::string_view work_tree,
                                          const platform::HttpTimeouts& timeouts) {
  // classify_remote_url throws for the refused kinds before any transport is built.
  RemoteUrl remote = classify_remote_url(url_text, work_tree);
  if (remote.kind == RemoteKind::kLocal) {
    return std::make_unique<LocalTransport>(std::move(remote.local_path));
  }
  return std::make_unique<HttpTransport>(std::move(remote.url), auth, agent_text(),
                                         ProxyEnvironment::from_process(),
                                         platform::make_http_client(timeouts));
}

}  // namespace gitclient
