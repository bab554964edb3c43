// The content of one loose reference file: 40 hex digits, or "ref: " and the
// name of another reference, either followed by optional trailing white space
// (Git writes one line feed).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gitclient/refs/reference.h"

namespace gitclient {

// The reference that `content` describes under `name`; nothing when the
// content is neither form (also when it is empty or cut short).
std::optional<Reference> parse_loose_reference(std::string_view name, std::string_view content);

// The line a loose file holds for an object id.
std::string loose_reference_line(const ObjectId& id);

}  // namespace gitclient
