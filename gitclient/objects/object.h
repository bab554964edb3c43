// The objects of a Git repository as the client reads them: the four types,
// an object's inflated content, and the parsed forms of commits, trees and tags.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gitclient/objects/object_id.h"

namespace gitclient {

// An object that is missing, or is not of the type asked for.
inline constexpr char kObjectNotFound[] = "object not found";

enum class ObjectType : uint8_t { kCommit = 1, kTree = 2, kBlob = 3, kTag = 4 };

struct Object {
  ObjectType type;
  std::string data;
};

struct Commit {
  ObjectId tree;
  std::vector<ObjectId> parents;
};

struct TreeEntry {
  uint32_t mode;     // as written in the tree, e.g. 0100644, 040000
  std::string name;  // raw bytes
  ObjectId id;
};

struct Tag {
  ObjectId object;
  ObjectType type;
};

}  // namespace gitclient
