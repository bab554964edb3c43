// The references of one Git directory: loose files below it ("HEAD",
// "refs/...") and its "packed-refs" file, where a loose file shadows a packed
// entry of the same name.
//
// Reading: a loose file holds 40 hex digits or "ref: " and the name of another
// reference. An empty loose file under "refs/" fails with "ref file is empty";
// an empty "HEAD" falls back to the "packed-refs" entry. Resolution follows
// symbolic references for at most 1024 steps ("max. recursion level reached")
// and fails with "reference not found" when it ends at nothing.
//
// Writing: only loose files, only object ids. The file is created with its
// parent directories, held under an exclusive operating-system lock while it
// is read, compared and rewritten, and synced before the lock is released.
// "packed-refs", reflogs and symbolic references are never written. While
// another Git program holds "<name>.lock" the write is refused, since that
// program is rewriting the reference at that moment. Loose files are read
// under a shared lock, so a reader never sees a write of ours half done.
//
// Not safe for use from several threads at once; separate RefStores on one
// directory (and separate processes) are.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gitclient/objects/object_id.h"
#include "gitclient/refs/packed_refs.h"
#include "gitclient/refs/reference.h"
#include "platform/file_system.h"

namespace gitclient {

// Where a chain of symbolic references ends.
struct ResolvedReference {
  std::string name;            // the last name of the chain; the start itself for a direct one
  std::optional<ObjectId> id;  // nothing when that last name does not exist
  int steps = 0;               // symbolic references followed
};

// What HEAD is.
struct Head {
  bool detached = false;  // HEAD holds an object id itself
  std::string target;     // the name HEAD points to directly; empty when detached
  std::string branch;     // the reference to move: end of HEAD's chain, "HEAD" when detached
  std::optional<ObjectId> commit;  // nothing when `branch` is unborn
  bool unborn() const { return !commit.has_value(); }
};

class RefStore {
 public:
  explicit RefStore(std::string git_dir);

  // One reference, without following it. Nothing when neither a loose file nor
  // a packed entry exists.
  std::optional<Reference> read(std::string_view name);

  // Follows symbolic references from `name` to where the chain ends.
  ResolvedReference follow(std::string_view name);
  // Follows symbolic references to an object id; "reference not found" when
  // the chain ends at nothing.
  ObjectId resolve(std::string_view name);
  // HEAD and where it leads; "reference not found" when there is no HEAD at all.
  Head head();

  // Every reference, HEAD included, loose shadowing packed, in byte order of names.
  std::vector<Reference> list();

  // Sets `name` to `value` whatever it held before. The file at `name` is
  // rewritten even when it holds a symbolic reference: callers pass the name
  // where a chain ends (Head::branch, ResolvedReference::name).
  void write(std::string_view name, const ObjectId& value);
  // Sets `name` to `value` when it still holds `expected_old` (nothing: when
  // it does not exist); else fails with "reference has changed concurrently"
  // and leaves the file as it was.
  void compare_and_write(std::string_view name, const ObjectId& value,
                         const std::optional<ObjectId>& expected_old);

  const std::string& git_dir() const { return git_dir_; }

 private:
  enum class Loose { kAbsent, kEmpty, kPresent };
  Loose read_loose(std::string_view name, Reference& out);
  const PackedRefs& packed();
  void write_value(std::string_view name, const ObjectId& value,
                   const std::optional<ObjectId>* expected_old);
  // The value a locked file's content stands for: an id, or nothing when the
  // reference does not exist; nothing at all when it is symbolic or unreadable.
  std::optional<std::optional<ObjectId>> current_value(std::string_view name,
                                                       std::string_view content);
  void list_loose(const std::string& prefix, std::vector<Reference>& out);

  std::string git_dir_;
  PackedRefs packed_;
  std::optional<platform::FileStatus> packed_status_;  // of the file packed_ was read from
  bool packed_loaded_ = false;
};

// The maximum number of symbolic references one resolution follows.
inline constexpr int kMaxSymbolicSteps = 1024;

}  // namespace gitclient
