#include "gitclient/pack/pack_index.h"

#include <cstring>

#include "gitclient/error.h"
#include "platform/sha1.h"

namespace gitclient {
namespace {

constexpr uint8_t kV2Magic[4] = {0xff, 't', 'O', 'c'};
constexpr size_t kFanoutSize = 256 * 4;
constexpr size_t kTrailerSize = 2 * ObjectId::kSize;

uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

[[noreturn]] void malformed(const std::string& detail) {
  throw Error("malformed IDX file: " + detail);
}

}  // namespace

PackIndex PackIndex::open(const std::string& path) {
  PackIndex index;
  index.map_ = platform::MappedFile::open(path);
  index.data_ = index.map_.data();
  index.check_layout();
  return index;
}

PackIndex PackIndex::parse(std::string_view data) {
  PackIndex index;
  index.data_ = data;
  index.check_layout();
  return index;
}

void PackIndex::check_layout() {
  const auto* base = reinterpret_cast<const uint8_t*>(data_.data());
  const size_t size = data_.size();
  size_t header = 0;
  if (size >= 8 && std::memcmp(base, kV2Magic, 4) == 0) {
    uint32_t version = be32(base + 4);
    if (version != 2) malformed("unsupported version " + std::to_string(version));
    version_ = 2;
    header = 8;
  } else {
    version_ = 1;
  }
  if (size < header + kFanoutSize + kTrailerSize) malformed("file too short");
  fanout_ = base + header;
  uint32_t previous = 0;
  for (int i = 0; i < 256; ++i) {
    uint32_t value = be32(fanout_ + 4 * i);
    if (value < previous) malformed("fanout table not ascending");
    previous = value;
  }
  count_ = previous;
  const uint64_t n = count_;
  const uint64_t body = size - header - kFanoutSize - kTrailerSize;
  if (version_ == 1) {
    if (body != n * 24) malformed("size does not match the object count");
    names_ = fanout_ + kFanoutSize;
  } else {
    if (body < n * 28 || (body - n * 28) % 8 != 0)
      malformed("size does not match the object count");
    names_ = fanout_ + kFanoutSize;
    offsets_ = names_ + n * 24;  // after the ids and the CRC-32 values
    large_offsets_ = offsets_ + n * 4;
    large_count_ = (body - n * 28) / 8;
  }
}

void PackIndex::verify(uint64_t pack_size) const {
  const auto* base = reinterpret_cast<const uint8_t*>(data_.data());
  const size_t size = data_.size();
  platform::Sha1Digest digest = platform::Sha1::of(data_.substr(0, size - ObjectId::kSize));
  if (std::memcmp(digest.data(), base + size - ObjectId::kSize, ObjectId::kSize) != 0) {
    malformed("checksum mismatch");
  }
  for (uint32_t i = 1; i < count_; ++i) {
    if (id_at(i) < id_at(i - 1)) malformed("object names not sorted");
  }
  for (uint32_t i = 0; i < count_; ++i) {
    if (offset_at(i) >= pack_size) malformed("offset out of range");
  }
}

ObjectId PackIndex::id_at(uint32_t index) const {
  const uint8_t* p =
      version_ == 1 ? names_ + 24 * uint64_t{index} + 4 : names_ + 20 * uint64_t{index};
  return ObjectId::from_raw(std::string_view(reinterpret_cast<const char*>(p), ObjectId::kSize));
}

uint64_t PackIndex::offset_at(uint32_t index) const {
  if (version_ == 1) return be32(names_ + 24 * uint64_t{index});
  uint32_t value = be32(offsets_ + 4 * uint64_t{index});
  if ((value & 0x80000000u) == 0) return value;
  if ((value & 0x7fffffffu) >= large_count_) malformed("large offset out of range");
  const uint8_t* p = large_offsets_ + 8 * uint64_t{value & 0x7fffffffu};
  return uint64_t{be32(p)} << 32 | be32(p + 4);
}

std::optional<uint64_t> PackIndex::find(const ObjectId& id) const {
  const uint8_t first = id.bytes()[0];
  uint32_t low = first == 0 ? 0 : be32(fanout_ + 4 * (first - 1));
  uint32_t high = be32(fanout_ + 4 * first);
  const size_t stride = version_ == 1 ? 24 : 20;
  const uint8_t* names = version_ == 1 ? names_ + 4 : names_;
  while (low < high) {
    uint32_t middle = low + (high - low) / 2;
    int order = std::memcmp(names + stride * middle, id.bytes().data(), ObjectId::kSize);
    if (order == 0) return offset_at(middle);
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return std::nullopt;
}

std::string_view PackIndex::pack_checksum() const {
  return data_.substr(data_.size() - kTrailerSize, ObjectId::kSize);
}

}  // namespace gitclient
