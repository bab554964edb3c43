#include "platform/windows/windows_text.h"

#include <cwctype>
#include <vector>

#include "platform/os_error.h"

namespace platform {

std::wstring to_wide(std::string_view text) {
  if (text.empty()) return {};
  // Two passes: the first asks for the length in UTF-16 units, the second converts into a string
  // of exactly that size. to_utf8 works the same way in the other direction.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string to_utf8(std::wstring_view text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n,
                      nullptr, nullptr);
  return utf8;
}

std::wstring long_path(std::string_view path) {
  std::wstring wide = to_wide(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  // A path that already has the prefix is returned as it is, without resolving "." or "..".
  if (wide.starts_with(L"\\\\?\\")) return wide;
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  // If the full path can't be computed, the converted path is returned without the prefix.
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  full.resize(n);
  if (full.starts_with(L"\\\\.\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

namespace {
FileTime to_file_time(FILETIME time) {
  // 100-nanosecond intervals since 1601-01-01.
  uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // The tick count of the Unix epoch on that scale.
  constexpr uint64_t kUnixEpoch = 116444736000000000ULL;
  int64_t since = static_cast<int64_t>(ticks) - static_cast<int64_t>(kUnixEpoch);
  int64_t seconds = since / 10000000;
  int64_t rest = since % 10000000;
  // Division truncates towards zero, so a time before the epoch is moved to floor form. since =
  // -5000000 gives seconds 0 and rest -5000000, which becomes -1 s plus 500000000 ns.
  if (rest < 0) {
    rest += 10000000;
    --seconds;
  }
  return FileTime{seconds, static_cast<uint32_t>(rest * 100)};
}
}  // namespace

// Permissions are made up rather than read: 0666, or 0444 when read-only, plus 0111 for a
// directory, so a read-only directory gives 0555.
FileStatus handle_status(HANDLE handle, std::string_view operation, std::string_view path) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) throw_os_error(operation, path, GetLastError());
  FileStatus status;
  const bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status.type = directory ? FileType::kDirectory : FileType::kRegular;
  // A reparse point is a symlink only with IO_REPARSE_TAG_SYMLINK. Any other tag, or a failed
  // query, gives kOther.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
        tag.ReparseTag == IO_REPARSE_TAG_SYMLINK) {
      status.type = FileType::kSymlink;
    } else {
      status.type = FileType::kOther;  // junctions, mount points and the like
    }
  }
  status.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  const bool read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  status.permissions = read_only ? 0444 : 0666;
  if (directory) status.permissions |= 0111;
  status.owner_executable = false;
  status.modified = to_file_time(info.ftLastWriteTime);
  // changed is filled from the creation time.
  status.changed = to_file_time(info.ftCreationTime);
  // The volume serial number and file index together identify the file, as device and inode do.
  status.device = info.dwVolumeSerialNumber;
  status.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return status;
}

}  // namespace platform
