/*
 * Checks PackReceiver: a pack stream is written in pieces, and finish installs it under
 * objects/pack as pack-<trailer hex> with its .pack and .idx files. Packs from `git pack-objects`
 * and hand-built ones from pack_builder.h are received, and the written index is compared byte for
 * byte with the one `git index-pack` writes for the same pack. The objects must then read back
 * through the ObjectStore handed to the receiver. Damaged packs must fail with a set text at two
 * piece sizes and leave only a tmp_pack_ file behind. Other tests cover empty streams, abandoned
 * receivers and install rules.
 */
#include "gitclient/pack/pack_receiver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "gitclient/error.h"
#include "gitclient/objects/object_header.h"
#include "gitclient/odb/object_store.h"
#include "gitclient/util/quote.h"
#include "pack/pack_builder.h"
#include "support/git_fixture.h"
#include "support/history.h"

namespace gitclient {
namespace {

using testing::build_pack;
using testing::delta_copy;
using testing::delta_insert;
using testing::delta_sizes;
using testing::GitRepo;
using testing::ofs_delta;
using testing::RawEntry;
using testing::ref_delta;
using testing::whole_entry;

struct Received {
  std::string name;
  // Empty on success; otherwise the text of the first Error thrown.
  std::string error;  // empty on success
};

// Feeds `pack` in pieces of `chunk` bytes, then finishes; the first failure wins.
Received receive(const std::string& git_dir, ObjectStore& store, const std::string& pack,
                 size_t chunk = 65536) {
  Received result;
  try {
    // The receiver is built inside the try, so an error from its constructor is caught too.
    PackReceiver receiver(git_dir, store);
    for (size_t at = 0; at < pack.size(); at += chunk) {
      // substr clamps the last piece, so a 20-byte pack in pieces of 7 is written as 7, 7 and 6
      // bytes.
      receiver.write(std::string_view(pack).substr(at, chunk));
    }
    result.name = receiver.finish();
  } catch (const Error& error) {
    result.error = error.what();
  }
  return result;
}

std::vector<std::string> pack_dir_names(const std::string& git_dir) {
  std::vector<std::string> names;
  std::string dir = git_dir + "/objects/pack";
  // A directory that was never created counts as empty.
  if (!std::filesystem::exists(dir)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorted, so tests can compare the listing with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_whole(const std::string& path) {
  return testing::run_shell("cat " + testing::shell_quote(path)).output;
}

std::string trailer_hex(const std::string& pack) {
  // The last 20 bytes are the pack's SHA-1 trailer, whose hex names the installed files.
  return ObjectId::from_raw(std::string_view(pack).substr(pack.size() - 20)).hex();
}

// The index that `git index-pack` writes for the same pack.
std::string git_index_for(const GitRepo& repo, const std::string& pack) {
  std::string path = repo.temp() / "check.pack";
  std::ofstream(path, std::ios::binary) << pack;
  // index-pack writes its index to check.idx in the repository's temp directory, away from the
  // receiver's files.
  repo.git("index-pack -o " + testing::shell_quote(repo.temp() / "check.idx") + " " +
           testing::shell_quote(path));
  return read_whole(repo.temp() / "check.idx");
}

struct GitPackCase {
  const char* name;
  const char* pack_objects_options;
  const char* revisions;
  size_t chunk;
};

class ReceivesGitPacks : public ::testing::TestWithParam<GitPackCase> {};

TEST_P(ReceivesGitPacks, IndexMatchesGitAndObjectsReadBack) {
  const GitPackCase& c = GetParam();
  GitRepo source;
  std::string history = testing::history_stream(60);
  source.git("fast-import --quiet", &history);
  std::string revisions = std::string(c.revisions) + "\n";
  // pack-objects --revs reads one revision per line from stdin, so each space becomes a newline;
  // "^main~20" excludes history from main~20 back.
  std::replace(revisions.begin(), revisions.end(), ' ', '\n');  // one per line on stdin
  std::string pack = source.git(
      std::string("pack-objects --revs --stdout -q ") + c.pack_objects_options, &revisions);
  // More than the 12-byte header and 20-byte trailer, so the pack holds at least some object
  // bytes.
  ASSERT_GT(pack.size(), 32u);

  GitRepo target(true);
  ObjectStore store(target.git_dir());
  Received received = receive(target.git_dir(), store, pack, c.chunk);
  ASSERT_EQ(received.error, "");
  const std::string name = "pack-" + trailer_hex(pack);
  EXPECT_EQ(received.name, name);
  EXPECT_EQ(pack_dir_names(target.git_dir()),
            (std::vector<std::string>{name + ".idx", name + ".pack"}));

  const std::string stem = target.git_dir() + "/objects/pack/" + name;
  EXPECT_EQ(read_whole(stem + ".pack"), pack);
  // EXPECT_TRUE on == keeps two binary indexes from being printed when they differ.
  EXPECT_TRUE(read_whole(stem + ".idx") == git_index_for(source, pack))
      << "index differs from git's";
  // Both installed files lack owner write permission.
  for (const char* suffix : {".idx", ".pack"}) {
    EXPECT_EQ(
        std::filesystem::status(stem + suffix).permissions() & std::filesystem::perms::owner_write,
        std::filesystem::perms::none);
  }
  EXPECT_EQ(target.try_git("fsck --strict --no-dangling").status, 0);

  // The store that the receiver was given sees the new objects at once.
  std::istringstream listing(source.git("rev-list --objects " + std::string(c.revisions)));
  size_t checked = 0;
  for (std::string line; std::getline(listing, line);) {
    ObjectId id = *ObjectId::from_hex(line.substr(0, 40));
    ASSERT_TRUE(store.contains(id)) << line;
    Object object = store.read(id);
    // Hashing the type and content that were read must give back the id, which checks both.
    ASSERT_EQ(hash_object(object.type, object.data), id) << line;
    ++checked;
  }
  EXPECT_GT(checked, 10u);
}

// Reference deltas are fed in 4093-byte pieces and one case one byte per write, so entries and
// headers are split across writes. deep_chain recomputes deltas up to depth 4095.
INSTANTIATE_TEST_SUITE_P(
    All, ReceivesGitPacks,
    ::testing::Values(GitPackCase{"offset_deltas", "--delta-base-offset", "main side v1", 65536},
                      GitPackCase{"reference_deltas", "", "main side v1", 4093},
                      GitPackCase{"deep_chain",
                                  "--delta-base-offset --no-reuse-delta --depth=4095 --window=100",
                                  "main side v1", 1 << 20},
                      GitPackCase{"byte_at_a_time", "--delta-base-offset", "main ^main~20", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A blob, a delta on it by offset and one by reference: a small pack to damage.
std::vector<RawEntry> small_entries() {
  // The base is 13 bytes. The offset delta copies all 13 and inserts "again", making 18. The
  // reference delta copies 5 bytes from offset 7, "world".
  const std::string base = "hello, world\n";
  const ObjectId base_id = hash_object(ObjectType::kBlob, base);
  return {
      whole_entry(base),
      ofs_delta(delta_sizes(13, 18) + delta_copy(0, 13) + delta_insert("again"), 0),
      ref_delta(delta_sizes(13, 5) + delta_copy(7, 5), base_id),
  };
}

std::string declared_as(const std::string& data, uint64_t declared) {
  RawEntry entry = whole_entry(data);
  // The header claims `declared` bytes while the compressed data holds data.size().
  entry.declared = declared;
  return build_pack({entry});
}

// A chain of `length` deltas, each adding one byte to the one before.
std::vector<RawEntry> chain(size_t length, bool by_reference) {
  // Each delta copies the whole previous content and inserts "y", so sizes go 1 → 2 → 3 and the
  // content "x" becomes "xy" and then "xyy". Offset deltas use the entry just before as base;
  // reference deltas name the previous content's blob id.
  std::vector<RawEntry> entries{whole_entry("x")};
  std::string content = "x";
  for (size_t i = 1; i <= length; ++i) {
    RawEntry delta;
    delta.data = delta_sizes(content.size(), content.size() + 1) +
                 delta_copy(0, static_cast<uint32_t>(content.size())) + delta_insert("y");
    if (by_reference) {
      delta.type = 7;
      delta.ref_base = hash_object(ObjectType::kBlob, content);
    } else {
      delta.type = 6;
      delta.ofs_base = static_cast<int>(i - 1);
    }
    entries.push_back(delta);
    content += "y";
  }
  return entries;
}

TEST(PackReceiver, HandMadePacksMatchGitsIndex) {
  struct Case {
    const char* name;
    std::vector<RawEntry> entries;
  };
  // The reference delta first, then its base, then the offset delta.
  std::vector<RawEntry> small = small_entries();
  // The whole entry moves to index 1, so the offset delta's base index becomes 1.
  std::vector<RawEntry> base_after{small[2], small[0], small[1]};
  base_after[2].ofs_base = 1;
  // Also covers a pack with no entries and one that holds the same object twice.
  const Case cases[] = {
      {"small", small_entries()},
      {"reference base after the delta", base_after},
      {"offset chain of 4095", chain(4095, false)},
      {"empty pack", {}},
      {"same object twice", {whole_entry("same\n"), whole_entry("same\n")}},
  };
  for (const Case& c : cases) {
    GitRepo target(true);
    ObjectStore store(target.git_dir());
    std::string pack = build_pack(c.entries);
    Received received = receive(target.git_dir(), store, pack);
    ASSERT_EQ(received.error, "") << c.name;
    EXPECT_TRUE(read_whole(target.git_dir() + "/objects/pack/" + received.name + ".idx") ==
                git_index_for(target, pack))
        << c.name;
  }
}

TEST(PackReceiver, DamagedPacksFailWithTheirTextAndInstallNothing) {
  const std::string good = build_pack(small_entries());
  // Copies the good pack with one byte replaced.
  auto with = [&](size_t at, char value) {
    std::string pack = good;
    pack[at] = value;
    return pack;
  };
  auto entries_with = [](const std::function<void(std::vector<RawEntry>&)>& change) {
    std::vector<RawEntry> entries = small_entries();
    change(entries);
    return build_pack(entries);
  };
  std::string stored_trailer = good;
  // Flipping the stored trailer's last bit makes it disagree with the SHA-1 of the pack's
  // contents.
  stored_trailer.back() ^= 1;
  const std::string big(1536 * 1024, 'b');

  struct Case {
    const char* name;
    std::string pack;
    std::string text;
  };
  const std::string eof = "malformed PACK file: unexpected EOF";
  // Byte 3 is the last signature byte, and byte 7 is the version's low byte. The 64-bit overflow
  // case follows the 12-byte header with twelve 0xff bytes and 0x01, a size of 4 + 12 × 7 bits.
  // The delta case uses ten 0xff bytes and 0x7f, an 11-byte varint. Base size 12 differs from the
  // real 13, and copying 5 bytes from offset 10 runs past 13.
  const std::vector<Case> cases = {
      {"cut in the signature", good.substr(0, 3), eof},
      {"cut after the header", good.substr(0, 12), eof},
      {"cut inside an object", good.substr(0, 20), eof},
      {"cut inside the trailer", good.substr(0, good.size() - 5), eof},
      {"wrong signature", with(3, 'X'), "malformed pack file signature"},
      {"version 4", with(7, 4), "unsupported packfile version: 4"},
      {"flipped byte in the trailer", stored_trailer,
       "malformed PACK file: checksum mismatch: " + quote(trailer_hex(stored_trailer)) +
           " instead of " + quote(trailer_hex(good))},
      {"flipped byte in compressed data", entries_with([](auto& e) {
         e[0].packed = testing::deflate_bytes(e[0].data);
         e[0].packed->back() ^= 0x20;  // the stream's own checksum
       }),
       "zlib reading error"},
      {"unknown object type", entries_with([](auto& e) { e[0].type = 5; }), "invalid git object"},
      {"object larger than declared", entries_with([](auto& e) { e[0].declared = 5; }),
       "packfile: inflated object exceeds declared size"},
      {"large object larger than declared", declared_as(big, big.size() - 1000),
       "packfile: inflated object exceeds declared size"},
      {"object smaller than declared", entries_with([](auto& e) { e[0].declared = 50; }),
       "zlib reading error"},
      {"size over 64 bits",
       build_pack({whole_entry("x")}).substr(0, 12) + std::string(12, '\xff') + "\x01",
       "variable-length integer overflow"},
      {"delta on a base of another size",
       entries_with([](auto& e) { e[1].data = delta_sizes(12, 5) + delta_copy(0, 5); }),
       "invalid delta"},
      {"delta copying past its base",
       entries_with([](auto& e) { e[1].data = delta_sizes(13, 5) + delta_copy(10, 5); }),
       "invalid delta"},
      {"delta command zero",
       entries_with([](auto& e) { e[1].data = delta_sizes(13, 5) + std::string(1, '\0'); }),
       "wrong delta command"},
      {"delta size over 64 bits", entries_with([](auto& e) {
         e[1].data = std::string(10, '\xff') + "\x7f" + delta_sizes(1, 1);
       }),
       "variable-length integer overflow"},
      {"reference delta without its base",
       entries_with([](auto& e) { e[2].ref_base = hash_object(ObjectType::kBlob, "other"); }),
       "reference delta not found"},
      {"offset chain of 4096", build_pack(chain(4096, false)),
       "malformed PACK file: delta chain depth exceeds 4095"},
      {"reference chain of 4096", build_pack(chain(4096, true)),
       "malformed PACK file: delta chain depth exceeds 4095"},
  };
  for (const Case& c : cases) {
    // Pieces of 7 bytes split headers and deltas across writes; 1 MiB takes most cases in a single
    // write.
    for (size_t chunk : {size_t{7}, size_t{1} << 20}) {
      testing::TempDir git_dir;
      ObjectStore store(git_dir.path());
      Received received = receive(git_dir.path(), store, c.pack, chunk);
      EXPECT_EQ(received.error, c.text) << c.name << ", pieces of " << chunk;
      std::vector<std::string> left = pack_dir_names(git_dir.path());
      // After any failure the pack directory holds exactly one file, a tmp_pack_ one, and no
      // installed pack.
      ASSERT_EQ(left.size(), 1u) << c.name;
      EXPECT_EQ(left[0].substr(0, 9), "tmp_pack_") << c.name;
    }
  }
}

TEST(PackReceiver, EmptyStreamRemovesTheTemporaryFile) {
  GitRepo target(true);
  ObjectStore store(target.git_dir());
  // A stream with no bytes fails with "empty packfile" and leaves no file.
  EXPECT_EQ(receive(target.git_dir(), store, "").error, "empty packfile");
  EXPECT_TRUE(pack_dir_names(target.git_dir()).empty());
  { PackReceiver abandoned(target.git_dir(), store); }
  EXPECT_TRUE(pack_dir_names(target.git_dir()).empty());
  {
    // Destroyed after a partial write and no finish, the receiver leaves its tmp_pack_ file in
    // place, unlike the receiver above that got no bytes.
    PackReceiver abandoned(target.git_dir(), store);
    abandoned.write(build_pack(small_entries()).substr(0, 20));
  }
  std::vector<std::string> left = pack_dir_names(target.git_dir());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].substr(0, 9), "tmp_pack_");
}

TEST(PackReceiver, InstallRules) {
  const std::string pack = build_pack(small_entries());
  const std::string name = "pack-" + trailer_hex(pack);

  {  // objects/pack is made when missing; the same pack twice keeps the first copy.
    testing::TempDir dir;
    ObjectStore store(dir.path());
    // objects/pack does not exist yet in this directory. Receiving the same pack a second time
    // gives the same name and leaves one copy of each file.
    EXPECT_EQ(receive(dir.path(), store, pack).name, name);
    EXPECT_EQ(receive(dir.path(), store, pack).name, name);
    EXPECT_EQ(pack_dir_names(dir.path()),
              (std::vector<std::string>{name + ".idx", name + ".pack"}));
  }
  for (const char* suffix : {".idx", ".pack"}) {  // a directory in the way
    testing::TempDir dir;
    ObjectStore store(dir.path());
    std::string in_the_way = dir.path() + "/objects/pack/" + name + suffix;
    std::filesystem::create_directories(in_the_way);
    // The mode is set to 0755 so that the drwxr-xr-x in the expected text does not depend on the
    // umask.
    chmod(in_the_way.c_str(), 0755);
    // A directory at the target name stops the install, and the error names the path and its mode
    // string.
    EXPECT_EQ(receive(dir.path(), store, pack).error,
              "unexpected file type for " + quote(in_the_way) + ": drwxr-xr-x");
  }
}

}  // namespace
}  // namespace gitclient
