// The remote's references as a fetch sees them: the advertised ids plus the
// symbolic references that the advertisement implies.
//
// Each "symref" capability value ("HEAD:refs/heads/main") makes its source a
// symbolic reference to its target. Without any "symref", HEAD is taken to
// name "refs/heads/master" when that reference has HEAD's id, else the first
// reference, in byte order of the names, that has it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gitclient/objects/object_id.h"
#include "gitclient/protocol/advertisement.h"

namespace gitclient {

class RemoteRefs {
 public:
  struct Ref {
    std::string name;
    std::optional<ObjectId> id;  // set for a reference that names an object
    std::string target;          // set for a symbolic reference
    bool symbolic() const { return !id.has_value(); }
  };

  RemoteRefs() = default;
  // Move only: the index views the names held in refs_.
  RemoteRefs(RemoteRefs&&) = default;
  RemoteRefs& operator=(RemoteRefs&&) = default;
  RemoteRefs(const RemoteRefs&) = delete;
  RemoteRefs& operator=(const RemoteRefs&) = delete;

  // Longest chain of symbolic references that resolve() follows.
  static constexpr int kMaxSymbolicSteps = 1024;

  // Throws Error: "unexpected client error: unexpected client error: bad
  // number of `:` in symref value (<value>)" for a symref without exactly one
  // colon; "unexpected client error: reference not found" when there is no
  // symref and no reference has HEAD's id.
  static RemoteRefs from_advertisement(const Advertisement& ad);

  // Every reference: HEAD first where there is one, then in advertised order.
  const std::vector<Ref>& all() const { return refs_; }
  const Ref* find(std::string_view name) const;

  // The id a reference leads to through symbolic references. Throws
  // Error("reference not found") when the chain ends at a name the remote
  // does not have, Error("max. recursion level reached") after more than
  // kMaxSymbolicSteps steps.
  ObjectId resolve(std::string_view name) const;

 private:
  std::vector<Ref> refs_;
  std::unordered_map<std::string_view, size_t> index_;  // name (in refs_) to position
};

}  // namespace gitclient
