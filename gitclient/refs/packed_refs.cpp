/*
 * Reads a packed-refs file into name and id pairs kept in byte order of names, which find's binary
 * search relies on; parse sorts and drops duplicates only when the file's order breaks that.
 */
#include "gitclient/refs/packed_refs.h"

#include <algorithm>

#include "gitclient/error.h"

namespace gitclient {

PackedRefs PackedRefs::parse(std::string_view content) {
  PackedRefs refs;
  bool sorted = true;
  while (!content.empty()) {
    size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    // A last line without a line feed is taken whole; a final line feed leaves nothing, so no
    // empty last line is read.
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    if (line.starts_with('#') || line.starts_with('^')) continue;
    std::optional<ObjectId> id;
    if (line.size() > ObjectId::kHexSize + 1 && line[ObjectId::kHexSize] == ' ') {
      id = ObjectId::from_hex(line.substr(0, ObjectId::kHexSize));
    }
    std::string_view name = id ? line.substr(ObjectId::kHexSize + 1) : std::string_view();
    if (!id || name.find(' ') != std::string_view::npos) throw Error("malformed packed-ref");
    // The >= also catches a repeated name, so duplicates force the sort below.
    if (!refs.entries_.empty() && refs.entries_.back().first >= name) sorted = false;
    refs.entries_.emplace_back(std::string(name), *id);
  }
  if (!sorted) {
    // Git writes the file sorted; a hand-edited one may not be. The last line of a name wins.
    std::stable_sort(refs.entries_.begin(), refs.entries_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Walking from the end, unique keeps each name's last line and packs the kept entries at the
    // back: a1,b,a2 sorts to a1,a2,b and ends as a2,b.
    auto last_of_each =
        std::unique(refs.entries_.rbegin(), refs.entries_.rend(),
                    [](const auto& a, const auto& b) { return a.first == b.first; });
    refs.entries_.erase(refs.entries_.begin(), last_of_each.base());
  }
  return refs;
}

std::optional<ObjectId> PackedRefs::find(std::string_view name) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                             [](const auto& entry, std::string_view n) { return entry.first < n; });
  if (it == entries_.end() || it->first != name) return std::nullopt;
  return it->second;
}

}  // namespace gitclient
