// Which advertised references a remote's fetch refspecs select, and under
// which local names they are kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gitclient/objects/object_id.h"
#include "gitclient/protocol/remote_refs.h"
#include "gitclient/refs/refspec.h"

namespace gitclient {

struct MatchedRef {
  const Refspec* refspec;   // the refspec that selected it
  std::string remote_name;  // the advertised name (the commit's hex for an exact commit)
  ObjectId id;              // a symbolic reference counts with its target's object
  std::string local_name;   // where the fetch keeps it
};

// True when a name that the server sent (or one made from it) can become a
// loose reference file: a valid reference name none of whose components a
// file system takes for something else, such as a device ("NUL", "COM1.txt").
// Such names come from the server and become paths below the Git directory,
// so one like "refs/heads/../../config" must never reach the disk.
bool can_store_reference(std::string_view name);

// The matches of every refspec, refspec by refspec in the given order. A
// refspec with "*" matches every advertised name of its pattern whose local
// name can_store_reference() accepts, passing over the others; one without
// is looked up as written and then through its short-name patterns, and
// fails with "couldn't find remote ref " and the quoted source when none is
// advertised. An
// exact-commit refspec matches that commit under its destination.
std::vector<MatchedRef> match_refspecs(const std::vector<Refspec>& refspecs,
                                       const RemoteRefs& remote);

}  // namespace gitclient
