// Loose objects: one zlib-compressed file per object under
// objects/<2 hex>/<38 hex>, holding "<type> <size>\0" and the content.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gitclient/objects/object.h"

namespace gitclient {

class LooseObjects {
 public:
  explicit LooseObjects(std::string objects_dir) : objects_dir_(std::move(objects_dir)) {}

  bool contains(const ObjectId& id) const;
  // Inflates only as far as the header; nothing when the object is missing.
  std::optional<ObjectType> type_of(const ObjectId& id) const;
  // Nothing when the object is missing. A damaged file fails with
  // Error("zlib reading error") or Error("invalid git object").
  std::optional<Object> read(const ObjectId& id) const;
  // Passes the content of the blob `id` to `consume` in pieces, reading and
  // inflating the file a piece at a time; false when the object is missing.
  // Another type fails with Error("object not found").
  bool stream_blob(const ObjectId& id, const std::function<void(std::string_view)>& consume) const;

 private:
  std::string path_of(const ObjectId& id) const;
  std::optional<Object> read_object(const ObjectId& id, bool header_only) const;

  std::string objects_dir_;
};

}  // namespace gitclient
