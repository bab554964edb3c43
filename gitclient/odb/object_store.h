// The object store of a Git directory: loose objects and every pack under
// objects/pack, read on demand.
//
// Missing objects, and objects of the wrong type where a commit or tree is
// needed, fail with Error("object not found"); a damaged pack index fails with
// "malformed IDX file: <detail>".
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gitclient/objects/object.h"
#include "gitclient/objects/object_id.h"
#include "gitclient/pack/pack_registry.h"

namespace gitclient {

class ObjectStore final : public PackRegistry {
 public:
  // The store of <git_dir>/objects; packs are found when first needed.
  explicit ObjectStore(std::string git_dir);
  ~ObjectStore();
  ObjectStore(const ObjectStore&) = delete;
  ObjectStore& operator=(const ObjectStore&) = delete;

  bool contains(const ObjectId& id);
  // The type without inflating more than the header needs; nothing when missing.
  std::optional<ObjectType> type_of(const ObjectId& id);
  Object read(const ObjectId& id);
  // Passes the content of the blob `id` to `consume` in pieces. A blob stored
  // whole (loose, or not as a delta in a pack) is never held whole in memory;
  // one stored as a delta is built in memory first. A missing object, or one
  // that is not a blob, fails with Error("object not found").
  void read_blob(const ObjectId& id, const std::function<void(std::string_view)>& consume);
  Commit commit(const ObjectId& id);
  std::vector<TreeEntry> tree(const ObjectId& id);
  Tag tag(const ObjectId& id);

  // Makes a pack just installed under objects/pack visible (its path ends in ".pack").
  void add_pack(const std::string& pack_path) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gitclient
