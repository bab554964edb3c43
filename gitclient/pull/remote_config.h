// The view of a remote that the pull uses: its URLs and fetch refspecs as the
// repository's configuration gives them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gitclient/config/config.h"
#include "gitclient/refs/refspec.h"

namespace gitclient {

struct RemoteConfig {
  std::string name;
  std::vector<std::string> urls;       // "url" values, rewritten, in file order
  std::vector<std::string> push_urls;  // "pushurl" values, rewritten, in file order
  std::vector<Refspec> fetch;          // "fetch" values, in file order
};

// The section [remote "<name>"] (the name compares exactly). Throws Error
// "remote not found" when there is none, or a refspec's error for a bad
// "fetch" value.
RemoteConfig read_remote_config(const Config& config, std::string_view name);

// `url` rewritten by the [url "<base>"] section whose insteadOf value is the
// longest prefix of it: that prefix is replaced by <base>. Only the last
// insteadOf value of a section counts; of equally long prefixes the first
// section in the file wins. Unchanged when no section applies.
std::string rewrite_url(const Config& config, std::string_view url);

}  // namespace gitclient
