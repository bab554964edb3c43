// The "packed-refs" file of a Git directory: one "<40 hex> <name>" line per
// reference. Comment lines ("#", the header) and peeled lines ("^", the object
// an annotated tag points to) are skipped; any other line fails the parse with
// "malformed packed-ref". The file is only read, never written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gitclient/objects/object_id.h"

namespace gitclient {

class PackedRefs {
 public:
  PackedRefs() = default;
  // Parses the whole content of a "packed-refs" file.
  static PackedRefs parse(std::string_view content);

  std::optional<ObjectId> find(std::string_view name) const;
  // Every entry, in byte order of names; a name listed twice keeps its last line.
  const std::vector<std::pair<std::string, ObjectId>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, ObjectId>> entries_;
};

}  // namespace gitclient
