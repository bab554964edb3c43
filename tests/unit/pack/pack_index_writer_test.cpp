#include "gitclient/pack/pack_index_writer.h"

#include <gtest/gtest.h>

#include "gitclient/pack/pack_index.h"

namespace gitclient {
namespace {

ObjectId id_with(uint8_t first, uint8_t last) {
  std::array<uint8_t, ObjectId::kSize> bytes{};
  bytes[0] = first;
  bytes[19] = last;
  return ObjectId(bytes);
}

// Packs over 2 GiB are too large to make in a test; the table of 64-bit
// offsets is checked by reading the index back.
TEST(PackIndexWriter, OffsetsPastTwoGigabytesGoToTheLargeTable) {
  const std::vector<PackIndexEntry> entries = {
      {id_with(0xc0, 1), 0x7fffffff, 11},
      {id_with(0x01, 2), 12, 22},
      {id_with(0xc0, 0), 0x80000000ull, 33},
      {id_with(0x7f, 3), 0x123456789ull, 44},
  };
  const ObjectId checksum = id_with(0xab, 0xcd);
  const std::string bytes = build_pack_index(entries, checksum);
  EXPECT_EQ(bytes.size(), 8 + 1024 + 4 * 28 + 2 * 8 + 40u);

  PackIndex index = PackIndex::parse(bytes);
  EXPECT_EQ(index.version(), 2);
  ASSERT_EQ(index.count(), 4u);
  EXPECT_EQ(index.pack_checksum(), checksum.raw());
  for (const PackIndexEntry& entry : entries) EXPECT_EQ(index.find(entry.id), entry.offset);
  EXPECT_EQ(index.id_at(0), id_with(0x01, 2));
  EXPECT_EQ(index.id_at(3), id_with(0xc0, 1));
  EXPECT_FALSE(index.find(id_with(0xc0, 2)));
}

}  // namespace
}  // namespace gitclient
