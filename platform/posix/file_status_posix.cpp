/*
 * Converts a POSIX stat record into a FileStatus: the type comes from the mode bits, and anything
 * that is not a regular file, directory or link becomes kOther. Size, nanosecond times, identity
 * and owner follow.
 */
#include "platform/posix/file_status_posix.h"

namespace platform {

FileStatus to_file_status(const struct stat& st) {
  FileStatus status;
  if (S_ISREG(st.st_mode)) {
    status.type = FileType::kRegular;
  } else if (S_ISDIR(st.st_mode)) {
    status.type = FileType::kDirectory;
  } else if (S_ISLNK(st.st_mode)) {
    status.type = FileType::kSymlink;
  } else {
    status.type = FileType::kOther;
  }
  status.size = static_cast<uint64_t>(st.st_size);
  status.owner_executable = (st.st_mode & S_IXUSR) != 0;
  // 07777 keeps the set-user-id, set-group-id and sticky bits along with the nine permission bits.
  status.permissions = st.st_mode & 07777;
  status.modified = {st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec)};
  status.changed = {st.st_ctim.tv_sec, static_cast<uint32_t>(st.st_ctim.tv_nsec)};
  status.device = st.st_dev;
  status.inode = st.st_ino;
  status.user = st.st_uid;
  status.group = st.st_gid;
  return status;
}

}  // namespace platform
