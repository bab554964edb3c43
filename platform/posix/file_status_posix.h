// The FileStatus of a POSIX stat record, and the descriptor inside a
// NativeHandle; shared by the POSIX file units only.
#pragma once

#include <sys/stat.h>

#include "platform/file_system.h"
#include "platform/native_handle.h"

namespace platform {

FileStatus to_file_status(const struct stat& st);

inline int descriptor(const NativeHandle& handle) { return static_cast<int>(handle.get()); }

}  // namespace platform
