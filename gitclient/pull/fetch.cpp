#include "gitclient/pull/fetch.h"

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <vector>

#include "gitclient/error.h"
#include "gitclient/pack/pack_receiver.h"
#include "gitclient/protocol/agent.h"
#include "gitclient/protocol/answer_reader.h"
#include "gitclient/protocol/pack_request.h"
#include "gitclient/pull/ref_matching.h"
#include "gitclient/refs/history.h"
#include "gitclient/refs/shallow.h"
#include "gitclient/transport/transport.h"
#include "gitclient/util/quote.h"

namespace gitclient {
namespace {

constexpr std::string_view kTagPrefix = "refs/tags/";

const std::string& remote_url(const RemoteConfig& remote) {
  if (!remote.urls.empty()) return remote.urls.front();
  if (!remote.push_urls.empty()) return remote.push_urls.front();
  throw Error("remote " + quote(remote.name) + " has no configured URL");
}

bool every_refspec_has_wildcard(const std::vector<Refspec>& refspecs) {
  return std::all_of(refspecs.begin(), refspecs.end(),
                     [](const Refspec& refspec) { return refspec.is_wildcard(); });
}

void require_exact_commit_support(const std::vector<Refspec>& refspecs,
                                  const Capabilities& capabilities) {
  bool wanted = std::any_of(refspecs.begin(), refspecs.end(),
                            [](const Refspec& refspec) { return refspec.is_exact_commit(); });
  if (wanted && !capabilities.supports("allow-reachable-sha1-in-want") &&
      !capabilities.supports("allow-tip-sha1-in-want")) {
    throw Error("server does not support exact SHA1 refspec");
  }
}

// The objects to ask for: those of matched references that the store lacks,
// or all of them in a shallow repository; each once, in match order.
std::vector<ObjectId> wanted_objects(const std::vector<MatchedRef>& matches, ObjectStore& store,
                                     bool shallow) {
  std::vector<ObjectId> wants;
  std::unordered_set<ObjectId> seen;
  for (const MatchedRef& match : matches) {
    if (!seen.insert(match.id).second) continue;
    if (shallow || !store.contains(match.id)) wants.push_back(match.id);
  }
  return wants;
}

// Feeds the answer's body to the reader as the transport delivers it, and
// frames a broken connection as what was being read at that moment.
class AnswerStream : public ByteSink {
 public:
  AnswerStream(SideBand side_band, ByteSink& pack) : reader_(side_band, pack) {}
  void write(std::string_view bytes) override { reader_.feed(bytes); }
  bool finish() { return reader_.finish(); }
  const AnswerReader& reader() const { return reader_; }

