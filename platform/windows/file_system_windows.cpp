/*
 * Implements the portable file-system calls on Win32. Before each call, long_path turns the path
 * into a prefixed wide string, failures become OsError through throw_os_error, and is_not_found
 * lets the *_if_exists forms return nothing. File wraps an owned handle opened with full sharing
 * and reads and writes at most 1 GiB per call; its positional forms put the file pointer back
 * afterwards. The read-only attribute is cleared on demand so that rename and remove work as they
 * do on POSIX. Status comes from handle_status on a handle opened only to read attributes.
 */
#include <windows.h>

#include <vector>

#include "platform/file_system.h"
#include "platform/os_error.h"
#include "platform/windows/windows_text.h"

namespace platform {

char path_separator() { return '\\'; }

std::string join_path(std::string_view base, std::string_view name) {
  std::string result(base);
  // A separator is added only when base is non-empty and lacks one: ("C:\a", "b") gives "C:\a\b",
  // ("C:\", "b") gives "C:\b" and ("", "b") gives "b".
  if (!result.empty() && result.back() != '\\' && result.back() != '/') result.push_back('\\');
  result.append(name);
  return result;
}

bool is_absolute_path(std::string_view path) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 2 && separator(path[0]) && separator(path[1]))
    return true;  // share or \\?\ form
  // Otherwise only a colon in second place followed by a separator counts, so "C:\x" is absolute
  // while "C:x" and "\x" are not.
  return path.size() >= 3 && path[1] == ':' && separator(path[2]);
}

std::string absolute_path(std::string_view path) {
  if (is_absolute_path(path)) return std::string(path);
  // Called with no buffer, it returns the length needed, terminator included. The second call
  // returns the length without the terminator, and the resize keeps that length.
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring cwd(n, L'\0');
  n = GetCurrentDirectoryW(n, cwd.data());
  if (n == 0) throw_os_error("getwd", "", static_cast<int>(GetLastError()));
  cwd.resize(n);
  std::string current = to_utf8(cwd);
  // An empty path or "." yields the current directory itself, with no separator appended.
  if (path.empty() || path == ".") return current;
  return join_path(current, path);
}

