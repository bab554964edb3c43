// The "shallow" file of a Git directory: the commits whose parents the
// repository does not hold, one 40-hex-digit line each.
#pragma once

#include <string>
#include <vector>

#include "gitclient/objects/object_id.h"

namespace gitclient {

// The commits listed, in file order. A missing file lists none. A file that
// cannot be read throws the operating system's error; a line that is not an
// object id fails with "malformed shallow file: " and the quoted line.
std::vector<ObjectId> read_shallow_commits(const std::string& git_dir);

}  // namespace gitclient
