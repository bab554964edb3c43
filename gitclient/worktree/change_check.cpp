#include "gitclient/worktree/change_check.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "gitclient/worktree/tree_files.h"
#include "platform/os_error.h"
#include "platform/sha1.h"

namespace gitclient {
namespace {

// Entries per piece of work: large enough to keep directory handles in use,
// small enough to spread a tree over every core.
constexpr size_t kChunkSize = 2048;

uint32_t canonical_mode(uint32_t mode) { return mode == kModeGroupWritable ? kModeFile : mode; }

// Opens the directories on the way to each path in turn, keeping those that
// the next path shares. The entries come sorted, so most paths share all of
// them.
class DirectoryCursor {
 public:
  explicit DirectoryCursor(const std::string& root) {
    stack_.push_back({"", platform::Directory::open(root)});
  }

  // The directory that holds `path`, and the last component in `name`;
  // nothing when a directory on the way is missing, a link or not a directory.
  const platform::Directory* parent_of(std::string_view path, std::string_view& name) {
    size_t depth = 1;
    size_t start = 0;
    for (;;) {
      size_t slash = path.find('/', start);
      if (slash == std::string_view::npos) break;
      std::string_view component = path.substr(start, slash - start);
      if (depth < stack_.size() && stack_[depth].name == component) {
        ++depth;
      } else {
        stack_.resize(depth);
        std::optional<platform::Directory> child;
        try {
          child = stack_.back().directory.open_child_if_exists(component);
        } catch (const platform::OsError&) {
          // A link or a file where a directory should be.
        }
        if (!child) return nullptr;
        stack_.push_back({std::string(component), std::move(*child)});
        ++depth;
      }
      start = slash + 1;
    }
    stack_.resize(depth);
    name = path.substr(start);
    return &stack_.back().directory;
  }

