// A whole file mapped read-only into memory.
//
// Pack and index files are read through this: random access without copies,
// and pages shared with the operating system's file cache. The mapping stays
// valid while the object lives; an empty file maps to an empty view. The
// Windows counterpart maps the file with CreateFileMapping/MapViewOfFile.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // Maps the whole file; throws OsError ("open <path>: ...", "mmap <path>: ...").
  static MappedFile open(const std::string& path);

  std::string_view data() const { return {static_cast<const char*>(address_), size_}; }
  size_t size() const { return size_; }

 private:
  MappedFile(void* address, size_t size) : address_(address), size_(size) {}
  void* address_ = nullptr;
  size_t size_ = 0;
};

}  // namespace platform
