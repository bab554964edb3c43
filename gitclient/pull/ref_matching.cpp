#include "gitclient/pull/ref_matching.h"

#include "gitclient/error.h"
#include "gitclient/refs/reference_name.h"
#include "gitclient/util/quote.h"

namespace gitclient {
namespace {

// Names that a pattern takes from the server become file paths below the Git
// directory: one such as "refs/heads/../../config" is passed over, and so is
// one whose local name would not be a valid reference name.
bool usable_match(std::string_view remote_name, std::string_view local_name) {
  return (remote_name == "HEAD" || is_valid_reference_name(remote_name)) &&
         is_valid_reference_name(local_name);
}

}  // namespace

std::vector<MatchedRef> match_refspecs(const std::vector<Refspec>& refspecs,
                                       const RemoteRefs& remote) {
  std::vector<MatchedRef> matches;
  for (const Refspec& refspec : refspecs) {
    if (refspec.is_exact_commit()) {
      ObjectId id = *ObjectId::from_hex(refspec.source());
      matches.push_back({&refspec, refspec.source(), id, refspec.local_name(refspec.source())});
      continue;
    }
    if (refspec.is_wildcard()) {
      for (const RemoteRefs::Ref& ref : remote.all()) {
        if (!refspec.matches(ref.name)) continue;
        std::string local_name = refspec.local_name(ref.name);
        if (!usable_match(ref.name, local_name)) continue;
        matches.push_back({&refspec, ref.name, remote.resolve(ref.name), std::move(local_name)});
      }
      continue;
    }
    bool found = false;
    for (const std::string& candidate : refspec.candidate_names()) {
      if (remote.find(candidate) == nullptr) continue;
      matches.push_back(
          {&refspec, candidate, remote.resolve(candidate), refspec.local_name(candidate)});
      found = true;
      break;
    }
    if (!found) throw Error("couldn't find remote ref " + quote(refspec.source()));
  }
  return matches;
}

}  // namespace gitclient
