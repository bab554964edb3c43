/*
 * Decides which remote references a fetch takes and under which local names. can_store_reference
 * combines reference-name validity with the working-tree path rules. match_refspecs walks the
 * refspecs in order and produces one MatchedRef per selected reference, resolving symbolic ones to
 * their final object through RemoteRefs.
 */
#include "gitclient/pull/ref_matching.h"

#include "gitclient/error.h"
#include "gitclient/refs/reference_name.h"
#include "gitclient/util/quote.h"
#include "gitclient/worktree/path_rules.h"

namespace gitclient {
bool can_store_reference(std::string_view name) {
  if (!is_valid_reference_name(name)) return false;
  try {
    // The rules that keep a working-tree path from naming a device or
    // another name for ".git" on Windows.
    check_worktree_path(name, PathProtection{.ntfs = true, .hfs = false}, /*is_symlink=*/false);
  } catch (const Error&) {
    // Any Error from the path check counts as a refusal of the name.
    return false;
  }
  return true;
}

std::vector<MatchedRef> match_refspecs(const std::vector<Refspec>& refspecs,
                                       const RemoteRefs& remote) {
  std::vector<MatchedRef> matches;
  for (const Refspec& refspec : refspecs) {
    if (refspec.is_exact_commit()) {
      // An exact-commit source is taken as the object id itself; no advertised reference is
      // consulted.
      ObjectId id = *ObjectId::from_hex(refspec.source());
      matches.push_back({&refspec, refspec.source(), id, refspec.local_name(refspec.source())});
      continue;
    }
    if (refspec.is_wildcard()) {
      for (const RemoteRefs::Ref& ref : remote.all()) {
        if (!refspec.matches(ref.name)) continue;
        std::string local_name = refspec.local_name(ref.name);
        if (!can_store_reference(local_name)) continue;
        // resolve throws when a matched symbolic name leads to a name the remote lacks, and that
        // aborts the whole match.
        matches.push_back({&refspec, ref.name, remote.resolve(ref.name), std::move(local_name)});
      }
      continue;
    }
    bool found = false;
    // The first candidate the remote advertises wins, and later candidates are not tried.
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
