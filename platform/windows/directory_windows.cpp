/*
 * Implements Directory on Windows by opening each entry relative to the directory handle through
 * NtCreateFile, so a reparse point named in the call is opened itself and never followed, and a
 * name can never contain a separator. Each method opens the entry with just the access it needs
 * and checks the entry's type or reparse attribute on that handle. It then acts on the handle: it
 * writes or reads, renames through NtSetInformationFile, or deletes by setting the delete
 * disposition. Failures become OsError carrying the child's path.
 */
#include <windows.h>
// windows.h first
#include <winioctl.h>
#include <winternl.h>

#include <cstring>
#include <vector>

#include "platform/directory.h"
#include "platform/os_error.h"
#include "platform/windows/reparse_data.h"
#include "platform/windows/windows_text.h"

namespace platform {
namespace {

// FILE_RENAME_INFORMATION of the native API, which winternl.h leaves out.
struct RenameInformation {
  BOOLEAN replace_if_exists;
  HANDLE root_directory;
  ULONG file_name_length;
  // file_name runs past its one declared element into the buffer that rename_child sizes for the
  // whole name.
  WCHAR file_name[1];
};
constexpr auto kFileRenameInformation = static_cast<FILE_INFORMATION_CLASS>(10);

// Full sharing means that other openers, including ones that delete or rename, are not refused
// while a handle is held.
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens `name` relative to the directory handle `parent`, never following a
// reparse point in it. Returns the system error code (0 on success).
int open_relative(HANDLE parent, std::string_view name, ACCESS_MASK access, ULONG disposition,
                  ULONG options, ULONG attributes, NativeHandle& result) {
  std::wstring wide = to_wide(name);
  // Only a single component is accepted: an empty name or a name containing either slash is
  // refused before the system sees it.
  if (wide.empty() || wide.find_first_of(L"\\/") != std::wstring::npos) return ERROR_INVALID_NAME;
  UNICODE_STRING object_name;
  object_name.Buffer = wide.data();
  // UNICODE_STRING lengths are counted in bytes, not in characters.
  object_name.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  OBJECT_ATTRIBUTES object;
  // Passing parent as the root directory makes the name relative to it. OBJ_CASE_INSENSITIVE
  // matches the way Windows compares names.
  InitializeObjectAttributes(&object, &object_name, OBJ_CASE_INSENSITIVE, parent, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  // FILE_OPEN_REPARSE_POINT opens a link or junction itself rather than its target. SYNCHRONIZE
  // together with FILE_SYNCHRONOUS_IO_NONALERT gives ordinary blocking I/O on the handle.
  NTSTATUS status = NtCreateFile(
      &handle, access | SYNCHRONIZE, &object, &io, nullptr, attributes, kShareAll, disposition,
      options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  // A negative NTSTATUS is an error. It is mapped to a Win32 code so that callers can compare it
  // with ERROR_ constants.
  if (status < 0) return static_cast<int>(RtlNtStatusToDosError(status));
  result = own_handle(handle);
  return 0;
}

bool is_reparse_point(HANDLE handle) {
  FILE_BASIC_INFO info;
  // If the query fails, the entry is treated as not being a reparse point.
  return GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info) &&
         (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Marks an open entry for deletion; a read-only one loses that attribute first.
int delete_open_entry(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition))
    return 0;
  int error = static_cast<int>(GetLastError());
  FILE_BASIC_INFO basic;
  // Only access denied on a read-only entry is retried; any other error is returned as it is.
  if (error == ERROR_ACCESS_DENIED &&
      GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
    basic.FileAttributes &= ~FILE_ATTRIBUTE_READONLY;
    // An attribute value of 0 means "leave unchanged", so FILE_ATTRIBUTE_NORMAL stands for an
    // empty set.
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) &&
        SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) {
      return 0;
    }
    error = static_cast<int>(GetLastError());
  }
  return error;
}

}  // namespace

