// The layout of a symbolic link's reparse data, as FSCTL_GET_REPARSE_POINT
// returns it, for the Windows units that read links.
#pragma once

#include <windows.h>

namespace platform {

struct SymlinkReparseData {
  ULONG tag;
  USHORT data_length;
  USHORT reserved;
  USHORT substitute_offset;
  USHORT substitute_length;
  USHORT print_offset;
  USHORT print_length;
  ULONG flags;
  wchar_t path[1];
};

}  // namespace platform
