#include "gitclient/refs/ref_store.h"

#include <algorithm>

#include "gitclient/error.h"
#include "gitclient/refs/loose_ref.h"
#include "gitclient/refs/reference.h"
#include "gitclient/refs/reference_name.h"
#include "gitclient/util/quote.h"
#include "platform/file_lock.h"
#include "platform/os_error.h"

namespace gitclient {
namespace {

using platform::File;
using platform::FileStatus;
using platform::FileType;

constexpr char kChangedConcurrently[] = "reference has changed concurrently";

// Names become paths below the Git directory, and many come from the server:
// one such as "refs/tags/../../config" must never reach the disk.
bool is_storable_name(std::string_view name) {
  return name == "HEAD" || is_valid_reference_name(name);
}

void check_name(std::string_view name) {
  if (!is_storable_name(name)) throw Error("invalid reference name " + quote(name));
}

bool same_file(const FileStatus& a, const FileStatus& b) {
  return a.device == b.device && a.inode == b.inode;
}

bool same_snapshot(const FileStatus& a, const FileStatus& b) {
  return same_file(a, b) && a.size == b.size && a.modified == b.modified && a.changed == b.changed;
}

// True while the open file is still the one that `path` names: a Git program
// that renames its "<name>.lock" over the reference replaces it.
bool still_at_path(File& file, const std::string& path) {
  std::optional<FileStatus> at_path = platform::stat_if_exists(path);
  return at_path && same_file(*at_path, file.status());
}

}  // namespace

RefStore::RefStore(std::string git_dir) : git_dir_(std::move(git_dir)) {}

RefStore::Loose RefStore::read_loose(std::string_view name, Reference& out) {
  std::string path = platform::join_path(git_dir_, name);
  std::optional<FileStatus> status = platform::stat_if_exists(path);
  if (!status || status->type == FileType::kDirectory) return Loose::kAbsent;
  std::optional<File> file = File::open_if_exists(path, File::Mode::kRead);
  if (!file) return Loose::kAbsent;
  // Writers rewrite the file in place under an exclusive lock; the shared one
  // keeps this read from seeing it half written.
  std::optional<std::string> content;
  {
    platform::FileLock lock = platform::FileLock::lock_shared(*file);
    content = file->read_all();
  }
  if (content->empty()) {
    if (name.starts_with("refs/")) throw Error("ref file is empty");
    return Loose::kEmpty;
  }
  std::optional<Reference> ref = parse_loose_reference(name, *content);
  if (!ref) throw Error("malformed ref file " + quote(name));
  out = std::move(*ref);
  return Loose::kPresent;
}

const PackedRefs& RefStore::packed() {
  std::string path = platform::join_path(git_dir_, "packed-refs");
  std::optional<FileStatus> status = platform::stat_if_exists(path);
  if (packed_loaded_ && status.has_value() == packed_status_.has_value() &&
      (!status || same_snapshot(*status, *packed_status_))) {
    return packed_;
  }
  std::optional<std::string> content = platform::read_file_if_exists(path);
  packed_ = content ? PackedRefs::parse(*content) : PackedRefs();
  packed_status_ = content ? status : std::nullopt;
  packed_loaded_ = true;
  return packed_;
}

std::optional<Reference> RefStore::read(std::string_view name) {
  check_name(name);
  Reference ref;
  if (read_loose(name, ref) == Loose::kPresent) return ref;
  std::optional<ObjectId> id = packed().find(name);
  if (!id) return std::nullopt;
  ref.name = std::string(name);
  ref.id = *id;
  return ref;
}

ResolvedReference RefStore::follow(std::string_view name) {
  ResolvedReference result;
  result.name = std::string(name);
  for (;;) {
    std::optional<Reference> ref = read(result.name);
    if (!ref) return result;
    if (!ref->symbolic) {
      result.id = ref->id;
      return result;
    }
    if (result.steps == kMaxSymbolicSteps) throw Error(kTooManySymbolicSteps);
    ++result.steps;
    result.name = std::move(ref->target);
  }
}

ObjectId RefStore::resolve(std::string_view name) {
  ResolvedReference resolved = follow(name);
  if (!resolved.id) throw Error(kReferenceNotFound);
  return *resolved.id;
}

Head RefStore::head() {
  std::optional<Reference> ref = read("HEAD");
  if (!ref) throw Error(kReferenceNotFound);
  Head head;
  if (!ref->symbolic) {
    head.detached = true;
    head.branch = "HEAD";
    head.commit = ref->id;
    return head;
  }
  head.target = ref->target;
  ResolvedReference resolved = follow("HEAD");
  head.branch = std::move(resolved.name);
  head.commit = resolved.id;
  return head;
}

void RefStore::list_loose(const std::string& prefix, std::vector<Reference>& out) {
  std::string directory = platform::join_path(git_dir_, prefix);
  std::vector<std::string> names;
  try {
    names = platform::list_directory(directory);
  } catch (const platform::OsError& error) {
    if (platform::is_not_found(error.code())) return;
    throw;
  }
  for (const std::string& entry : names) {
    std::string name = prefix + "/" + entry;
    std::string path = platform::join_path(directory, entry);
    std::optional<FileStatus> status = platform::lstat_if_exists(path);
    if (!status) continue;
    if (status->type == FileType::kDirectory) {
      list_loose(name, out);
      continue;
    }
    // A link may stand for a reference file; a linked directory is not
    // entered, so a link loop cannot make the walk endless.
    if (status->type == FileType::kSymlink) {
      status = platform::stat_if_exists(path);
      if (!status || status->type != FileType::kRegular) continue;
    }
    // Lock files and other leftovers of Git programs are no references.
    if (!is_storable_name(name)) continue;
    Reference ref;
    if (read_loose(name, ref) == Loose::kPresent) out.push_back(std::move(ref));
  }
}

std::vector<Reference> RefStore::list() {
  std::vector<Reference> refs;
  Reference head;
  if (read_loose("HEAD", head) == Loose::kPresent) refs.push_back(std::move(head));
  list_loose("refs", refs);
  std::sort(refs.begin(), refs.end(),
            [](const Reference& a, const Reference& b) { return a.name < b.name; });

  std::vector<Reference> merged;
  merged.reserve(refs.size() + packed().entries().size());
  auto loose = refs.begin();
  for (const auto& [name, id] : packed().entries()) {
    while (loose != refs.end() && loose->name < name) merged.push_back(std::move(*loose++));
    if (loose != refs.end() && loose->name == name) continue;  // shadowed by the loose file
    if (!is_storable_name(name)) continue;
    Reference ref;
    ref.name = name;
    ref.id = id;
    merged.push_back(std::move(ref));
  }
  while (loose != refs.end()) merged.push_back(std::move(*loose++));
  return merged;
}

std::optional<std::optional<ObjectId>> RefStore::current_value(std::string_view name,
                                                               std::string_view content) {
  if (content.empty()) return packed().find(name);
  std::optional<Reference> ref = parse_loose_reference(name, content);
  if (!ref || ref->symbolic) return std::nullopt;
  return std::optional<ObjectId>(ref->id);
}

void RefStore::write(std::string_view name, const ObjectId& value) {
  write_value(name, value, nullptr);
}

void RefStore::compare_and_write(std::string_view name, const ObjectId& value,
                                 const std::optional<ObjectId>& expected_old) {
  write_value(name, value, &expected_old);
}

void RefStore::write_value(std::string_view name, const ObjectId& value,
                           const std::optional<ObjectId>* expected_old) {
  check_name(name);
  std::string path = platform::join_path(git_dir_, name);
  std::string lock_path = path + ".lock";
  if (platform::lstat_if_exists(lock_path)) {
    throw Error("cannot update reference " + quote(name) + ": " + quote(lock_path) +
                " exists; another git process seems to be running");
  }
  size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) {
    platform::create_directories(platform::join_path(git_dir_, name.substr(0, slash)));
  }