namespace {

// FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open directories too, and flags may add
// FILE_FLAG_OPEN_REPARSE_POINT. A missing entry gives nullopt; any other failure throws under the
// name in operation.
std::optional<FileStatus> status_of(const std::string& path, DWORD flags, const char* operation) {
  HANDLE handle = CreateFileW(long_path(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    int error = static_cast<int>(GetLastError());
    if (is_not_found(error)) return std::nullopt;
    throw_os_error(operation, path, error);
  }
  // owner closes the handle when the function returns, after handle_status has used it.
  NativeHandle owner = own_handle(handle);
  return handle_status(handle, operation, path);
}

DWORD attributes_of(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

// Clears the read-only attribute so that the entry can be replaced or removed,
// as on POSIX where only the directory's permissions matter.
bool clear_read_only(const std::wstring& path) {
  // Returns false when the attributes can't be read or the flag is already clear, so callers retry
  // only after something has changed.
  DWORD attributes = attributes_of(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY))
    return false;
  return SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace

std::optional<FileStatus> lstat_if_exists(const std::string& path) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link or junction itself, so the status is the
  // link's own and not its target's.
  return status_of(path, FILE_FLAG_OPEN_REPARSE_POINT, "lstat");
}

std::optional<FileStatus> stat_if_exists(const std::string& path) {
  // Without the flag the open follows links and reports the target.
  return status_of(path, 0, "stat");
}

std::string read_file(const std::string& path) {
  File file = File::open(path, File::Mode::kRead);
  return file.read_all();
}

std::optional<std::string> read_file_if_exists(const std::string& path) {
  std::optional<File> file = File::open_if_exists(path, File::Mode::kRead);
  if (!file) return std::nullopt;
  return file->read_all();
}

// Recurses on the parent only when the first attempt fails with ERROR_PATH_NOT_FOUND, then creates
// path again.
void create_directories(const std::string& path, uint32_t permissions) {
  if (path.empty()) return;
  const std::wstring wide = long_path(path);
  if (CreateDirectoryW(wide.c_str(), nullptr)) return;
  int error = static_cast<int>(GetLastError());
  // An existing directory counts as success. An existing non-directory of that name fails with
  // ERROR_DIRECTORY.
  if (error == ERROR_ALREADY_EXISTS) {
    DWORD attributes = attributes_of(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    throw_os_error("mkdir", path, ERROR_DIRECTORY);
  }
  if (error != ERROR_PATH_NOT_FOUND) throw_os_error("mkdir", path, error);
  size_t slash = path.find_last_of("\\/");
  // The recursion stops at a root and throws the original error in these cases: no separator, a
  // separator only at the start, or a parent such as "C:" of two characters or fewer.
  if (slash == std::string::npos || slash == 0) throw_os_error("mkdir", path, error);
  std::string parent = path.substr(0, slash);
  if (parent.size() <= 2 || parent.ends_with(":")) throw_os_error("mkdir", path, error);
  create_directories(parent, permissions);
  // ERROR_ALREADY_EXISTS at this point means another creator made the directory first, which still
  // leaves it in place.
  if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    throw_os_error("mkdir", path, static_cast<int>(GetLastError()));
  }
}

void rename_path(const std::string& from, const std::string& to) {
  const std::wstring source = long_path(from), target = long_path(to);
  // MOVEFILE_REPLACE_EXISTING replaces an existing target. If a read-only target makes the move
  // fail with ERROR_ACCESS_DENIED, the flag is cleared and the move is tried once more.
  if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return;
  int error = static_cast<int>(GetLastError());
  if (error == ERROR_ACCESS_DENIED && clear_read_only(target) &&
      MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return;
  }
  // The error thrown is the first failure's, even when the retry also failed.
  throw_os_error("rename", from + " " + to, error);
}

bool rename_if_absent(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
  if (MoveFileExW(long_path(from).c_str(), long_path(to).c_str(), 0)) return true;
  int error = static_cast<int>(GetLastError());
  // An existing target is the one expected failure, and it is reported by returning false.
  if (is_already_exists(error)) return false;
  throw_os_error("rename", from + " " + to, error);
}

// NTFS and FAT keep no execute bit; no file reports one.
bool file_system_records_execute_bit() { return false; }

PathLimits PathLimits::of(const std::string&) {
  // Names of up to 255 UTF-16 units (NTFS, exFAT, FAT with long names);
  // paths through the "\\?\" prefix of up to 32767.
  return PathLimits(255, 32767);
}

bool PathLimits::name_fits(std::string_view name) const {
  // Counts UTF-16 units, not bytes: 200 characters that take three bytes each in UTF-8 are 600
  // bytes but 200 units, so the name fits.
  return to_wide(name).size() <= name_max_;
}

bool PathLimits::path_fits(std::string_view full_path) const {
  // Measures the absolute, prefixed form that long_path builds, so a relative path is also charged
  // for the current directory and the prefix.
  return long_path(full_path).size() < path_max_;
}

void remove_path(const std::string& path) {
  const std::wstring wide = long_path(path);
  DWORD attributes = attributes_of(wide);
  // A directory is removed with RemoveDirectoryW, which fails when the directory is not empty.
  // That failure falls through to the final throw with its own error.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (RemoveDirectoryW(wide.c_str())) return;
  } else {
    if (DeleteFileW(wide.c_str())) return;
    int error = static_cast<int>(GetLastError());
    // As in rename_path, a read-only file is made writable and deleted once more. The error thrown
    // is the first one.
    if (error == ERROR_ACCESS_DENIED && clear_read_only(wide) && DeleteFileW(wide.c_str())) return;
    throw_os_error("remove", path, error);
  }
  throw_os_error("remove", path, static_cast<int>(GetLastError()));
}

// Removes path and everything under it, depth first. A path that doesn't exist counts as success.
void remove_tree(const std::string& path) {
  const std::wstring wide = long_path(path);
  DWORD attributes = attributes_of(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    int error = static_cast<int>(GetLastError());
    if (is_not_found(error)) return;
    throw_os_error("lstat", path, error);
  }
  // A link or junction to a directory goes as the link itself.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // Children go before their directory because RemoveDirectoryW needs the directory to be empty.
    for (const std::string& name : list_directory(path)) remove_tree(join_path(path, name));
  }
  remove_path(path);
}

