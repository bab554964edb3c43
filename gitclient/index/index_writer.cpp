/*
 * Encodes an Index in the index file format and writes it to disk. serialize_index emits the
 * header, each entry in the given order and the trailing SHA-1. write_index puts those bytes into
 * a newly created "index.lock" and renames it over "index", and IndexLock deletes the lock if a
 * step before the rename throws. sort_index_entries gives the order that serialize_index expects,
 * and set_file_data refreshes an entry's times and size from a file's status.
 */
#include <algorithm>
#include <string>

#include "gitclient/error.h"
#include "gitclient/index/index.h"
#include "platform/file_system.h"
#include "platform/os_error.h"
#include "platform/sha1.h"

namespace gitclient {
namespace {

void put_u32(std::string& out, uint32_t value) {
  char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                   static_cast<char>(value >> 8), static_cast<char>(value)};
  out.append(bytes, 4);
}

void put_u16(std::string& out, uint16_t value) {
  char bytes[2] = {static_cast<char>(value >> 8), static_cast<char>(value)};
  out.append(bytes, 2);
}

// Git's variable-length offset encoding, most significant group first.
void put_offset_varint(std::string& out, uint64_t value) {
  char buffer[16];
  size_t at = sizeof buffer - 1;
  buffer[at] = static_cast<char>(value & 0x7F);
  while (value >>= 7) {
    --value;
    buffer[--at] = static_cast<char>(0x80 | (value & 0x7F));
  }
  out.append(buffer + at, sizeof buffer - at);
}

bool needs_extended_flags(const IndexEntry& entry) {
  return entry.skip_worktree || entry.intent_to_add;
}

// Removes the index.lock it created unless the rename has taken it away.
class IndexLock {
 public:
  explicit IndexLock(std::string path) : path_(std::move(path)) {}
  // Exceptions are swallowed, because a throw from a destructor during unwinding would end the
  // program.
  ~IndexLock() {
    if (!committed_) {
      try {
        platform::remove_path(path_);
      } catch (const std::exception&) {
        // The lock stays behind; the next write reports it.
      }
    }
  }
  IndexLock(const IndexLock&) = delete;
  IndexLock& operator=(const IndexLock&) = delete;
  void commit() { committed_ = true; }

 private:
  std::string path_;
  bool committed_ = false;
};

}  // namespace

void sort_index_entries(std::vector<IndexEntry>& entries) {
  // std::string::compare orders chars as unsigned bytes, so paths sort as raw bytes. Equal paths
  // fall back to stage order.
  std::sort(entries.begin(), entries.end(), [](const IndexEntry& a, const IndexEntry& b) {
    int order = a.path.compare(b.path);
    if (order != 0) return order < 0;
    return a.stage < b.stage;
  });
}

std::string serialize_index(const Index& index) {
  uint32_t version = index.version;
  // Version 2 has no room for extended flags; Git itself writes version 3 then.
  if (version == 2 &&
      std::any_of(index.entries.begin(), index.entries.end(), needs_extended_flags)) {
    version = 3;
  }
  std::string out;
  // This is a guess of 96 bytes per entry between the 12-byte header and the 20-byte checksum; it
  // only sizes the first allocation.
  out.reserve(12 + index.entries.size() * 96 + 20);
  out.append("DIRC");
  put_u32(out, version);
  put_u32(out, static_cast<uint32_t>(index.entries.size()));
  const std::string* previous = nullptr;
  for (const IndexEntry& entry : index.entries) {
    size_t start = out.size();
    put_u32(out, entry.ctime_seconds);
    put_u32(out, entry.ctime_nanoseconds);
    put_u32(out, entry.mtime_seconds);
    put_u32(out, entry.mtime_nanoseconds);
    put_u32(out, entry.device);
    put_u32(out, entry.inode);
    put_u32(out, entry.mode);
    put_u32(out, entry.user);
    put_u32(out, entry.group);
    put_u32(out, entry.size);
    out.append(entry.id.raw());
    bool extended = version >= 3 && needs_extended_flags(entry);
    // Paths of 0xFFF bytes or more store 0xFFF, and the reader then finds their end by the
    // terminating NUL.
    uint16_t flags = static_cast<uint16_t>(std::min<size_t>(entry.path.size(), 0x0FFF));
    // Only the two low bits of stage fit, in bits 12 and 13.
    flags |= static_cast<uint16_t>((entry.stage & 3) << 12);
    if (entry.assume_valid) flags |= 0x8000;
    if (extended) flags |= 0x4000;
    put_u16(out, flags);
    if (extended) {
      put_u16(out, static_cast<uint16_t>((entry.skip_worktree ? 0x4000 : 0) |
                                         (entry.intent_to_add ? 0x2000 : 0)));
    }
    if (version == 4) {
      // For example, after "src/a.c" the entry "src/b.h" shares 4 bytes, so it is written as strip
      // 3 and suffix "b.h". The first entry gets strip 0 and its whole path.
      size_t common = 0;
      if (previous != nullptr) {
        size_t limit = std::min(previous->size(), entry.path.size());
        while (common < limit && (*previous)[common] == entry.path[common]) ++common;
        put_offset_varint(out, previous->size() - common);
      } else {
        put_offset_varint(out, 0);
      }
      out.append(entry.path, common);
      out.push_back('\0');
    } else {
      out.append(entry.path);
      size_t length = out.size() - start;
      // This adds 1 to 8 NULs: a 67-byte entry gets 5 and a 72-byte one gets 8, so a path is
      // always followed by at least one NUL.
      size_t padded = (length + 8) & ~size_t{7};
      out.append(padded - length, '\0');
    }
    // This points into index.entries, which the loop never changes, so it stays valid for the next
    // entry.
    previous = &entry.path;
  }
  platform::Sha1Digest digest = platform::Sha1::of(out);
  out.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  return out;
}

void write_index(const std::string& git_dir, const Index& index) {
  std::string data = serialize_index(index);
  std::string final_path = platform::join_path(git_dir, "index");
  std::string lock_path = final_path + ".lock";
  // The open comes before the IndexLock exists, so a failed open, such as one that finds an
  // existing lock, never deletes a lock file this call did not create.
  platform::File file = platform::File::open(lock_path, platform::File::Mode::kCreateNew, 0666);
  IndexLock lock(lock_path);
  file.write_all(data);
  file.close();
  platform::rename_path(lock_path, final_path);
  // The lock is marked only after the rename, so a throw from writing, closing or renaming leaves
  // the destructor to remove the partly written lock.
  lock.commit();
}

void set_file_data(IndexEntry& entry, const platform::FileStatus& status) {
  if (status.modified.seconds < 0 || status.changed.seconds < 0) {
    throw Error("negative timestamps are not allowed");
  }
  entry.mtime_seconds = static_cast<uint32_t>(status.modified.seconds);
  entry.mtime_nanoseconds = status.modified.nanoseconds;
  entry.ctime_seconds = static_cast<uint32_t>(status.changed.seconds);
  entry.ctime_nanoseconds = status.changed.nanoseconds;
  // The cast keeps only the low 32 bits of sizes of 4 GiB and more.
  entry.size = static_cast<uint32_t>(status.size);
  // Device, inode, user and group are cleared rather than taken from the status.
  entry.device = 0;
  entry.inode = 0;
  entry.user = 0;
  entry.group = 0;
}

}  // namespace gitclient
