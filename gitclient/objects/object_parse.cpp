/*
 * Reads only the parts of commit, tree and tag content that the client uses. take_id_line consumes
 * one "<key> <hex id>\n" line from the front of a view, and commit and tag parsing chain these
 * line by line.
 */
#include "gitclient/objects/object_parse.h"

#include "gitclient/error.h"
#include "gitclient/objects/object_header.h"

namespace gitclient {
namespace {

constexpr char kMalformedTree[] = "malformed tree object";
constexpr char kMalformedTag[] = "malformed tag object";

// Takes "<key> <40 hex>\n" from the front of `data`; false when it is not there.
bool take_id_line(std::string_view& data, std::string_view key, ObjectId& id) {
  // The length check comes first so the indexing below stays within data. data is advanced only on
  // success.
  if (data.size() < key.size() + 1 + ObjectId::kHexSize + 1) return false;
  if (data.substr(0, key.size()) != key || data[key.size()] != ' ') return false;
  std::optional<ObjectId> parsed =
      ObjectId::from_hex(data.substr(key.size() + 1, ObjectId::kHexSize));
  if (!parsed || data[key.size() + 1 + ObjectId::kHexSize] != '\n') return false;
  id = *parsed;
  data.remove_prefix(key.size() + 1 + ObjectId::kHexSize + 1);
  return true;
}

}  // namespace

Commit parse_commit(std::string_view data) {
  Commit commit;
  if (!take_id_line(data, "tree", commit.tree)) throw Error("malformed commit object");
  ObjectId parent;
  while (take_id_line(data, "parent", parent)) commit.parents.push_back(parent);
  return commit;
}

std::vector<TreeEntry> parse_tree(std::string_view data) {
  std::vector<TreeEntry> entries;
  while (!data.empty()) {
    TreeEntry entry;
    uint32_t mode = 0;
    size_t i = 0;
    for (; i < data.size() && data[i] != ' '; ++i) {
      char c = data[i];
      // A mode has at most 7 octal digits: "100644" gives 0100644. An eighth digit or any other
      // character fails.
      if (c < '0' || c > '7' || i >= 7) throw Error(kMalformedTree);
      mode = mode << 3 | static_cast<uint32_t>(c - '0');
    }
    // An empty mode, or a mode with no space after it, fails.
    if (i == 0 || i == data.size()) throw Error(kMalformedTree);
    size_t name_end = data.find('\0', i + 1);
    // The name must be non-empty and be followed by its NUL and 20 raw id bytes.
    if (name_end == std::string_view::npos || name_end == i + 1 ||
        data.size() - name_end - 1 < ObjectId::kSize) {
      throw Error(kMalformedTree);
    }
    entry.mode = mode;
    entry.name.assign(data.substr(i + 1, name_end - i - 1));
    entry.id = ObjectId::from_raw(data.substr(name_end + 1, ObjectId::kSize));
    entries.push_back(std::move(entry));
    data.remove_prefix(name_end + 1 + ObjectId::kSize);
  }
  return entries;
}

Tag parse_tag(std::string_view data) {
  Tag tag;
  if (!take_id_line(data, "object", tag.object)) throw Error(kMalformedTag);
  // The type line must follow the object line directly; any lines after it are ignored.
  if (data.substr(0, 5) != "type ") throw Error(kMalformedTag);
  size_t end = data.find('\n');
  if (end == std::string_view::npos) throw Error(kMalformedTag);
  std::optional<ObjectType> type = type_from_name(data.substr(5, end - 5));
  if (!type) throw Error(kMalformedTag);
  tag.type = *type;
  return tag;
}

}  // namespace gitclient