 private:
  AnswerReader reader_;
};

// Requests the pack and stores it. Returns false when the server sent no pack.
bool receive_pack(Transport& transport, const std::string& git_dir, ObjectStore& store,
                  RefStore& refs, const ObjectIdSet& shallow, const Advertisement& advertisement,
                  const std::vector<ObjectId>& wants, bool include_tags) {
  ObjectIdSet remote_ids;
  for (const auto& [name, id] : advertisement.references) remote_ids.insert(id);
  if (advertisement.head) remote_ids.insert(*advertisement.head);
  std::vector<ObjectId> haves = collect_haves(store, refs.list(), remote_ids, shallow);

  std::unordered_set<ObjectId> have_set(haves.begin(), haves.end());
  if (std::all_of(wants.begin(), wants.end(),
                  [&](const ObjectId& id) { return have_set.count(id); })) {
    transport.close();
    return false;
  }

  PackRequestOptions options;
  options.wants = wants;
  options.haves = std::move(haves);
  options.include_tags = include_tags;
  options.flush_after_haves = transport.needs_flush_after_haves();
  PackRequest request = build_pack_request(options, advertisement.capabilities, agent_text());

  PackReceiver receiver(git_dir, store);
  AnswerStream answer(request.side_band, receiver);
  try {
    transport.fetch(request.body, answer);
  } catch (const AnswerReadError& broken) {
    throw answer.reader().read_failure(broken.text());
  }
  if (!answer.finish()) return false;
  receiver.finish();
  return true;
}

// Writes the tracking reference of every match that the fast-forward rule
// allows, but for the branch `checked_out`, which is left to the update.
// Returns whether any was written or left so; `skipped` is set when one was
// held back.
bool update_tracking_refs(const std::vector<MatchedRef>& matches, ObjectStore& store,
                          RefStore& refs, const ObjectIdSet& shallow, std::string_view checked_out,
                          bool& skipped) {
  bool written = false;
  for (const MatchedRef& match : matches) {
    ResolvedReference local = refs.follow(match.local_name);
    if (local.id == match.id) continue;
    // A reference to an object that did not arrive would leave the
    // repository broken: it is held back like a refused update.
    if (!store.contains(match.id)) {
      skipped = true;
      continue;
    }
    if (local.id && !match.local_name.starts_with(kTagPrefix) && !match.refspec->force() &&
        !is_ancestor(store, *local.id, match.id, shallow)) {
      skipped = true;
      continue;
    }
    written = true;
    if (local.name == checked_out) continue;
    refs.compare_and_write(local.name, match.id, local.id);
  }
  return written;
}

// Writes the advertised tags whose objects the store holds: every tag when
// `all_tags`, else those that a refspec matched. Returns whether any was written.
bool update_tags(const RemoteRefs& remote, const std::vector<MatchedRef>& matches, bool all_tags,
                 ObjectStore& store, RefStore& refs) {
  bool written = false;
  for (const RemoteRefs::Ref& ref : remote.all()) {
    if (!ref.name.starts_with(kTagPrefix) || ref.symbolic()) continue;
    if (!can_store_reference(ref.name)) continue;
    if (!all_tags && std::none_of(matches.begin(), matches.end(), [&](const MatchedRef& match) {
          return match.remote_name == ref.name;
        })) {
      continue;
    }
    if (!store.contains(*ref.id)) continue;
    if (refs.follow(ref.name).id == ref.id) continue;
    refs.write(ref.name, *ref.id);
    written = true;
  }
  return written;
}

}  // namespace

FetchResult fetch(const std::string& git_dir, std::string_view work_tree,
                  const RemoteConfig& remote, const std::optional<BasicAuth>& auth,
                  ObjectStore& store, RefStore& refs, std::string_view checked_out) {
  const std::string& url = remote_url(remote);
  std::unique_ptr<Transport> transport = open_transport(url, auth, work_tree);
  Advertisement advertisement = parse_advertisement(transport->discover());
  RemoteRefs remote_refs = RemoteRefs::from_advertisement(advertisement);

  require_exact_commit_support(remote.fetch, advertisement.capabilities);
  std::vector<MatchedRef> matches = match_refspecs(remote.fetch, remote_refs);

  const std::vector<ObjectId> shallow_commits = read_shallow_commits(git_dir);
  ObjectIdSet shallow(shallow_commits.begin(), shallow_commits.end());
  std::vector<ObjectId> wants = wanted_objects(matches, store, !shallow.empty());
  const bool all_wildcards = every_refspec_has_wildcard(remote.fetch);

  if (wants.empty()) {
    transport->close();
  } else {
    receive_pack(*transport, git_dir, store, refs, shallow, advertisement, wants, all_wildcards);
  }

  bool skipped = false;
  bool written = update_tracking_refs(matches, store, refs, shallow, checked_out, skipped);
  written = update_tags(remote_refs, matches, all_wildcards, store, refs) || written;
  if (skipped) throw Error("some refs were not updated");

  bool changed = written;
  if (!changed) {
    try {
      changed = !read_shallow_commits(git_dir).empty();
    } catch (const std::exception& e) {
      throw Error(std::string("error checking depth change: ").append(error_text(e)));
    }
  }
  if (!changed) {
    changed = std::any_of(wants.begin(), wants.end(),
                          [&](const ObjectId& id) { return store.contains(id); });
  }
  return FetchResult{std::move(remote_refs), changed, std::move(shallow)};
}

}  // namespace gitclient
