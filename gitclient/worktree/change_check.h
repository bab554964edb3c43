// The change check: how the working tree stands against the index.
//
// Each tracked path is looked up on disk through directory handles (a
// symbolic link on the way to it means the path is missing, as Git has it).
// A file whose size, modification time and Git mode equal its entry's, and
// whose modification time is earlier than the index file's, is taken as
// unchanged without being read; every other file is read and hashed as a Git
// blob. The work is spread over the cores.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gitclient/index/index.h"
#include "gitclient/objects/object_id.h"
#include "platform/directory.h"
#include "platform/file_system.h"

namespace gitclient {

enum class DiskKind : uint8_t { kMissing, kFile, kSymlink, kDirectory, kOther, kUnreadable };

// What stands on disk at one tracked path.
struct DiskState {
  DiskKind kind = DiskKind::kMissing;
  uint32_t mode = 0;  // the Git mode of what is there; 0 for nothing usable
  ObjectId id;        // the blob id of the content, for a file or link
  bool matches_entry = false;
  platform::FileStatus status;  // for a file or link
};

// The Git mode of a file-system entry; 0 for one that has none.
uint32_t git_mode_of(const platform::FileStatus& status);

// Where a regular file's execute bit comes from: the file system, or, where
// the file system cannot store one (Windows), the file's index entry, as Git
// does there; otherwise every tracked executable would count as changed.
enum class ExecuteBits : uint8_t { kFromDisk, kFromIndex };

// The rule of the file system that this program runs on.
ExecuteBits execute_bits_of_this_system();

// The Git mode of what stands at the path of an entry recorded as `entry_mode`.
uint32_t tracked_mode_of(const platform::FileStatus& status, uint32_t entry_mode, ExecuteBits bits);

// The id of `content` stored as a blob.
ObjectId blob_id(std::string_view content);

struct ChangedEntry {
  size_t entry;     // its position in the entries
  DiskState state;  // what stands at its path
};

// The entries whose path on disk does not match them, in entry order. `root`
// is the top of the working tree; `index_time` the modification time of the
// index file the entries came from (nothing when there was none: every file
// is then read). Entries flagged skip-worktree are not looked at.
std::vector<ChangedEntry> find_changed_entries(const std::string& root,
                                               const std::vector<IndexEntry>& entries,
                                               std::optional<platform::FileTime> index_time,
                                               ExecuteBits bits = execute_bits_of_this_system());

// Hashes the file or link `name` in `directory` as its entry would be stored.
// `root` lets a link target written below the top compare as the blob holds it.
DiskState examine_file(const platform::Directory& directory, std::string_view name,
                       const platform::FileStatus& status, const std::string& root);

}  // namespace gitclient