Directory Directory::open(const std::string& path) {
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a directory. Unlike the relative opens, this open
  // follows reparse points in path.
  HANDLE handle = CreateFileW(long_path(path).c_str(),
                              FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, kShareAll,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    throw_os_error("open", path, static_cast<int>(GetLastError()));
  NativeHandle owner = own_handle(handle);
  // The owner takes the handle first, so the handle still closes if the status check throws.
  if (handle_status(handle, "open", path).type != FileType::kDirectory) {
    throw_os_error("open", path, ERROR_DIRECTORY);
  }
  return Directory(std::move(owner), path);
}

std::optional<Directory> Directory::open_child_if_exists(std::string_view name) const {
  NativeHandle child;
  int error = open_relative(as_handle(handle_), name,
                            FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, FILE_OPEN,
                            FILE_DIRECTORY_FILE, 0, child);
  // Only a missing entry yields nullopt; every other error throws.
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
  if (error != 0) throw_os_error("open", child_path(name), error);
  // A junction or a directory link is refused rather than entered.
  if (is_reparse_point(as_handle(child))) throw_os_error("open", child_path(name), ERROR_DIRECTORY);
  return Directory(std::move(child), child_path(name));
}

Directory Directory::open_child(std::string_view name) const {
  std::optional<Directory> child = open_child_if_exists(name);
  if (!child) throw_os_error("open", child_path(name), ERROR_FILE_NOT_FOUND);
  return std::move(*child);
}

std::optional<FileStatus> Directory::status_if_exists(std::string_view name) const {
  NativeHandle entry;
  // This is the status of the entry itself, a link included, as lstat would give it.
  int error = open_relative(as_handle(handle_), name, FILE_READ_ATTRIBUTES, FILE_OPEN, 0, 0, entry);
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
  if (error != 0) throw_os_error("lstat", child_path(name), error);
  return handle_status(as_handle(entry), "lstat", child_path(name));
}

FileStatus Directory::write_file(std::string_view name, std::string_view data,
                                 uint32_t permissions) const {
  // An existing entry that is not a regular file is refused.
  std::optional<FileStatus> existing = status_if_exists(name);
  if (existing && existing->type != FileType::kRegular) {
    throw_os_error("open", child_path(name), ERROR_CANT_ACCESS_FILE);
  }
  // Only the owner write bit 0200 is looked at; without it the file is created read-only.
  ULONG attributes = (permissions & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  NativeHandle file;
  // FILE_OVERWRITE_IF creates the file or truncates an existing one.
  int error = open_relative(as_handle(handle_), name, GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                            FILE_OVERWRITE_IF, FILE_NON_DIRECTORY_FILE, attributes, file);
  if (error != 0) throw_os_error("open", child_path(name), error);
  // The entry may change between the status check and the open, so the opened handle is checked
  // again.
  if (is_reparse_point(as_handle(file)))
    throw_os_error("open", child_path(name), ERROR_CANT_ACCESS_FILE);
  while (!data.empty()) {
    DWORD written = 0;
    DWORD n = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
    if (!WriteFile(as_handle(file), data.data(), n, &written, nullptr)) {
      throw_os_error("write", child_path(name), static_cast<int>(GetLastError()));
    }
    data.remove_prefix(written);
  }
  // The returned status is read from the same handle after all the data has been written.
  return handle_status(as_handle(file), "lstat", child_path(name));
}

File Directory::create_file(std::string_view name, uint32_t permissions) const {
  ULONG attributes = (permissions & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  NativeHandle file;
  // FILE_CREATE fails if the name already exists.
  int error = open_relative(as_handle(handle_), name, GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                            FILE_CREATE, FILE_NON_DIRECTORY_FILE, attributes, file);
  if (error != 0) throw_os_error("open", child_path(name), error);
  return File(std::move(file), child_path(name));
}

void Directory::rename_child(std::string_view name, const Directory& to,
                             std::string_view to_name) const {
  auto fail = [&](int error) {
    throw_os_error("rename", child_path(name) + " " + to.child_path(to_name), error);
  };
  NativeHandle entry;
  int error = open_relative(as_handle(handle_), name, DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN, 0,
                            0, entry);
  if (error != 0) fail(error);
  // A rename relative to the target's directory handle, as NtSetInformationFile
  // takes it (SetFileInformationByHandle refuses a root directory under wine).
  std::wstring target = to_wide(to_name);
  if (target.empty() || target.find_first_of(L"\\/") != std::wstring::npos)
    fail(ERROR_INVALID_NAME);
  // sizeof(RenameInformation) already counts one WCHAR, so the buffer has a spare character;
  // file_name_length gives the real byte count.
  std::vector<char> buffer(sizeof(RenameInformation) + target.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<RenameInformation*>(buffer.data());
  info->replace_if_exists = TRUE;
  // The new name is relative to to's handle, so the entry can move into another directory, and an
  // existing target is replaced.
  info->root_directory = as_handle(to.handle_);
  info->file_name_length = static_cast<ULONG>(target.size() * sizeof(wchar_t));
  std::memcpy(info->file_name, target.data(), info->file_name_length);
  IO_STATUS_BLOCK io{};
  NTSTATUS status = NtSetInformationFile(as_handle(entry), &io, info,
                                         static_cast<ULONG>(buffer.size()), kFileRenameInformation);
  if (status < 0) fail(static_cast<int>(RtlNtStatusToDosError(status)));
}

void Directory::read_file(std::string_view name,
                          const std::function<void(std::string_view)>& consume) const {
  NativeHandle file;
  int error = open_relative(as_handle(handle_), name, GENERIC_READ, FILE_OPEN,
                            FILE_NON_DIRECTORY_FILE, 0, file);
  if (error != 0) throw_os_error("open", child_path(name), error);
  if (is_reparse_point(as_handle(file)))
    throw_os_error("open", child_path(name), ERROR_CANT_ACCESS_FILE);
  // The file is read in 64 KiB chunks and each chunk is handed to consume; a view is valid only
  // during its call.
  std::vector<char> buffer(65536);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(as_handle(file), buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                  nullptr)) {
      int read_error = static_cast<int>(GetLastError());
      if (read_error == ERROR_HANDLE_EOF) return;
      throw_os_error("read", child_path(name), read_error);
    }
    // A synchronous read that returns 0 bytes means end of file.
    if (got == 0) return;
    consume(std::string_view(buffer.data(), got));
  }
}

std::string Directory::read_link(std::string_view name) const {
  NativeHandle link;
  int error = open_relative(as_handle(handle_), name, FILE_READ_ATTRIBUTES, FILE_OPEN, 0, 0, link);
  if (error != 0) throw_os_error("readlink", child_path(name), error);
  std::vector<char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  if (!DeviceIoControl(as_handle(link), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                       static_cast<DWORD>(buffer.size()), &got, nullptr)) {
    throw_os_error("readlink", child_path(name), static_cast<int>(GetLastError()));
  }
  const auto* data = reinterpret_cast<const SymlinkReparseData*>(buffer.data());
  // Only symbolic links are read; a junction or any other tag reports ERROR_NOT_A_REPARSE_POINT.
  if (data->tag != IO_REPARSE_TAG_SYMLINK)
    throw_os_error("readlink", child_path(name), ERROR_NOT_A_REPARSE_POINT);
  // The print name is used. Its offset and length are in bytes, hence the division by the size of
  // wchar_t.
  std::wstring_view target(data->path + data->print_offset / sizeof(wchar_t),
                           data->print_length / sizeof(wchar_t));
  std::string result = to_utf8(target);
  // Backslashes become '/', so callers see paths separated by forward slashes.
  for (char& c : result) {
    if (c == '\\') c = '/';
  }
  return result;
}

bool Directory::create_symlink(std::string_view target, std::string_view name) const {
  std::wstring wide_target = to_wide(target);
  // Windows link targets need backslashes.
  for (wchar_t& c : wide_target) {
    if (c == L'/') c = L'\\';
  }
  const std::wstring link = long_path(child_path(name));
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  // Unlike the other methods, this one works by full path through long_path rather than relative
  // to the handle.
  if (CreateSymbolicLinkW(link.c_str(), wide_target.c_str(), kUnprivileged)) return true;
  int error = static_cast<int>(GetLastError());
  // A missing privilege returns false; every other error throws.
  if (error == ERROR_PRIVILEGE_NOT_HELD) return false;
  throw_os_error("symlink", std::string(target) + " " + child_path(name), error);
}

// The permission bits are not used.
void Directory::make_directory(std::string_view name, uint32_t) const {
  NativeHandle created;
  int error = open_relative(as_handle(handle_), name, FILE_LIST_DIRECTORY, FILE_CREATE,
                            FILE_DIRECTORY_FILE, FILE_ATTRIBUTE_NORMAL, created);
  if (error != 0) throw_os_error("mkdir", child_path(name), error);
}

void Directory::remove_file(std::string_view name) const {
  NativeHandle entry;
  // FILE_WRITE_ATTRIBUTES is requested so that delete_open_entry can clear a read-only attribute.
  int error =
      open_relative(as_handle(handle_), name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                    FILE_OPEN, 0, 0, entry);
  if (error == 0) {
    FileStatus status = handle_status(as_handle(entry), "remove", child_path(name));
    // Directories are refused here; they go through remove_directory instead.
    if (status.type == FileType::kDirectory) error = ERROR_ACCESS_DENIED;
  }
  if (error == 0) error = delete_open_entry(as_handle(entry));
  if (error != 0) throw_os_error("remove", child_path(name), error);
}

void Directory::remove_directory(std::string_view name) const {
  if (!remove_directory_if_empty(name))
    throw_os_error("remove", child_path(name), ERROR_DIR_NOT_EMPTY);
}

bool Directory::remove_directory_if_empty(std::string_view name) const {
  NativeHandle entry;
  int error =
      open_relative(as_handle(handle_), name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                    FILE_OPEN, FILE_DIRECTORY_FILE, 0, entry);
  // The delete disposition takes effect when the last handle closes, and entry closes on return.
  if (error == 0) error = delete_open_entry(as_handle(entry));
  // A directory that is not empty is the one failure reported as false.
  if (error == ERROR_DIR_NOT_EMPTY) return false;
  if (error != 0) throw_os_error("remove", child_path(name), error);
  return true;
}

void Directory::remove_tree(std::string_view name) const {
  // A missing name returns without an error.
  std::optional<FileStatus> status = status_if_exists(name);
  if (!status) return;
  // The method recurses only into entries that status reports as directories. open_child refuses
  // reparse points, so a link is never descended into.
  if (status->type == FileType::kDirectory) {
    {
      // Closed before the directory goes: an open handle would keep it.
      Directory child = open_child(name);
      // Entries are removed depth-first, before their parent.
      for (const std::string& entry : child.list()) child.remove_tree(entry);
    }
    remove_directory(name);
    return;
  }
  remove_file(name);
}

// The listing goes by path, not through the handle.
std::vector<std::string> Directory::list() const { return list_directory(path_); }

}  // namespace platform
