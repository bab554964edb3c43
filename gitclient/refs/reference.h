// A reference as it is stored: a name that holds either an object id (a direct
// reference) or the name of another reference (a symbolic reference, "ref: "
// in a loose file).
#pragma once

#include <string>

#include "gitclient/objects/object_id.h"

namespace gitclient {

// A chain of symbolic references that ends at a name that does not exist.
inline constexpr char kReferenceNotFound[] = "reference not found";
// A chain of symbolic references too long to follow (a loop, most likely).
inline constexpr char kTooManySymbolicSteps[] = "max. recursion level reached";

struct Reference {
  std::string name;
  bool symbolic = false;
  ObjectId id;         // direct references only
  std::string target;  // symbolic references only: the name pointed to

  friend bool operator==(const Reference&, const Reference&) = default;
};

}  // namespace gitclient
