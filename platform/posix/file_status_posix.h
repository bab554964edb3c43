// The FileStatus of a POSIX stat record; shared by the POSIX file units only.
#pragma once

#include <sys/stat.h>

#include "platform/file_system.h"

namespace platform {

FileStatus to_file_status(const struct stat& st);

}  // namespace platform
