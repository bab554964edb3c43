/*
 * Maps object types to and from their names, and builds the "<type> <size>\0" prefix that
 * hash_object feeds to SHA-1 ahead of the content to give an object's id.
 */
#include "gitclient/objects/object_header.h"

#include "platform/sha1.h"

namespace gitclient {

std::string_view type_name(ObjectType type) {
  switch (type) {
    case ObjectType::kCommit:
      return "commit";
    case ObjectType::kTree:
      return "tree";
    case ObjectType::kBlob:
      return "blob";
    case ObjectType::kTag:
      return "tag";
  }
  // This is reached only for a value outside the four enumerators.
  return "unknown";
}

std::optional<ObjectType> type_from_name(std::string_view name) {
  if (name == "commit") return ObjectType::kCommit;
  if (name == "tree") return ObjectType::kTree;
  if (name == "blob") return ObjectType::kBlob;
  if (name == "tag") return ObjectType::kTag;
  return std::nullopt;
}

std::string object_header(ObjectType type, uint64_t size) {
  std::string header(type_name(type));
  header.push_back(' ');
  // A 12-byte blob gives "blob 12\0".
  header.append(std::to_string(size));
  header.push_back('\0');
  return header;
}

ObjectId hash_object(ObjectType type, std::string_view data) {
  platform::Sha1 hasher;
  hasher.update(object_header(type, data.size()));
  hasher.update(data);
  return ObjectId(hasher.finish());
}

}  // namespace gitclient
