/*
 * Builds the table of remote references from a parsed advertisement, and answers lookups and
 * resolution through symbolic chains. from_advertisement first takes source-to-target pairs from
 * the "symref" capabilities, or guesses HEAD's target when there are none. It then fills refs_ in
 * a fixed order, while index_ maps each name, as a view into refs_, to its position. find and
 * resolve only read these two containers.
 */
#include "gitclient/protocol/remote_refs.h"

#include <algorithm>
#include <functional>
#include <map>

#include "gitclient/error.h"
#include "gitclient/refs/reference.h"
#include "gitclient/util/quote.h"

namespace gitclient {
namespace {

// The name HEAD is taken to point at when the server sends no "symref".
std::string guess_head_target(const Advertisement& ad) {
  if (ad.head) {
    const std::string* best = nullptr;
    for (const auto& [name, id] : ad.references) {
      if (id != *ad.head) continue;
      // refs/heads/master wins outright; otherwise the smallest name sharing HEAD's id is kept, so
      // refs/heads/a beats refs/heads/b.
      if (name == "refs/heads/master") return name;
      if (best == nullptr || name < *best) best = &name;
    }
    if (best != nullptr) return *best;
  }
  throw Error("unexpected client error: reference not found");
}

}  // namespace

RemoteRefs RemoteRefs::from_advertisement(const Advertisement& ad) {
  // Source to target, in the order of the capabilities; the first value for a
  // source counts.
  std::map<std::string, std::string, std::less<>> symbolic;
  std::vector<std::string> symbolic_order;
  for (const std::string& value : ad.capabilities.values("symref")) {
    if (std::count(value.begin(), value.end(), ':') != 1) {
      throw Error(
          "unexpected client error: unexpected client error: bad number of `:` in symref value (" +
          quote(value) + ")");
    }
    const size_t colon = value.find(':');
    // emplace fails for a repeated source, so only its first target is recorded and the source is
    // queued once.
    if (symbolic.emplace(value.substr(0, colon), value.substr(colon + 1)).second) {
      symbolic_order.push_back(value.substr(0, colon));
    }
  }
  if (symbolic.empty()) {
    symbolic.emplace("HEAD", guess_head_target(ad));
    symbolic_order.emplace_back("HEAD");
  }

  RemoteRefs result;
  // Reserved whole, so that the names that index_ views never move.
  result.refs_.reserve(1 + ad.references.size() + symbolic_order.size());
  result.index_.reserve(result.refs_.capacity());
  const auto add = [&](const std::string& name, const std::optional<ObjectId>& id) {
    // Each name is added once, and HEAD or an earlier advertised name keeps its first entry. A
    // symbolic target takes precedence over an id, and a name with neither is left out, for
    // example HEAD when the server sent no HEAD id and no symref names it.
    if (result.index_.contains(name)) return;
    const auto symbolic_target = symbolic.find(name);
    if (symbolic_target != symbolic.end()) {
      result.refs_.push_back(Ref{name, std::nullopt, symbolic_target->second});
    } else if (id) {
      result.refs_.push_back(Ref{name, id, {}});
    } else {
      return;
    }
    result.index_.emplace(result.refs_.back().name, result.refs_.size() - 1);
  };
  add("HEAD", ad.head);
  for (const auto& [name, id] : ad.references) add(name, id);
  // Symref sources that were not advertised by name are appended last.
  for (const std::string& source : symbolic_order) add(source, std::nullopt);
  return result;
}

const RemoteRefs::Ref* RemoteRefs::find(std::string_view name) const {
  const auto at = index_.find(name);
  return at == index_.end() ? nullptr : &refs_[at->second];
}

ObjectId RemoteRefs::resolve(std::string_view name) const {
  const Ref* ref = find(name);
  // For example, HEAD -> refs/heads/main -> id takes one step, while a loop such as A -> B -> A
  // throws once steps reaches kMaxSymbolicSteps.
  for (int steps = 0; ref != nullptr && ref->symbolic(); ++steps) {
    if (steps == kMaxSymbolicSteps) throw Error(kTooManySymbolicSteps);
    ref = find(ref->target);
  }
  // find gives null both for a missing name and for a target that was never advertised.
  if (ref == nullptr) throw Error(kReferenceNotFound);
  return *ref->id;
}

}  // namespace gitclient