std::vector<std::string> list_directory(const std::string& path) {
  // The "\*" pattern matches every entry of the directory, "." and ".." included; the loop drops
  // those two.
  const std::wstring pattern = long_path(path) + L"\\*";
  WIN32_FIND_DATAW entry;
  HANDLE find =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) throw_os_error("open", path, static_cast<int>(GetLastError()));
  std::vector<std::string> names;
  do {
    std::wstring_view name(entry.cFileName);
    if (name != L"." && name != L"..") names.push_back(to_utf8(name));
  } while (FindNextFileW(find, &entry));
  // The loop ends when FindNextFileW fails. Only ERROR_NO_MORE_FILES means the listing is
  // complete, and the error is read before FindClose runs.
  int error = static_cast<int>(GetLastError());
  FindClose(find);
  if (error != ERROR_NO_MORE_FILES) throw_os_error("readdirent", path, error);
  return names;
}

// Best effort: every failure is ignored, including exceptions thrown by the path conversion.
void make_read_only(const std::string& path) noexcept {
  try {
    const std::wstring wide = long_path(path);
    DWORD attributes = attributes_of(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      SetFileAttributesW(wide.c_str(), attributes | FILE_ATTRIBUTE_READONLY);
    }
  } catch (...) {
  }
}

namespace {

// The CreateFileW access rights and creation disposition for one File::Mode.
struct OpenFlags {
  DWORD access;
  DWORD disposition;
};

OpenFlags open_flags(File::Mode mode) {
  // kCreateReadWrite opens or creates without truncating, kTruncateWrite creates or empties the
  // file, and kCreateNew fails when the file exists.
  switch (mode) {
    case File::Mode::kRead:
      return {GENERIC_READ, OPEN_EXISTING};
    case File::Mode::kReadWrite:
      return {GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING};
    case File::Mode::kCreateReadWrite:
      return {GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS};
    case File::Mode::kTruncateWrite:
      return {GENERIC_WRITE, CREATE_ALWAYS};
    case File::Mode::kCreateNew:
      return {GENERIC_READ | GENERIC_WRITE, CREATE_NEW};
  }
  // Reached only for a Mode value not listed above; it opens the file read-only.
  return {GENERIC_READ, OPEN_EXISTING};
}

HANDLE open_handle(const std::string& path, File::Mode mode, uint32_t permissions) {
  OpenFlags flags = open_flags(mode);
  // Only the owner-write bit 0200 of the POSIX mode is used. 0444 gives FILE_ATTRIBUTE_READONLY
  // and 0644 a normal file; these attributes apply when CreateFileW creates the file.
  DWORD attributes = (permissions & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  // Others may read, write, rename and delete meanwhile, as on POSIX.
  return CreateFileW(long_path(path).c_str(), flags.access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     flags.disposition, attributes, nullptr);
}

HANDLE file_handle(const NativeHandle& handle) { return as_handle(handle); }

}  // namespace

File File::open(const std::string& path, Mode mode, uint32_t permissions) {
  HANDLE handle = open_handle(path, mode, permissions);
  if (handle == INVALID_HANDLE_VALUE)
    throw_os_error("open", path, static_cast<int>(GetLastError()));
  return File(own_handle(handle), path);
}

std::optional<File> File::open_if_exists(const std::string& path, Mode mode) {
  // Passes 0644, so a file this call creates is writable.
  HANDLE handle = open_handle(path, mode, 0644);
  if (handle == INVALID_HANDLE_VALUE) {
    int error = static_cast<int>(GetLastError());
    if (is_not_found(error)) return std::nullopt;
    throw_os_error("open", path, error);
  }
  return File(own_handle(handle), path);
}

size_t File::read(std::span<char> buffer) {
  DWORD got = 0;
  // At most 0x40000000 bytes (1 GiB) per call, so the size fits a DWORD. A larger buffer gets a
  // short read, so callers must loop until read returns 0.
  DWORD want = buffer.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(buffer.size());
  if (!ReadFile(file_handle(handle_), buffer.data(), want, &got, nullptr)) {
    int error = static_cast<int>(GetLastError());
    // ERROR_BROKEN_PIPE is how a pipe reports that its writer has closed. It is treated as end of
    // data, like ERROR_HANDLE_EOF.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    throw_os_error("read", path_, error);
  }
  return got;
}

namespace {
// Reads or writes at an offset, then puts the file position back where it was.
class PositionKeeper {
 public:
  explicit PositionKeeper(HANDLE handle) : handle_(handle) {
    LARGE_INTEGER zero{};
    // Saves the current position by moving zero bytes from FILE_CURRENT.
    SetFilePointerEx(handle_, zero, &position_, FILE_CURRENT);
  }
  // A synchronous ReadFile or WriteFile given an OVERLAPPED offset also moves the file pointer, so
  // the destructor moves it back. Failures are ignored in both places.
  ~PositionKeeper() { SetFilePointerEx(handle_, position_, nullptr, FILE_BEGIN); }
  PositionKeeper(const PositionKeeper&) = delete;
  PositionKeeper& operator=(const PositionKeeper&) = delete;

