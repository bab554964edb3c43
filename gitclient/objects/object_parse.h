// Parsing of the object kinds that the client reads: commits (tree and
// parents), trees (entries with mode, raw name and id) and annotated tags
// (target and its type). Damaged content fails with
// Error("malformed <kind> object").
#pragma once

#include <string_view>
#include <vector>

#include "gitclient/objects/object.h"

namespace gitclient {

Commit parse_commit(std::string_view data);
std::vector<TreeEntry> parse_tree(std::string_view data);
Tag parse_tag(std::string_view data);

}  // namespace gitclient
