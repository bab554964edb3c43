// The running program's own file in the working tree it updates.
//
// The program lies in the top directory of its working copy, and a
// repository may track it. Windows refuses to delete or overwrite the file of
// a running program but lets it be renamed, so before the update removes or
// replaces that file it is moved into the Git directory: the same volume, and
// outside the working tree, so it never shows as an untracked file. A later
// run deletes what was moved there.
#pragma once

#include <string>

namespace gitclient {

// The path below the top of the working tree `root` of the running program's
// file, when it lies there; "" when it lies elsewhere or cannot be told.
std::string running_executable_in(const std::string& root);

// Moves the file at `full_path` into the Git directory's place for set-aside
// files, under a name that no earlier run left there. Throws OsError.
void set_aside(const std::string& git_dir, const std::string& full_path);

// Deletes what earlier runs set aside; a file still in use stays for a later run.
void remove_set_aside(const std::string& git_dir) noexcept;

}  // namespace gitclient
