/*
 * Maps a whole file read-only into memory and owns the view, unmapping it on destruction or when
 * move assignment replaces it. open closes the file and mapping handles as it returns; the view
 * stays usable without them.
 */
#include <windows.h>

#include <utility>

#include "platform/mapped_file.h"
#include "platform/os_error.h"
#include "platform/windows/windows_text.h"

namespace platform {

MappedFile::MappedFile(MappedFile&& other) noexcept
    : address_(std::exchange(other.address_, nullptr)), size_(std::exchange(other.size_, 0)) {}

// Unmaps the view this object holds before taking over other's, and leaves other empty so that its
// destructor does nothing.
MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (address_ != nullptr) UnmapViewOfFile(address_);
    address_ = std::exchange(other.address_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (address_ != nullptr) UnmapViewOfFile(address_);
}

MappedFile MappedFile::open(const std::string& path) {
  HANDLE file = CreateFileW(long_path(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw_os_error("open", path, static_cast<int>(GetLastError()));
  NativeHandle file_owner = own_handle(file);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) throw_os_error("stat", path, static_cast<int>(GetLastError()));
  // An empty file cannot be mapped: it maps to nothing.
  if (size.QuadPart == 0) return MappedFile();
  // Size 0, 0 maps the file at its current length.
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) throw_os_error("mmap", path, static_cast<int>(GetLastError()));
  NativeHandle mapping_owner = own_handle(mapping);
  // Offset 0 and length 0 map the whole mapping.
  void* address = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (address == nullptr) throw_os_error("mmap", path, static_cast<int>(GetLastError()));
  return MappedFile(address, static_cast<size_t>(size.QuadPart));
}

}  // namespace platform
