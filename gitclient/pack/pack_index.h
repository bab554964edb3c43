// A pack index (".idx"), version 1 or 2, mapped from disk: finds the offset
// of an object in its pack.
//
// Opening checks what a lookup needs to stay inside the file: the header, a
// fan-out table that never descends, and a size that agrees with its count.
// That reads two pages, however large the index. verify() adds the checks
// that read the whole file (its checksum, the order of the names, every
// offset), for an index just written. Damage that only verify() finds can
// still make a lookup miss an object or give a wrong offset, never read
// outside the file; a 64-bit offset is checked when it is used. Failures are
// Error("malformed IDX file: <detail>").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gitclient/objects/object_id.h"
#include "platform/mapped_file.h"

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
  std::string_view pack_checksum() const;

 private:
  PackIndex() = default;
  void check_layout();

  platform::MappedFile map_;
  std::string_view data_;
  int version_ = 0;
  uint32_t count_ = 0;
  const uint8_t* fanout_ = nullptr;
  const uint8_t* names_ = nullptr;  // v1: offset and id records; v2: ids
  const uint8_t* offsets_ = nullptr;
  const uint8_t* large_offsets_ = nullptr;
  uint64_t large_count_ = 0;
};

}  // namespace gitclient