  // Open and lock the file that the path names once the lock is ours: another
  // writer may have removed or replaced it while this one waited.
  File file;
  platform::FileLock lock;
  bool created = false;
  for (;;) {
    created = false;
    try {
      file = File::open(path, File::Mode::kCreateNew);
      created = true;
    } catch (const platform::OsError& error) {
      if (!platform::is_already_exists(error.code())) throw;
    }
    if (!created) {
      std::optional<File> existing = File::open_if_exists(path, File::Mode::kReadWrite);
      if (!existing) continue;
      file = std::move(*existing);
    }
    lock = platform::FileLock::lock_exclusive(file);
    if (still_at_path(file, path)) break;
    lock.unlock();
  }

  // Leaves the path as it was before this write when the write cannot finish.
  std::string before;
  bool truncated = false;
  auto undo = [&]() noexcept {
    try {
      if (created) {
        platform::remove_path(path);
      } else if (truncated) {
        file.truncate(0);
        file.write_all_at(0, before);
      }
    } catch (...) {
    }
  };

  try {
    before = file.read_all();
    if (expected_old) {
      std::optional<std::optional<ObjectId>> current = current_value(name, before);
      if (!current || *current != *expected_old) throw Error(kChangedConcurrently);
    }
    // Truncating first means a crash leaves an empty or short file, which
    // reads fail on, never a mix of old and new digits that parses.
    truncated = true;
    file.truncate(0);
    file.write_all_at(0, loose_reference_line(value));
    file.sync();
  } catch (...) {
    undo();
    throw;
  }
  if (!still_at_path(file, path)) throw Error(kChangedConcurrently);
  lock.unlock();
  file.close();
}

}  // namespace gitclient
