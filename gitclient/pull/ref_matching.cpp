#include "gitclient/pull/ref_matching.h"

#include "gitclient/error.h"
#include "gitclient/util/quote.h"

namespace gitclient {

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
        matches.push_back({&refspec, ref.name, remote.resolve(ref.name), refspec.local_name(ref.name)});
      }
      continue;
    }
    bool found = false;
    for (const std::string& candidate : refspec.candidate_names()) {
      if (remote.find(candidate) == nullptr) continue;
      matches.push_back({&refspec, candidate, remote.resolve(candidate), refspec.local_name(candidate)});
      found = true;
      break;
    }
    if (!found) throw Error("couldn't find remote ref " + quote(refspec.source()));
  }
  return matches;
}

}  // namespace gitclient
