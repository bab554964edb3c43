// Puts a received pack in place under objects/pack: the index is written as
// "pack-<checksum>.idx" unless that file exists, then the temporary pack is
// moved to "pack-<checksum>.pack" (or dropped when that exists); both end up
// read-only. An entry at either name that is not a regular file fails with
// "unexpected file type for ", the quoted path, ": " and its mode as
// file_mode_text() writes it.
#pragma once

#include <string>
#include <string_view>

#include "gitclient/objects/object_id.h"
#include "platform/file_system.h"

namespace gitclient {

// Returns the path of the installed ".pack".
std::string install_pack(const std::string& pack_dir, const std::string& temporary_pack,
                         const ObjectId& checksum, std::string_view index_bytes);

// A file mode as text in the form of Go's FileMode.String: type letters ("d"
// directory, "L" symbolic link, "u" setuid, "g" setgid, "t" sticky, "?" any
// other kind of entry that is not a regular file), "-" when there are none,
// then the nine permission letters, e.g. "drwxr-xr-x".
std::string file_mode_text(const platform::FileStatus& status);

// Creates a new file "<prefix><digits>" in `dir`, opened for reading and writing.
platform::File create_unique_file(const std::string& dir, std::string_view prefix);

}  // namespace gitclient
