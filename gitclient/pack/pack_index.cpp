/*
 * Reads a version 1 or 2 pack index, either through a file handle or from bytes in memory; every
 * access goes through read(), which bounds it by the recorded size. open() and parse() run
 * check_layout() on the header and fan-out table, which fixes the version, the object count and
 * where each table starts. find(), id_at() and offset_at() compute positions from those starts.
 * find() first narrows the range by the fan-out entry of the id's first byte, then binary-searches
 * the names. verify() loads the whole file and runs its extra checks over a copy parsed from
 * memory.
 */
#include "gitclient/pack/pack_index.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gitclient/error.h"
#include "platform/sha1.h"

namespace gitclient {
namespace {

// Version 2 starts with these four bytes and a 4-byte version; anything else is read as version 1,
// which has no header.
constexpr uint8_t kV2Magic[4] = {0xff, 't', 'O', 'c'};
constexpr size_t kHeaderSize = 8;
constexpr size_t kFanoutSize = 256 * 4;
constexpr size_t kTrailerSize = 2 * ObjectId::kSize;
// A search reads one name at a time until its range fits in this many bytes,
// then the whole range at once.
constexpr size_t kBlockBytes = 4096;

// Big-endian, as every number in the index is stored.
uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

[[noreturn]] void malformed(const std::string& detail) {
  throw Error("malformed IDX file: " + detail);
}

}  // namespace

PackIndex PackIndex::open(const std::string& path) {
  PackIndex index;
  index.file_ =
      std::make_unique<platform::File>(platform::File::open(path, platform::File::Mode::kRead));
  index.size_ = index.file_->size();
  std::string head(std::min<uint64_t>(index.size_, kHeaderSize + kFanoutSize), '\0');
  index.read(0, head);
  index.check_layout(head);
  return index;
}

PackIndex PackIndex::parse(std::string_view data) {
  PackIndex index;
  index.data_ = data;
  index.size_ = data.size();
  index.check_layout(data.substr(0, kHeaderSize + kFanoutSize));
  return index;
}

void PackIndex::read(uint64_t offset, std::span<char> out) const {
  // Written so that no sum can overflow: the offset is checked against size_ first, then the
  // length against what remains.
  if (offset > size_ || out.size() > size_ - offset) malformed("file too short");
  if (!file_) {
    std::memcpy(out.data(), data_.data() + offset, out.size());
    return;
  }
  size_t done = 0;
  // read_at may return fewer bytes than asked; a zero return means the file ended before the size
  // taken at opening.
  while (done < out.size()) {
    size_t n = file_->read_at(offset + done, out.subspan(done));
    if (n == 0) malformed("file too short");
    done += n;
  }
}

uint32_t PackIndex::fanout(int at) const { return be32(fanout_.data() + 4 * at); }

void PackIndex::check_layout(std::string_view head) {
  const auto* base = reinterpret_cast<const uint8_t*>(head.data());
  uint64_t header = 0;
  if (head.size() >= kHeaderSize && std::memcmp(base, kV2Magic, 4) == 0) {
    uint32_t version = be32(base + 4);
    if (version != 2) malformed("unsupported version " + std::to_string(version));
    version_ = 2;
    header = kHeaderSize;
  } else {
    version_ = 1;
  }
  // With the header, the fan-out table and both checksums present, the body size computed below
  // cannot wrap.
  if (size_ < header + kFanoutSize + kTrailerSize) malformed("file too short");
  std::memcpy(fanout_.data(), base + header, kFanoutSize);
  uint32_t previous = 0;
  // Entry i counts the ids whose first byte is at most i, so the last entry is the object count.
  for (int i = 0; i < 256; ++i) {
    uint32_t value = fanout(i);
    if (value < previous) malformed("fanout table not ascending");
    previous = value;
  }
  count_ = previous;
  const uint64_t n = count_;
  const uint64_t body = size_ - header - kFanoutSize - kTrailerSize;
  names_ = header + kFanoutSize;
  if (version_ == 1) {
    // Version 1 holds one 24-byte record per object: a 4-byte offset, then the 20-byte id.
    if (body != n * 24) malformed("size does not match the object count");
  } else {
    // Version 2 holds a 20-byte id, a 4-byte CRC and a 4-byte offset per object, then 8 bytes per
    // large offset; e.g. 10 objects and a 304-byte body give 280 bytes plus 3 large offsets.
    if (body < n * 28 || (body - n * 28) % 8 != 0)
      malformed("size does not match the object count");
    offsets_ = names_ + n * 24;  // after the ids and the CRC-32 values
    large_offsets_ = offsets_ + n * 4;
    large_count_ = (body - n * 28) / 8;
  }
  // The pack's checksum is the first of the two trailing ids.
  read(size_ - kTrailerSize, pack_checksum_);
}

void PackIndex::verify(uint64_t pack_size) const {
  std::string bytes(size_, '\0');
  read(0, bytes);
  // Parsing the loaded bytes lets the checks below read memory rather than the file; `whole` views
  // `bytes`, which outlives it.
  const PackIndex whole = parse(bytes);
  const std::string_view summed = std::string_view(bytes).substr(0, size_ - ObjectId::kSize);
  platform::Sha1Digest digest = platform::Sha1::of(summed);
  if (std::memcmp(digest.data(), bytes.data() + summed.size(), ObjectId::kSize) != 0) {
    malformed("checksum mismatch");
  }
  // Equal neighbours pass; only a descending pair fails.
  for (uint32_t i = 1; i < count_; ++i) {
    if (whole.id_at(i) < whole.id_at(i - 1)) malformed("object names not sorted");
  }
  for (uint32_t i = 0; i < count_; ++i) {
    if (whole.offset_at(i) >= pack_size) malformed("offset out of range");
  }
}

ObjectId PackIndex::id_at(uint32_t index) const {
  std::array<char, ObjectId::kSize> raw;
  read(version_ == 1 ? names_ + 24 * uint64_t{index} + 4 : names_ + 20 * uint64_t{index}, raw);
  return ObjectId::from_raw(std::string_view(raw.data(), raw.size()));
}

uint64_t PackIndex::offset_at(uint32_t index) const {
  std::array<char, 8> raw;
  const auto* p = reinterpret_cast<const uint8_t*>(raw.data());
  read(version_ == 1 ? names_ + 24 * uint64_t{index} : offsets_ + 4 * uint64_t{index},
       std::span(raw).first(4));
  uint32_t value = be32(p);
  // In version 2 a set top bit makes the low 31 bits an index into the table of 8-byte offsets,
  // checked against that table's size before reading.
  if (version_ == 1 || (value & 0x80000000u) == 0) return value;
  if ((value & 0x7fffffffu) >= large_count_) malformed("large offset out of range");
  read(large_offsets_ + 8 * uint64_t{value & 0x7fffffffu}, raw);
  return uint64_t{be32(p)} << 32 | be32(p + 4);
}

std::optional<uint64_t> PackIndex::find(const ObjectId& id) const {
  const uint8_t first = id.bytes()[0];
  // Only ids sharing the first byte lie in [fanout(first-1), fanout(first)).
  uint32_t low = first == 0 ? 0 : fanout(first - 1);
  uint32_t high = fanout(first);
  const size_t stride = version_ == 1 ? 24 : 20;
  const size_t skip = version_ == 1 ? 4 : 0;
  const char* wanted = id.raw().data();
  std::array<char, ObjectId::kSize> name;
  // Each single read is a file access, so halving stops once the range fits in one block; for
  // version 2 that is at most 204 names (204 × 20 = 4080 bytes).
  while (low < high && (high - low) * stride > kBlockBytes) {
    uint32_t middle = low + (high - low) / 2;
    read(names_ + stride * uint64_t{middle} + skip, name);
    int order = std::memcmp(name.data(), wanted, ObjectId::kSize);
    if (order == 0) return offset_at(middle);
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low >= high) return std::nullopt;
  // The block starts at the first record in the range, so `skip` is applied per record inside it.
  std::vector<char> block((high - low) * stride);
  read(names_ + stride * uint64_t{low}, block);
  uint32_t l = 0, h = high - low;
  while (l < h) {
    uint32_t middle = l + (h - l) / 2;
    int order = std::memcmp(block.data() + stride * middle + skip, wanted, ObjectId::kSize);
    if (order == 0) return offset_at(low + middle);
    if (order < 0) {
      l = middle + 1;
    } else {
      h = middle;
    }
  }
  return std::nullopt;
}

}  // namespace gitclient
