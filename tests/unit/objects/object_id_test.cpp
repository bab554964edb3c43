/*
 * Checks that ObjectId parses hex of either case and prints it lower-case, and that platform::Sha1
 * gives Git's id for the empty blob.
 */
#include "gitclient/objects/object_id.h"

#include <gtest/gtest.h>

#include "platform/sha1.h"

namespace gitclient {
namespace {

TEST(ObjectId, HexRoundTripAndValidation) {
  auto id = ObjectId::from_hex("E69DE29BB2D1D6434B8B29AE775AD8C2E48C5391");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->hex(), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
  // 39 hex digits, one short, and a non-hex 'g' are both refused.
  EXPECT_FALSE(ObjectId::from_hex("e69de29bb2d1d6434b8b29ae775ad8c2e48c539"));
  EXPECT_FALSE(ObjectId::from_hex("g69de29bb2d1d6434b8b29ae775ad8c2e48c5391"));
  EXPECT_TRUE(ObjectId().is_zero());
}

TEST(Sha1, HashesAnEmptyBlobLikeGit) {
  // The explicit length of 7 keeps the NUL that ends Git's "blob 0" header.
  std::string blob("blob 0\0", 7);
  EXPECT_EQ(ObjectId(platform::Sha1::of(blob)).hex(), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
}

}  // namespace
}  // namespace gitclient