 private:
  HANDLE handle_;
  LARGE_INTEGER position_{};
};

// Splits the 64-bit offset into low and high DWORD halves: 0x100000002 gives Offset 2 and
// OffsetHigh 1.
OVERLAPPED at_offset(uint64_t offset) {
  OVERLAPPED overlapped{};
  overlapped.Offset = static_cast<DWORD>(offset);
  overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return overlapped;
}
}  // namespace

// Reads at offset without changing the position that read and write_all use. Like read, it returns
// at most 1 GiB per call.
size_t File::read_at(uint64_t offset, std::span<char> buffer) {
  PositionKeeper keeper(file_handle(handle_));
  OVERLAPPED overlapped = at_offset(offset);
  DWORD got = 0;
  DWORD want = buffer.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(buffer.size());
  if (!ReadFile(file_handle(handle_), buffer.data(), want, &got, &overlapped)) {
    int error = static_cast<int>(GetLastError());
    // With an offset, a read starting at or past the end fails with ERROR_HANDLE_EOF, which is
    // reported as 0 bytes.
    if (error == ERROR_HANDLE_EOF) return 0;
    throw_os_error("read", path_, error);
  }
  return got;
}

// Reads from the current position to the end in 64 KiB chunks. The size only reserves space, so a
// file that grows or shrinks meanwhile is still read to its real end.
std::string File::read_all() {
  std::string data;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file_handle(handle_), &size) && size.QuadPart > 0) {
    data.reserve(static_cast<size_t>(size.QuadPart));
  }
  char buffer[65536];
  for (;;) {
    size_t n = read(buffer);
    if (n == 0) return data;
    data.append(buffer, n);
  }
}

void File::write_all(std::string_view data) {
  // Loops because WriteFile may report fewer bytes than asked, and each call is capped at 1 GiB.
  while (!data.empty()) {
    DWORD written = 0;
    DWORD n = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
    if (!WriteFile(file_handle(handle_), data.data(), n, &written, nullptr)) {
      throw_os_error("write", path_, static_cast<int>(GetLastError()));
    }
    data.remove_prefix(written);
  }
}

void File::write_all_at(uint64_t offset, std::string_view data) {
  PositionKeeper keeper(file_handle(handle_));
  // Each pass writes at offset and advances it by what was written. A 3 GiB write goes out as
  // three 1 GiB writes at offset, offset+1 GiB and offset+2 GiB, then the position is restored.
  while (!data.empty()) {
    OVERLAPPED overlapped = at_offset(offset);
    DWORD written = 0;
    DWORD n = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
    if (!WriteFile(file_handle(handle_), data.data(), n, &written, &overlapped)) {
      throw_os_error("write", path_, static_cast<int>(GetLastError()));
    }
    data.remove_prefix(written);
    offset += written;
  }
}

void File::seek(uint64_t offset) {
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(offset);
  // Sets the absolute position that read and write_all continue from.
  if (!SetFilePointerEx(file_handle(handle_), position, nullptr, FILE_BEGIN)) {
    throw_os_error("seek", path_, static_cast<int>(GetLastError()));
  }
}

void File::truncate(uint64_t size) {
  FILE_END_OF_FILE_INFO info;
  info.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  // Moves the end of file to size, cutting or extending the file. The file pointer is not moved.
  if (!SetFileInformationByHandle(file_handle(handle_), FileEndOfFileInfo, &info, sizeof info)) {
    throw_os_error("truncate", path_, static_cast<int>(GetLastError()));
  }
}

// Each call queries the handle afresh through status.
uint64_t File::size() { return status().size; }

FileStatus File::status() { return handle_status(file_handle(handle_), "stat", path_); }

void File::sync() {
  // FlushFileBuffers pushes the file's cached data and metadata to the device.
  if (!FlushFileBuffers(file_handle(handle_)))
    throw_os_error("sync", path_, static_cast<int>(GetLastError()));
}

void File::close() {
  // An invalid handle is skipped, so close on a File that holds no handle does nothing.
  if (!handle_.valid()) return;
  if (!handle_.close()) throw_os_error("close", path_, static_cast<int>(GetLastError()));
}

}  // namespace platform