 private:
  struct Level {
    std::string name;
    platform::Directory directory;
  };
  std::vector<Level> stack_;
};

bool stat_matches(const IndexEntry& entry, const platform::FileStatus& status, uint32_t mode,
                  const std::optional<platform::FileTime>& index_time) {
  if (!index_time) return false;
  if (canonical_mode(entry.mode) != mode) return false;
  if (entry.size != static_cast<uint32_t>(status.size)) return false;
  if (static_cast<int64_t>(entry.mtime_seconds) != status.modified.seconds ||
      entry.mtime_nanoseconds != status.modified.nanoseconds) {
    return false;
  }
  return status.modified < *index_time;
}

DiskState examine_entry(DirectoryCursor& cursor, const IndexEntry& entry, const std::string& root,
                        const std::optional<platform::FileTime>& index_time) {
  DiskState state;
  if (entry.skip_worktree) {
    state.matches_entry = true;
    return state;
  }
  std::string_view name;
  const platform::Directory* parent = cursor.parent_of(entry.path, name);
  if (parent == nullptr) return state;
  std::optional<platform::FileStatus> status;
  try {
    status = parent->status_if_exists(name);
  } catch (const platform::OsError&) {
    state.kind = DiskKind::kUnreadable;
    return state;
  }
  if (!status) return state;
  state.status = *status;
  state.mode = git_mode_of(*status);
  if (status->type == platform::FileType::kDirectory) {
    state.kind = DiskKind::kDirectory;
    // A gitlink stands for its directory; what is inside belongs to the submodule.
    state.matches_entry = entry.mode == kModeGitlink;
    if (state.matches_entry) state.id = entry.id;
    return state;
  }
  if (status->type == platform::FileType::kOther) {
    state.kind = DiskKind::kOther;
    return state;
  }
  if (stat_matches(entry, *status, state.mode, index_time)) {
    state.kind =
        status->type == platform::FileType::kSymlink ? DiskKind::kSymlink : DiskKind::kFile;
    state.id = entry.id;
    state.matches_entry = true;
    return state;
  }
  state = examine_file(*parent, name, *status, root);
  state.matches_entry = state.kind != DiskKind::kUnreadable &&
                        state.mode == canonical_mode(entry.mode) && state.id == entry.id;
  return state;
}

}  // namespace

uint32_t git_mode_of(const platform::FileStatus& status) {
  switch (status.type) {
    case platform::FileType::kRegular:
      return status.owner_executable ? kModeExecutable : kModeFile;
    case platform::FileType::kSymlink:
      return kModeSymlink;
    case platform::FileType::kDirectory:
      return kModeTree;
    case platform::FileType::kOther:
      return 0;
  }
  return 0;
}

ObjectId blob_id(std::string_view content) {
  platform::Sha1 hasher;
  std::string header = "blob " + std::to_string(content.size());
  hasher.update(std::string_view(header.data(), header.size() + 1));
  hasher.update(content);
  return ObjectId(hasher.finish());
}

DiskState examine_file(const platform::Directory& directory, std::string_view name,
                       const platform::FileStatus& status, const std::string& root) {
  DiskState state;
  state.status = status;
  state.mode = git_mode_of(status);
  try {
    if (status.type == platform::FileType::kSymlink) {
      state.kind = DiskKind::kSymlink;
      std::string target = directory.read_link(name);
      // Absolute targets are written below the top of the working tree.
      std::string prefix = root + "/";
      if (target.compare(0, prefix.size(), prefix) == 0) target.erase(0, root.size());
      state.id = blob_id(target);
      return state;
    }
    if (status.type != platform::FileType::kRegular) {
      state.kind = DiskKind::kOther;
      return state;
    }
    state.kind = DiskKind::kFile;
    // The header names the size, so the size is known before the bytes are
    // hashed: first the size the file reports, and when the file turns out to
    // hold another length (it changes while it is read), that length once more.
    uint64_t expected = status.size;
    for (int attempt = 0; attempt < 2; ++attempt) {
      platform::Sha1 hasher;
      std::string header = "blob " + std::to_string(expected);
      hasher.update(std::string_view(header.data(), header.size() + 1));
      uint64_t length = 0;
      directory.read_file(name, [&](std::string_view piece) {
        hasher.update(piece);
        length += piece.size();
      });
      state.status.size = length;
      if (length == expected) {
        state.id = ObjectId(hasher.finish());
        return state;
      }
      expected = length;
    }
    // Still changing: it holds nothing that an entry could match.
    state.id = ObjectId();
  } catch (const platform::OsError&) {
    state.kind = DiskKind::kUnreadable;
  }
  return state;
}

std::vector<ChangedEntry> find_changed_entries(const std::string& root,
                                               const std::vector<IndexEntry>& entries,
                                               std::optional<platform::FileTime> index_time) {
  size_t chunks = (entries.size() + kChunkSize - 1) / kChunkSize;
  std::vector<std::vector<ChangedEntry>> found(chunks);
  size_t workers = std::min<size_t>(chunks, std::max(1u, std::thread::hardware_concurrency()));
  std::atomic<size_t> next_chunk{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  auto work = [&] {
    try {
      DirectoryCursor cursor(root);
      for (;;) {
        size_t chunk = next_chunk.fetch_add(1);
        if (chunk >= chunks) return;
        size_t end = std::min(entries.size(), (chunk + 1) * kChunkSize);
        for (size_t i = chunk * kChunkSize; i < end; ++i) {
          DiskState state = examine_entry(cursor, entries[i], root, index_time);
          if (!state.matches_entry) found[chunk].push_back(ChangedEntry{i, state});
        }
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      next_chunk = chunks;
    }
  };
  std::vector<std::thread> threads;
  if (workers > 1) {
    threads.reserve(workers - 1);
    for (size_t i = 1; i < workers; ++i) threads.emplace_back(work);
  }
  if (chunks > 0) work();
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
  std::vector<ChangedEntry> changed;
  for (std::vector<ChangedEntry>& part : found) {
    changed.insert(changed.end(), part.begin(), part.end());
  }
  return changed;
}

}  // namespace gitclient
