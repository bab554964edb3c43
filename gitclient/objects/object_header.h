// Object types by name, and the "<type> <size>\0" header that an object's id
// is computed over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gitclient/objects/object.h"
#include "gitclient/objects/object_id.h"

namespace gitclient {

// A header that cannot be read, or an object type that does not exist.
inline constexpr char kInvalidObject[] = "invalid git object";

// "commit", "tree", "blob" or "tag".
std::string_view type_name(ObjectType type);
// The type of a name as written in headers and tags; nothing for any other text.
std::optional<ObjectType> type_from_name(std::string_view name);

// "<type> <size>\0", the prefix hashed in front of an object's bytes.
std::string object_header(ObjectType type, uint64_t size);

// The id of an object of this type and content.
ObjectId hash_object(ObjectType type, std::string_view data);

}  // namespace gitclient
