// The fetch of a pull: the remote's advertisement, the pack of what is
// missing, tracking references and tags.
//
// Writes only packs under objects/pack and loose reference files; never
// FETCH_HEAD, reflogs, the configuration, "packed-refs", "shallow", loose
// objects or symbolic references. Advertised names that cannot be stored as
// reference files are passed over (ref_matching.h), and no reference is set
// to an object that the store lacks after the pack: such a tracking
// reference counts as not updated ("some refs were not updated").
//
// A refspec whose destination is the branch that HEAD names does not write
// that branch: the update moves it once the working tree has followed, so
// that a refused or interrupted update leaves branch, index and files
// together and the next pull tries again. The fetch counts it as a change.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gitclient/odb/object_store.h"
#include "gitclient/protocol/remote_refs.h"
#include "gitclient/pull/remote_config.h"
#include "gitclient/refs/history.h"
#include "gitclient/refs/ref_store.h"
#include "gitclient/transport/basic_auth.h"

namespace gitclient {

struct FetchResult {
  RemoteRefs remote;    // what the server advertised in this fetch
  bool changed;         // false when the fetch brought nothing new
  ObjectIdSet shallow;  // the commits the "shallow" file lists, whose parents are absent
};

// Fetches from `remote` into the repository at `git_dir`, whose working tree
// is `work_tree` (a relative local URL is taken relative to it); `checked_out`
// is the branch that HEAD names (empty when HEAD is detached). Throws Error
// with the failure text; what was stored before a failure stays.
FetchResult fetch(const std::string& git_dir, std::string_view work_tree,
                  const RemoteConfig& remote, const std::optional<BasicAuth>& auth,
                  ObjectStore& store, RefStore& refs, std::string_view checked_out);

}  // namespace gitclient
