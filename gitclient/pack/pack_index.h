// A pack index (".idx"), version 1 or 2: finds the offset of an object in its
// pack.
//
// An index opened from disk stays there: a look-up reads the few blocks of
// the file that its search touches, so that it costs the same whatever the
// size of the index, and the process's memory does not grow with the parts
// of a large index that a run looks at.
//
// Opening checks what a look-up needs to stay inside the file: the header, a
// fan-out table that never descends, and a size that agrees with its count.
// verify() adds the checks that read the whole file (its checksum, the order
// of the names, every offset), for an index just written. Damage that only
// verify() finds can make a look-up miss an object or give a wrong offset,
// never read outside the file; a 64-bit offset is checked when it is used.
// Failures are Error("malformed IDX file: <detail>").
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gitclient/objects/object_id.h"
#include "platform/file_system.h"

namespace gitclient {

class PackIndex {
 public:
  static PackIndex open(const std::string& path);
  // The same checks on bytes already in memory (the view must outlive the index).
  static PackIndex parse(std::string_view data);

  // The checks of the whole file; every offset must lie below `pack_size`.
  void verify(uint64_t pack_size) const;

  uint32_t count() const { return count_; }
  int version() const { return version_; }
  // The offset of an object in the pack; nothing when the pack lacks it.
  std::optional<uint64_t> find(const ObjectId& id) const;
  ObjectId id_at(uint32_t index) const;
  uint64_t offset_at(uint32_t index) const;
  // The pack's trailing checksum as the index records it.
  std::string_view pack_checksum() const {
    return std::string_view(pack_checksum_.data(), pack_checksum_.size());
  }

 private:
  PackIndex() = default;
  void check_layout(std::string_view head);
  // Exactly `out.size()` bytes at `offset`, from the file or the bytes in memory.
  void read(uint64_t offset, std::span<char> out) const;
  uint32_t fanout(int at) const;

  std::unique_ptr<platform::File> file_;  // none for an index parsed from memory
  std::string_view data_;
  uint64_t size_ = 0;
  int version_ = 0;
  uint32_t count_ = 0;
  std::array<uint8_t, 256 * 4> fanout_{};
  uint64_t names_ = 0;    // v1: offset and id records; v2: ids
  uint64_t offsets_ = 0;  // v2
  uint64_t large_offsets_ = 0;
  uint64_t large_count_ = 0;
  std::array<char, ObjectId::kSize> pack_checksum_{};
};

}  // namespace gitclient
