// What keeps an update safe from other writers, and lets a run that was
// stopped part-way (killed, or interrupted from the console) be finished by
// the next one.
//
// An update runs under two locks. The first is the system's lock on the file
// "refresh-update/lock" in the Git directory: runs of this program take
// turns, and the system lets go of it when a process dies. The second is
// Git's own "index.lock", which tells git and other tools that the index is
// being changed. It is created whole with a text of its own (written aside
// and renamed into place where no entry has that name), so that one left
// behind by a killed run is told apart from git's and taken over; any other
// "index.lock" fails the update as creating it would ("open <path>: File
// exists"), before anything is changed.
//
// The same directory, which git never lists, holds the record of an update
// under way (the commit HEAD named when it began and the commit it brings
// in), written before the first change to the working tree and removed once
// the branch holds the new commit, and the files that are written whole
// before they are moved to their place in the working tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gitclient/index/index.h"
#include "gitclient/objects/object_id.h"
#include "platform/directory.h"
#include "platform/file_lock.h"
#include "platform/file_system.h"

namespace gitclient {

// An update that began and did not end.
struct UpdateRecord {
  std::optional<ObjectId> base;  // what HEAD named then; nothing for an unborn branch
  ObjectId target;               // the commit it was bringing in
};

class UpdateGuard {
 public:
  // The name under which a file is written in spool() before it is moved.
  static constexpr std::string_view kSpoolName = "new-file";

  // Takes both locks, waiting while another run of this program holds the first.
  explicit UpdateGuard(const std::string& git_dir);
  // Gives up "index.lock" when it is still held (the update failed).
  ~UpdateGuard();
  UpdateGuard(const UpdateGuard&) = delete;
  UpdateGuard& operator=(const UpdateGuard&) = delete;

  // The record left by an earlier run that did not finish, as found when the
  // locks were taken; nothing when there is none or it cannot be read.
  const std::optional<UpdateRecord>& interrupted() const { return interrupted_; }

  // Records the update about to change the working tree.
  void record(const UpdateRecord& record) const;
  // The update is complete: its record goes.
  void clear_record() const;

  // The directory where files are written before they are moved into place.
  const platform::Directory& spool() const { return spool_; }

  // Writes `index` aside, renames it over "index" and gives up "index.lock".
  void write_index(const Index& index);

 private:
  void take_index_lock();

  std::string git_dir_;
  std::string area_;  // the directory of this program's own files
  platform::File lock_file_;
  platform::FileLock lock_;
  platform::Directory spool_;
  std::string index_lock_path_;
  bool holds_index_lock_ = false;
  std::optional<UpdateRecord> interrupted_;
};

}  // namespace gitclient
