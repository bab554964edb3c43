#include "gitclient/worktree/update.h"

#include <algorithm>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gitclient/error.h"
#include "gitclient/index/index.h"
#include "gitclient/objects/object.h"
#include "gitclient/refs/ref_store.h"
#include "gitclient/util/ascii.h"
#include "gitclient/util/quote.h"
#include "gitclient/worktree/change_check.h"
#include "gitclient/worktree/confined_tree.h"
#include "gitclient/worktree/path_rules.h"
#include "gitclient/worktree/running_executable.h"
#include "gitclient/worktree/submodules.h"
#include "gitclient/worktree/tree_files.h"
#include "gitclient/worktree/update_guard.h"
#include "platform/directory.h"
#include "platform/os_error.h"

namespace gitclient {
namespace {

constexpr char kLocalChanges[] = "worktree contains unstaged changes";

uint32_t canonical(uint32_t mode) { return mode == kModeGroupWritable ? kModeFile : mode; }

const TreeFile* find_file(const std::vector<TreeFile>& files, std::string_view path) {
  auto it =
      std::lower_bound(files.begin(), files.end(), path,
                       [](const TreeFile& file, std::string_view p) { return file.path < p; });
  if (it == files.end() || it->path != path) return nullptr;
  return &*it;
}

bool holds(const TreeFile& file, uint32_t mode, const ObjectId& id) {
  return file.mode == canonical(mode) && file.id == id;
}

// Whether what stands on disk already is `file`. Where the file system keeps
// no execute bit, a regular file holds either regular mode.
bool disk_holds(const DiskState& state, const TreeFile& file, ExecuteBits bits) {
  if (file.mode == kModeGitlink) return state.kind == DiskKind::kDirectory;
  bool mode_matches = state.mode == file.mode ||
                      (bits == ExecuteBits::kFromIndex && state.kind == DiskKind::kFile &&
                       (file.mode == kModeFile || file.mode == kModeExecutable));
  return (state.kind == DiskKind::kFile || state.kind == DiskKind::kSymlink) && mode_matches &&
         state.id == file.id;
}

std::string parent_path(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string_view last_component(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string octal_mode(uint32_t mode) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%07o", mode);
  return buffer;
}

struct Removal {
  std::string path;
};

// An index entry whose path a stopped update left otherwise: taken over as
// `file`, or dropped (nothing).
struct Adoption {
  size_t entry;
  std::optional<TreeFile> file;
  DiskState state;  // what stands there
};

struct Write {
  size_t entry;  // in the new index
  const TreeFile* file;
  bool occupied;  // something stands at the path and goes first
};

class Updater {
 public:
  Updater(const UpdateRequest& request, ObjectStore& store, const ObjectId& target)
      : request_(request),
        store_(store),
        target_(target),
        tree_(request.root),
        refs_(request.git_dir) {}

  void run() {
    Commit commit;
    try {
      commit = store_.commit(target_);
    } catch (const Error& error) {
      throw Error(std::string("invalid reset option: ") + error.what());
    }
    // Nothing may change the index or the files from here on, and nothing of
    // the working tree is changed before both locks are held.
    UpdateGuard guard(request_.git_dir);
    std::optional<platform::FileStatus> index_status =
        platform::lstat_if_exists(platform::join_path(request_.git_dir, "index"));
    std::optional<platform::FileTime> index_time;
    if (index_status) index_time = index_status->modified;
    index_ = read_index(request_.git_dir);
    // The change check looks at the disk only: it runs while R's tree is read.
    std::future<std::vector<ChangedEntry>> changed = std::async(std::launch::async, [&] {
      return find_changed_entries(request_.root, index_.entries, index_time, request_.execute_bits);
    });
    incoming_ = flatten_tree(store_, commit.tree, /*check_names=*/true, index_.entries.size());
    head_ = request_.head ? *request_.head : refs_.head();
    changed_ = changed.get();
    load_interrupted(guard);
    check_local_changes();
    if (!head_.detached && head_.target.rfind("refs/heads/", 0) != 0) {
      throw Error("invalid HEAD target should be a branch, found hash-reference");
    }
    plan();
    check_paths();
    for (const Kept& kept : kept_) fresh_[kept.fresh] = std::move(index_.entries[kept.old]);
    apply(guard);
  }

 private:
  void notify(std::string_view change) const {
    if (request_.before_change) request_.before_change(change);
  }

  // The update that a stopped run left unfinished, when it began where HEAD
  // still stands: what it was bringing in is no local change.
  void load_interrupted(const UpdateGuard& guard) {
    const std::optional<UpdateRecord>& record = guard.interrupted();
    if (!record || record->base != head_.commit) return;
    if (record->target == target_) {
      interrupted_ = true;
      return;
    }
    try {
      interrupted_files_ = flatten_tree(store_, store_.commit(record->target).tree,
                                        /*check_names=*/false, incoming_.size());
      interrupted_ = true;
    } catch (const Error&) {
      // Its commit is gone: nothing of it can be told apart.
    }
  }

  // What the stopped update had at `path`, given R's entry there.
  const TreeFile* interrupted_file(std::string_view path, const TreeFile* incoming) const {
    if (!interrupted_) return nullptr;
    return interrupted_files_.empty() ? incoming : find_file(interrupted_files_, path);
  }

  // A tracked path whose file differs from its entry is no local change when
  // it holds what R has at that path, or what a stopped update was bringing in,
  // or is missing (or a directory) where R has no entry, or missing where the
  // stopped update replaced or removed it. Staged changes that the reset would
  // replace count too, unless the stopped update wrote them.
  void check_local_changes() {
    std::optional<TreeLookup> before;
    if (head_.commit) before.emplace(store_, store_.commit(*head_.commit).tree);
    bool has_gitlinks = false;
    size_t next_changed = 0;
    size_t j = 0;  // index and incoming files are both sorted by path
    for (size_t i = 0; i < index_.entries.size(); ++i) {
      const IndexEntry& entry = index_.entries[i];
      if (entry.stage != 0) throw Error(kLocalChanges);
      if (entry.mode == kModeGitlink) has_gitlinks = true;
      while (j < incoming_.size() && incoming_[j].path < entry.path) ++j;
      const TreeFile* incoming =
          j < incoming_.size() && incoming_[j].path == entry.path ? &incoming_[j] : nullptr;
      const TreeFile* stopped = interrupted_file(entry.path, incoming);
      if (next_changed < changed_.size() && changed_[next_changed].entry == i) {
        account_for(i, changed_[next_changed++].state, incoming, stopped);
      }
      if (incoming == nullptr || !holds(*incoming, entry.mode, entry.id)) {
        // The reset replaces this entry: it must not hold a staged change.
        if (stopped != nullptr && holds(*stopped, entry.mode, entry.id)) continue;
        std::optional<TreeFile> committed = before ? before->find(entry.path) : std::nullopt;
        if (!committed || !holds(*committed, entry.mode, entry.id)) throw Error(kLocalChanges);
      }
    }
    adopt_interrupted_files();
    if (has_gitlinks) {
      submodules_ = read_submodules(request_.root);
      check_initialised_submodules();
    }
  }

  // Throws when what stands at index entry `i` is a local change; notes what
  // the stopped update left there when the plan must know it.
  void account_for(size_t i, const DiskState& state, const TreeFile* incoming,
                   const TreeFile* stopped) {
    const IndexEntry& entry = index_.entries[i];
    if (incoming != nullptr && disk_holds(state, *incoming, request_.execute_bits)) return;
    bool missing = state.kind == DiskKind::kMissing;
    if (incoming == nullptr && (missing || state.kind == DiskKind::kDirectory)) return;
    if (interrupted_) {
      if (stopped != nullptr && disk_holds(state, *stopped, request_.execute_bits)) {
        adoptions_.push_back(Adoption{i, *stopped, state});
        return;
      }
      if (missing && (stopped == nullptr || !holds(*stopped, entry.mode, entry.id))) {
        // Removed by the stopped update: R's file is new again.
        adoptions_.push_back(Adoption{i, std::nullopt, state});
        return;
      }
    }
    throw Error(kLocalChanges);
  }

  // The index as the stopped update left the disk: entries taken over as
  // account_for() noted, and the files it added that stand whole, unless R
  // has them as they are (the plan then finds them in place).
  void adopt_interrupted_files() {
    std::vector<Adoption> added;  // `entry` is unused here
    const std::vector<IndexEntry>& old = index_.entries;
    size_t i = 0;
    for (const TreeFile& file : interrupted_files_) {
      while (i < old.size() && old[i].path < file.path) ++i;
      if (i < old.size() && old[i].path == file.path) continue;
      const TreeFile* incoming = find_file(incoming_, file.path);
      if (incoming != nullptr && incoming->mode == file.mode && incoming->id == file.id) continue;
      bool blocked = false;
      DiskState state = look_up(file.path, blocked);
      if (!blocked && disk_holds(state, file, request_.execute_bits))
        added.push_back(Adoption{0, file, state});
    }
    if (adoptions_.empty() && added.empty()) return;

    std::vector<IndexEntry> entries;
    std::vector<ChangedEntry> changed;
    entries.reserve(old.size() + added.size());
    auto take = [&](const TreeFile& file, const DiskState& state) {
      IndexEntry entry = entry_for(file);
      if (state.kind == DiskKind::kFile || state.kind == DiskKind::kSymlink) {
        set_file_data(entry, state.status);
      }
      changed.push_back(ChangedEntry{entries.size(), state});
      entries.push_back(std::move(entry));
    };
    size_t next_added = 0;
    size_t next_adoption = 0;
    size_t next_changed = 0;
    for (size_t at = 0; at < old.size(); ++at) {
      while (next_added < added.size() && added[next_added].file->path < old[at].path) {
        take(*added[next_added].file, added[next_added].state);
        ++next_added;
      }
      bool was_changed = next_changed < changed_.size() && changed_[next_changed].entry == at;
      if (next_adoption < adoptions_.size() && adoptions_[next_adoption].entry == at) {
        const Adoption& adoption = adoptions_[next_adoption++];
        if (adoption.file) take(*adoption.file, adoption.state);
        if (was_changed) ++next_changed;
        continue;
      }
      if (was_changed)
        changed.push_back(ChangedEntry{entries.size(), changed_[next_changed++].state});
      entries.push_back(std::move(index_.entries[at]));
    }
    for (; next_added < added.size(); ++next_added) {
      take(*added[next_added].file, added[next_added].state);
    }
    index_.entries = std::move(entries);
    changed_ = std::move(changed);
  }

  // An initialised submodule whose repository's HEAD is not its gitlink's
  // commit (nor R's) is a local change.
  void check_initialised_submodules() {
    std::vector<std::string> initialised = initialised_submodules(request_.git_dir);
    if (initialised.empty()) return;
    for (size_t i = 0; i < index_.entries.size(); ++i) {
      const IndexEntry& entry = index_.entries[i];
      if (entry.mode != kModeGitlink) continue;
      std::optional<Submodule> submodule = find_submodule(submodules_, entry.path);
      if (!submodule ||
          std::find(initialised.begin(), initialised.end(), submodule->name) == initialised.end()) {
        continue;
      }
      std::optional<ObjectId> head = submodule_head(request_.git_dir, submodule->name);
      if (!head && state_of(i).kind == DiskKind::kDirectory) {
        // A repository that is not there yet is made, empty, and not a change.
        std::optional<platform::Directory> directory =
            tree_.parent_of(entry.path + "/.git", /*create=*/false, "open");
        if (directory) {
          create_submodule_repository(request_.git_dir, request_.root, submodule->name, entry.path,
                                      *directory);
        }
      }
      if (!head || *head == entry.id) continue;
      const TreeFile* incoming = find_file(incoming_, entry.path);
      if (incoming == nullptr || incoming->id != *head) throw Error(kLocalChanges);
    }
  }

  // What stands on disk at the path of index entry `i`.
  DiskState state_of(size_t i) const {
    auto it =
        std::lower_bound(changed_.begin(), changed_.end(), i,
                         [](const ChangedEntry& changed, size_t at) { return changed.entry < at; });
    if (it != changed_.end() && it->entry == i) return it->state;
    // It matches its entry: that is what stands there.
    const IndexEntry& entry = index_.entries[i];
    DiskState state;
    state.kind = entry.mode == kModeGitlink   ? DiskKind::kDirectory
                 : entry.mode == kModeSymlink ? DiskKind::kSymlink
                                              : DiskKind::kFile;
    state.mode = canonical(entry.mode);
    state.id = entry.id;
    state.matches_entry = true;
    return state;
  }

  bool under_removed_path(std::string_view path) const {
    for (size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
      if (removed_.count(std::string(path.substr(0, slash)))) return true;
    }
    return false;
  }

  // The directory that holds `path`, reached without following any link;
  // nothing when a directory on the way is missing. `blocked` tells of an
  // entry on the way that is not a directory (a file, or a symbolic link).
  const platform::Directory* plain_parent(std::string_view path, bool& blocked) {
    std::string parent = parent_path(path);
    if (plain_directory_ && plain_parent_ == parent) return &*plain_directory_;
    platform::Directory current = platform::Directory::open(request_.root);
    size_t start = 0;
    for (size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', start)) {
      std::string_view name = path.substr(start, slash - start);
      std::optional<platform::FileStatus> status = current.status_if_exists(name);
      if (!status) return nullptr;
      if (status->type != platform::FileType::kDirectory) {
        blocked = true;
        return nullptr;
      }
      current = current.open_child(name);
      start = slash + 1;
    }
    plain_directory_ = std::move(current);
    plain_parent_ = std::move(parent);
    return &*plain_directory_;
  }

  // What stands at a path the index does not track; `blocked` when an entry
  // on the way to it is not a directory.
  DiskState look_up(std::string_view path, bool& blocked) {
    DiskState state;
    const platform::Directory* parent = plain_parent(path, blocked);
    if (!parent) return state;
    std::string_view name = last_component(path);
    std::optional<platform::FileStatus> status = parent->status_if_exists(name);
    if (!status) return state;
    if (is_removed_file(path, *status)) return state;
    if (status->type == platform::FileType::kDirectory) {
      state.kind = DiskKind::kDirectory;
      state.status = *status;
      return state;
    }
    return examine_file(*parent, name, *status, request_.root);
  }

  bool tracked_on_the_way(std::string_view path) const {
    for (size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
      auto it = std::lower_bound(
          index_.entries.begin(), index_.entries.end(), path.substr(0, slash),
          [](const IndexEntry& entry, std::string_view p) { return entry.path < p; });
      if (it != index_.entries.end() && it->path == path.substr(0, slash)) return true;
    }
    return false;
  }

  // What stands at a path the index does not track, where R puts one.
  DiskState probe(std::string_view path) {
    if (under_removed_path(path)) return DiskState();
    bool blocked = false;
    DiskState state = look_up(path, blocked);
    if (!blocked) return state;
    // A file or a symbolic link where a directory of the path should be. One
    // that the index tracks is left to the path checks; any other is the
    // user's own, and nothing is written through it. A link that leads out of
    // the working tree is refused as such.
    if (tracked_on_the_way(path)) return DiskState();
    try {
      tree_.parent_of(path, false, "open");
    } catch (const platform::OsError&) {
      // A file on the way, or a link to one.
    }
    throw Error(kLocalChanges);
  }

  // On a file system that ignores letter case, a tracked file that R renames
  // by case alone answers for the new name too. It is removed before the new
  // one is written, so the new name counts as free.
  bool is_removed_file(std::string_view path, const platform::FileStatus& status) const {
    auto found = removed_folded_.find(to_lower_ascii(path));
    if (found == removed_folded_.end() || found->second == path) return false;
    std::optional<platform::FileStatus> removed =
        platform::lstat_if_exists(tree_.full_path(found->second));
    return removed && removed->device == status.device && removed->inode == status.inode;
  }

  // True when everything below the directory at `path` is a tracked file.
  bool holds_only_tracked(const platform::Directory& directory, const std::string& path) {
    for (const std::string& name : directory.list()) {
      std::string child = path + "/" + name;
      std::optional<platform::FileStatus> status = directory.status_if_exists(name);
      if (!status) continue;
      if (status->type == platform::FileType::kDirectory) {
        if (!holds_only_tracked(directory.open_child(name), child)) return false;
        continue;
      }
      auto it = std::lower_bound(
          index_.entries.begin(), index_.entries.end(), child,
          [](const IndexEntry& entry, const std::string& p) { return entry.path < p; });
      if (it == index_.entries.end() || it->path != child) return false;
    }
    return true;
  }

  IndexEntry entry_for(const TreeFile& file) {
    IndexEntry entry;
    entry.path = file.path;
    entry.mode = file.mode;
    entry.id = file.id;
    return entry;
  }

  // The new entry for an incoming path that the index lacks or holds otherwise.
  void take_incoming(const TreeFile& file, const DiskState& state, bool tracked_before) {
    fresh_.push_back(entry_for(file));
    if (disk_holds(state, file, request_.execute_bits)) {
      // Already there: nothing is written, and the entry learns the file's data.
      if (state.kind != DiskKind::kDirectory) set_file_data(fresh_.back(), state.status);
      return;
    }
    bool occupied = state.kind != DiskKind::kMissing;
    if (occupied && !tracked_before) {
      // Something the index does not know stands where R puts a file.
      if (state.kind != DiskKind::kDirectory) throw Error(kLocalChanges);
      std::optional<platform::Directory> parent = tree_.parent_of(file.path, false, "lstat");
      if (!parent ||
          !holds_only_tracked(parent->open_child(last_component(file.path)), file.path)) {
        throw Error(kLocalChanges);
      }
    }
    writes_.push_back(Write{fresh_.size() - 1, &file, occupied});
  }

  // Compares the index with R's tree and decides what is written and removed.
  void plan() {
    const std::vector<IndexEntry>& old = index_.entries;
    fresh_.reserve(std::max(old.size(), incoming_.size()));
    size_t i = 0;
    size_t j = 0;
    while (i < old.size() || j < incoming_.size()) {
      int order = i == old.size()         ? 1
                  : j == incoming_.size() ? -1
                                          : old[i].path.compare(incoming_[j].path);
      if (order < 0) {
        const IndexEntry& entry = old[i];
        DiskState state = entry.skip_worktree ? probe(entry.path) : state_of(i);
        bool ours = !entry.skip_worktree ||
                    disk_holds(state, TreeFile{entry.path, canonical(entry.mode), entry.id},
                               request_.execute_bits);
        if (state.kind != DiskKind::kMissing && ours) removals_.push_back(Removal{entry.path});
        removed_.insert(entry.path);
        removed_folded_.emplace(to_lower_ascii(entry.path), entry.path);
        ++i;
      } else if (order > 0) {
        check_fits(incoming_[j]);
        take_incoming(incoming_[j], probe(incoming_[j].path), false);
        ++j;
      } else {
        const IndexEntry& entry = old[i];
        const TreeFile& file = incoming_[j];
        if (holds(file, entry.mode, entry.id)) {
          // Kept as it is; moved over once every check has passed.
          kept_.push_back(Kept{fresh_.size(), i});
          fresh_.emplace_back();
        } else {
          if (entry.mode == kModeGitlink && file.mode == kModeGitlink &&
              !find_submodule(submodules_, file.path)) {
            throw Error("submodule not found");
          }
          check_fits(file);
          DiskState state = entry.skip_worktree ? probe(entry.path) : state_of(i);
          if (entry.skip_worktree && state.kind != DiskKind::kMissing &&
              !disk_holds(state, TreeFile{entry.path, canonical(entry.mode), entry.id},
                          request_.execute_bits) &&
              !disk_holds(state, file, request_.execute_bits)) {
            throw Error(kLocalChanges);
          }
          take_incoming(file, state, true);
        }
        ++i;
        ++j;
      }
    }
  }

  // A path that the file system cannot hold fails with the system's text for
  // the operation that would meet it, before anything is changed.
  void check_fits(const TreeFile& file) {
    if (!limits_) limits_ = platform::PathLimits::of(request_.root);
    std::string full = tree_.full_path(file.path);
    size_t start = 0;
    for (;;) {
      size_t slash = file.path.find('/', start);
      std::string_view name = std::string_view(file.path).substr(start, slash - start);
      if (slash == std::string::npos) break;
      if (!limits_->name_fits(name)) {
        platform::throw_name_too_long("mkdir", tree_.full_path(file.path.substr(0, slash)));
      }
      start = slash + 1;
    }
    if (limits_->name_fits(last_component(file.path)) && limits_->path_fits(full)) return;
    if (file.mode == kModeGitlink) platform::throw_name_too_long("mkdir", full);
    if (file.mode == kModeSymlink) {
      platform::throw_name_too_long("symlink", link_target(file) + " " + full);
    }
    platform::throw_name_too_long("open", full);
  }

  // The target of a link entry as it is written.
  std::string link_target(const TreeFile& file) {
    Object blob = store_.read(file.id);
    if (blob.type != ObjectType::kBlob) throw Error(kObjectNotFound);
    std::string target = std::move(blob.data);
    // An absolute target is taken below the top of the working tree.
    if (!target.empty() && (target[0] == '/' || target[0] == platform::path_separator())) {
      target = request_.root + target;
    }
    return target;
  }

  // Every path to be touched passes the path rules and stays inside the top
  // before anything is changed.
  void check_paths() {
    for (const Removal& removal : removals_) {
      try {
        check_worktree_path(removal.path, request_.protection, false);
      } catch (const Error& error) {
        throw error.prefixed("remove: ");
      }
      check_confined(removal.path, "remove");
    }
    for (const Write& write : writes_) {
      const TreeFile& file = *write.file;
      if (!is_writable_mode(file.mode))
        throw Error("malformed mode (" + octal_mode(file.mode) + ")");
      const char* prefix = file.mode == kModeSymlink   ? "symlink: "
                           : file.mode == kModeGitlink ? "mkdirall: "
                                                       : "openfile: ";
      try {
        check_worktree_path(file.path, request_.protection, file.mode == kModeSymlink);
      } catch (const Error& error) {
        throw error.prefixed(prefix);
      }
      check_confined(file.path, "open");
    }
  }

  void check_confined(std::string_view path, std::string_view operation) {
    if (under_removed_path(path)) return;  // what stands on the way goes first
    try {
      directory_of(path, false, operation);
    } catch (const platform::OsError&) {
      if (!under_removed_path(path)) throw;
    }
  }

  // The directory that holds `path`, or nothing when one on the way is
  // missing (and not `create`d). The one found last is kept: changes come in
  // path order, so most paths in a row share it.
  const platform::Directory* directory_of(std::string_view path, bool create,
                                          std::string_view operation) {
    std::string parent = parent_path(path);
    if (cached_directory_ && cached_parent_ == parent) return &*cached_directory_;
    std::optional<platform::Directory> found = tree_.parent_of(path, create, operation);
    if (!found) return nullptr;
    cached_directory_ = std::move(found);
    cached_parent_ = std::move(parent);
    return &*cached_directory_;
  }

  void remove_empty_parents(std::string_view path) {
    for (std::string dir = parent_path(path); !dir.empty(); dir = parent_path(dir)) {
      std::optional<platform::Directory> parent = tree_.parent_of(dir, false, "remove");
      if (!parent || !parent->remove_directory_if_empty(last_component(dir))) return;
      cached_directory_.reset();
    }
  }

  bool running_executable(std::string_view path) const {
    return !request_.running_executable.empty() && path == request_.running_executable;
  }

  // The running program's own file cannot be deleted on Windows, only moved away.
  void remove_file(const platform::Directory& parent, const std::string& path) {
    if (running_executable(path)) {
      set_aside(request_.git_dir, tree_.full_path(path));
    } else {
      parent.remove_file(last_component(path));
    }
  }

  // Puts `file`'s content whole at `name` in `directory`.
  void put_content(const platform::Directory& directory, std::string_view name,
                   const TreeFile& file) {
    if (directory.status_if_exists(name)) directory.remove_file(name);
    if (file.mode == kModeSymlink) {
      std::string target = link_target(file);
      if (directory.create_symlink(target, name)) return;
      // No privilege for links: the text as a plain file.
      platform::File out = directory.create_file(name, 0777);
      out.write_all(store_.read(file.id).data);
      out.close();
      return;
    }
    platform::File out = directory.create_file(name, file.mode == kModeExecutable ? 0755 : 0644);
    store_.read_blob(file.id, [&](std::string_view piece) { out.write_all(piece); });
    out.close();
  }

  // Writes `file` aside and moves it to `name` in `parent`, so that its path
  // only ever holds the old entry or the whole new one.
  void put_in_place(const platform::Directory& parent, std::string_view name, const TreeFile& file,
                    const platform::Directory& spool) {
    put_content(spool, UpdateGuard::kSpoolName, file);
    try {
      spool.rename_child(UpdateGuard::kSpoolName, parent, name);
      return;
    } catch (const platform::OsError& error) {
      if (!platform::is_cross_device(error.code())) throw;
      spool.remove_file(UpdateGuard::kSpoolName);
    }
    // Another file system below the top: written aside in its own directory.
    constexpr std::string_view kBeside = ".refresh-new";
    put_content(parent, kBeside, file);
    parent.rename_child(kBeside, parent, name);
  }

  void write_file(const Write& write, const platform::Directory& spool) {
    const TreeFile& file = *write.file;
    IndexEntry& entry = fresh_[write.entry];
    const platform::Directory& parent = *directory_of(file.path, /*create=*/true, "mkdir");
    std::string_view name = last_component(file.path);
    if (write.occupied) {
      // A file or link there is replaced by the move; a directory goes first,
      // and so does the running program's own file, which cannot be replaced.
      std::optional<platform::FileStatus> status = parent.status_if_exists(name);
      if (status && status->type == platform::FileType::kDirectory) {
        if (file.mode != kModeGitlink) parent.remove_tree(name);
      } else if (status && (file.mode == kModeGitlink || running_executable(file.path))) {
        remove_file(parent, file.path);
      }
    }
    if (file.mode == kModeGitlink) {
      if (!parent.status_if_exists(name)) parent.make_directory(name, 0755);
      return;
    }
    put_in_place(parent, name, file, spool);
    set_file_data(entry, *parent.status_if_exists(name));
  }

  void apply(UpdateGuard& guard) {
    guard.record(UpdateRecord{head_.commit, target_});
    // Removals first, deepest first, so that a path that turns from a file
    // into a directory (or the other way), or a rename by letter case alone,
    // finds its place free.
    std::sort(removals_.begin(), removals_.end(),
              [](const Removal& a, const Removal& b) { return a.path > b.path; });
    for (const Removal& removal : removals_) {
      notify("remove " + removal.path);
      const platform::Directory* parent = directory_of(removal.path, false, "remove");
      if (parent == nullptr) continue;
      std::string_view name = last_component(removal.path);
      std::optional<platform::FileStatus> status = parent->status_if_exists(name);
      if (!status) continue;
      if (status->type == platform::FileType::kDirectory) {
        // A submodule or a directory left where a file was: only when empty,
        // since whatever is inside is not ours.
        parent->remove_directory_if_empty(name);
      } else {
        remove_file(*parent, removal.path);
      }
      remove_empty_parents(removal.path);
    }
    for (const Write& write : writes_) {
      notify("write " + write.file->path);
      write_file(write, guard.spool());
    }
    notify("index");
    Index updated;
    updated.version = index_.version;
    updated.entries = std::move(fresh_);
    guard.write_index(updated);
    notify("branch");
    refs_.write(head_.detached ? "HEAD" : head_.branch, target_);
    guard.clear_record();
  }

  const UpdateRequest& request_;
  ObjectStore& store_;
  ObjectId target_;
  ConfinedTree tree_;
  RefStore refs_;
  Head head_;
  Index index_;
  std::vector<ChangedEntry> changed_;  // the entries that do not match the disk
  std::vector<TreeFile> incoming_;
  std::vector<Submodule> submodules_;
  std::vector<IndexEntry> fresh_;
  std::vector<Removal> removals_;
  std::vector<Write> writes_;
  struct Kept {
    size_t fresh;  // position in the new index
    size_t old;    // position in the index read
  };
  std::vector<Kept> kept_;
  std::unordered_set<std::string> removed_;
  std::unordered_map<std::string, std::string> removed_folded_;  // lower case to as tracked
  std::optional<platform::Directory> cached_directory_;
  std::string cached_parent_;
  std::optional<platform::Directory> plain_directory_;  // plain_parent()'s last answer
  std::string plain_parent_;
  std::optional<platform::PathLimits> limits_;
  bool interrupted_ = false;                 // a stopped update is to be finished
  std::vector<TreeFile> interrupted_files_;  // its files, when it brought in another commit
  std::vector<Adoption> adoptions_;
};

}  // namespace

void update_to(const UpdateRequest& request, ObjectStore& store, const ObjectId& target) {
  Updater(request, store, target).run();
}

}  // namespace gitclient
