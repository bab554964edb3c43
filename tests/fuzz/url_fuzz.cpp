// Fuzzes the URL parser with the remote URL kinds, the endpoint text, the
// resolution of "Location" references and password redaction.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gitclient/error.h"
#include "gitclient/transport/remote_url.h"
#include "gitclient/transport/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  gitclient::redact_password(text);
  gitclient::is_scp_like(text);
  try {
    gitclient::Url url = gitclient::parse_url(text);
    gitclient::url_text(url);
    if (url.scheme == "http" || url.scheme == "https") gitclient::endpoint_text(url);
    gitclient::Url base = gitclient::parse_url("https://user:pw@example.com:8443/a/b/info/refs?x");
    gitclient::Url target = gitclient::resolve_reference(base, url);
    gitclient::url_text(target, false, false);
    target.effective_port();
  } catch (const gitclient::Error&) {
  }
  // Local paths are made absolute against the current directory; skip those
  // so the fuzzer does not spend its time on getcwd.
  if (text.find("://") != std::string_view::npos) {
    try {
      gitclient::classify_remote_url(text, "/work");
    } catch (const gitclient::Error&) {
    }
  }
  return 0;
}
