/*
 * Checks ObjectStore against real Git repositories filled by fast-import. all_objects parses `git
 * cat-file --batch` output into the expected type and content of every object, and the tests
 * compare what the store reads against it. One parameterised test stores the same history loose,
 * as offset deltas, as reference deltas and with a version 1 pack index. Other tests cover parsed
 * commits, trees and tags, not-found errors, and pack indexes damaged with damage_file at offsets
 * worked out from the version 2 layout.
 */
#include "gitclient/odb/object_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "gitclient/error.h"
#include "gitclient/objects/object_header.h"
#include "support/error_text.h"
#include "support/git_fixture.h"
#include "support/history.h"

namespace gitclient {
namespace {

using testing::error_text;
using testing::GitRepo;

struct GitObject {
  std::string type;
  std::string data;
};

// Every object of the repository as `git cat-file --batch` prints it.
std::map<std::string, GitObject> all_objects(const GitRepo& repo) {
  std::string out = repo.git("cat-file --batch-all-objects --batch");
  std::map<std::string, GitObject> objects;
  size_t pos = 0;
  // Each record is "<id> <type> <size>", a newline, the content, then one more newline.
  while (pos < out.size()) {
    size_t line_end = out.find('\n', pos);
    std::istringstream line(out.substr(pos, line_end - pos));
    std::string id, type;
    size_t size = 0;
    line >> id >> type >> size;
    objects[id] = GitObject{type, out.substr(line_end + 1, size)};
    // Skips the header line, the content and its trailing newline. For a 5-byte blob whose header
    // ends at 47, the content spans 48 to 52 and the next record starts at 54.
    pos = line_end + 1 + size + 1;
  }
  return objects;
}

ObjectId id_of(const GitRepo& repo, const std::string& revision) {
  std::string hex = repo.git("rev-parse " + revision);
  // rev-parse output ends with a newline, so only the first 40 characters are parsed.
  return *ObjectId::from_hex(hex.substr(0, 40));
}

void make_history(const GitRepo& repo) {
  std::string stream = testing::history_stream(60);
  repo.git("fast-import --quiet", &stream);
}

// The same history stored in each layout that the store reads.
class ObjectStoreLayouts : public ::testing::TestWithParam<std::string> {};

TEST_P(ObjectStoreLayouts, EveryObjectReadsAsGitPrintsIt) {
  GitRepo repo;
  make_history(repo);
  // A blob that streams in many pieces, and one that is a delta of it.
  std::string big;
  // A linear congruential step whose top byte fills each position gives 300000 bytes that repeat
  // no pattern.
  for (uint32_t i = 0, x = 1; i < 300000; ++i)
    big.push_back(static_cast<char>((x = x * 1103515245 + 12345) >> 24));
  // Tagged, so that a repack keeps them.
  repo.git("tag big " + repo.git("hash-object -w --stdin", &big).substr(0, 40));
  // Flipping one bit in the middle makes the second blob differ by one byte from the first.
  big[150000] ^= 1;
  repo.git("tag big-changed " + repo.git("hash-object -w --stdin", &big).substr(0, 40));
  const std::string layout = GetParam();
  // For the loose layout the packed objects are fed back through unpack-objects after the pack
  // directory is emptied.
  if (layout == "loose") {
    std::string pack_dir = repo.git_dir() + "/objects/pack";
    std::string packs =
        testing::run_shell("cat " + testing::shell_quote(pack_dir) + "/*.pack").output;
    testing::run_shell("rm -f " + testing::shell_quote(pack_dir) + "/*");
    repo.git("unpack-objects -q", &packs);
  } else if (layout == "offset deltas") {
    // -f recomputes every delta, and depth 4095 allows long chains.
    repo.git("repack -q -a -d -f --depth=4095 --window=50");
  } else if (layout == "reference deltas") {
    // With offset bases turned off, repack writes deltas that name their base by id.
    repo.git("-c repack.useDeltaBaseOffset=false repack -q -a -d -f --depth=4095 --window=50");
  } else if (layout == "index version 1") {
    repo.git("-c pack.indexVersion=1 repack -q -a -d -f");
  }
  if (layout != "loose") {
    // For the packed layouts no loose object may remain, so every read has to come from the pack.
    ASSERT_EQ(repo.git("count-objects").substr(0, 10), "0 objects,");
  }

  std::map<std::string, GitObject> expected = all_objects(repo);
  // More than 150 objects, so the test covers many types and delta shapes.
  ASSERT_GT(expected.size(), 150u);
  ObjectStore store(repo.git_dir());
  for (const auto& [hex, object] : expected) {
    ObjectId id = *ObjectId::from_hex(hex);
    ASSERT_TRUE(store.contains(id)) << hex;
    Object read = store.read(id);
    ASSERT_EQ(type_name(read.type), object.type) << hex;
    ASSERT_EQ(read.data, object.data) << hex;
    // type_of must agree with the type that a full read reports.
    ASSERT_EQ(store.type_of(id), read.type) << hex;
    if (read.type == ObjectType::kBlob) {
      std::string streamed;
      // read_blob hands the content out in pieces, and the pieces joined must equal the whole
      // blob.
      store.read_blob(id, [&](std::string_view piece) { streamed.append(piece); });
      ASSERT_EQ(streamed, object.data) << hex;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, ObjectStoreLayouts,
                         ::testing::Values("loose", "offset deltas", "reference deltas",
                                           "index version 1"),
                         [](const auto& info) {
                           // Test names may not contain spaces, so each space becomes an
                           // underscore.
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

TEST(ObjectStore, ParsesCommitsTreesAndTags) {
  GitRepo repo;
  make_history(repo);
  ObjectStore store(repo.git_dir());

  // The merge at main~54 has main~55 as first parent and side as second.
  Commit merge = store.commit(id_of(repo, "main~54"));
  EXPECT_EQ(merge.tree, id_of(repo, "main~54^{tree}"));
  ASSERT_EQ(merge.parents.size(), 2u);
  EXPECT_EQ(merge.parents[0], id_of(repo, "main~55"));
  EXPECT_EQ(merge.parents[1], id_of(repo, "side"));
  // main~59 is a root commit whose tree is empty.
  EXPECT_TRUE(store.commit(id_of(repo, "main~59")).parents.empty());
  EXPECT_TRUE(store.tree(id_of(repo, "main~59^{tree}")).empty());

  std::string listing;
  for (const TreeEntry& entry : store.tree(id_of(repo, "main^{tree}"))) {
    char mode[8];
    snprintf(mode, sizeof mode, "%06o", entry.mode);
    listing += std::string(mode) + " " + entry.id.hex() + "\t" + entry.name + "\n";
  }
  std::string expected;
  std::istringstream lines(repo.git("ls-tree main"));
  for (std::string line; std::getline(lines, line);) {
    // An ls-tree line reads "100644 blob <id>\tname". The first 6 characters are the mode, and
    // find(' ', 7) lands on the space after the type word, so the type word is dropped.
    expected += line.substr(0, 6) + line.substr(line.find(' ', 7)) + "\n";  // drop the type word
  }
  EXPECT_EQ(listing, expected);
  // The tree must hold a subtree, an executable and a symbolic link, so each mode is covered.
  EXPECT_NE(listing.find("040000 "), std::string::npos);
  EXPECT_NE(listing.find("100755 "), std::string::npos);
  EXPECT_NE(listing.find("120000 "), std::string::npos);

  Tag tag = store.tag(id_of(repo, "v1"));
  EXPECT_EQ(tag.object, id_of(repo, "main"));
  EXPECT_EQ(tag.type, ObjectType::kCommit);
}

// A missing id, or an id of the wrong type for the call, gives the same "object not found" text.
TEST(ObjectStore, MissingOrMistypedObjectsAreNotFound) {
  GitRepo repo;
  make_history(repo);
  ObjectStore store(repo.git_dir());
  ObjectId missing = *ObjectId::from_hex("0123456789012345678901234567890123456789");
  ObjectId tree = id_of(repo, "main^{tree}");
  ObjectId blob = id_of(repo, "main:chain.txt");

  EXPECT_FALSE(store.contains(missing));
  EXPECT_FALSE(store.type_of(missing));
  EXPECT_EQ(error_text([&] { store.read(missing); }), "object not found");
  auto ignore = [](std::string_view) {};
  EXPECT_EQ(error_text([&] { store.read_blob(missing, ignore); }), "object not found");
  EXPECT_EQ(error_text([&] { store.read_blob(tree, ignore); }), "object not found");
  EXPECT_EQ(error_text([&] { store.commit(tree); }), "object not found");
  EXPECT_EQ(error_text([&] { store.tree(blob); }), "object not found");
  EXPECT_EQ(error_text([&] { store.tag(id_of(repo, "main")); }), "object not found");
}

// The one pack of a repository that make_history filled, and its index.
struct PackPaths {
  std::string pack;
  std::string idx;
};

// Keeps the last .idx and .pack found; after make_history the directory holds one pack.
PackPaths pack_of(const GitRepo& repo) {
  PackPaths paths;
  for (const auto& entry : std::filesystem::directory_iterator(repo.git_dir() + "/objects/pack")) {
    if (entry.path().extension() == ".idx") paths.idx = entry.path();
    if (entry.path().extension() == ".pack") paths.pack = entry.path();
  }
  return paths;
}

// The file is read through cat, changed in memory and written back in full.
void damage_file(const std::string& path, const std::function<void(std::string&)>& damage) {
  std::string bytes = testing::run_shell("cat " + testing::shell_quote(path)).output;
  damage(bytes);
  // Owner write is added before the rewrite, because pack files are installed without it (a later
  // test checks this for received packs).
  std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Places in a version 2 index with `count` entries.
constexpr size_t kNames = 8 + 1024;
// A version 2 index has an 8-byte header and a 1024-byte fan-out, then 20-byte names, then 4-byte
// CRCs, then 4-byte offsets. With 100 entries the offsets start at 1032 + 24 × 100 = 3432.
size_t offsets_of(size_t count) { return kNames + 24 * count; }
uint32_t count_of(const std::string& idx) {
  // The object count is the last fan-out entry, the 4 big-endian bytes just before the names.
  const auto* p = reinterpret_cast<const uint8_t*>(idx.data()) + kNames - 4;
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

TEST(ObjectStore, DamagedIndexLayoutIsMalformed) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* text;
  };
  // 500 bytes is shorter than the header and fan-out. Byte 7 is the version's low byte. Byte 8 + 4
  // × 100 is the high byte of fan-out entry 100, which then exceeds the entries after it. kNames -
  // 2 raises the count so the file size no longer fits it.
  const Case cases[] = {
      {"cut short", [](std::string& idx) { idx.resize(500); },
       "malformed IDX file: file too short"},
      {"cut in the table", [](std::string& idx) { idx.resize(idx.size() - 30); },
       "malformed IDX file: size does not match the object count"},
      {"version 3", [](std::string& idx) { idx[7] = 3; },
       "malformed IDX file: unsupported version 3"},
      {"fan-out descending", [](std::string& idx) { idx[8 + 4 * 100] = '\x7f'; },
       "malformed IDX file: fanout table not ascending"},
      {"fan-out count too large", [](std::string& idx) { idx[kNames - 2] = '\x7f'; },
       "malformed IDX file: size does not match the object count"},
  };
  for (const Case& c : cases) {
    GitRepo repo;
    make_history(repo);
    damage_file(pack_of(repo).idx, c.damage);
    ObjectStore store(repo.git_dir());
    // A second call must fail with the same text as the first.
    EXPECT_EQ(error_text([&] { store.read(id_of(repo, "main")); }), c.text) << c.name;
    EXPECT_EQ(error_text([&] { store.commit(id_of(repo, "main")); }), c.text)
        << c.name << ", again";
  }
}

// Damage inside the tables is not looked for when an index is opened; it may
// hide objects or fail their reads, but never hands out another object.
TEST(ObjectStore, DamagedIndexEntriesNeverGiveAnotherObject) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    size_t damaged;    // the entry whose read must fail
    const char* text;  // the start of that failure
  };
  // Swaps the 4-byte offsets of entries a and b in the offset table.
  auto swap_offsets = [](size_t a, size_t b) {
    return [a, b](std::string& idx) {
      const size_t at = offsets_of(count_of(idx));
      for (size_t i = 0; i < 4; ++i) std::swap(idx[at + 4 * a + i], idx[at + 4 * b + i]);
    };
  };
  // Flipping a name byte makes the stored id differ from the one looked up, so that entry is not
  // found. Swapped offsets point an id at another object. Byte 3 is an offset's low byte, so xor
  // 0x04 moves it by 4 bytes. A high byte of 0x7f points past the pack. A set top bit (0x80) asks
  // for a 64-bit offset table that this index does not have.
  const Case cases[] = {
      {"name flipped", [](std::string& idx) { idx[kNames + 20 * 7 + 9] ^= 0x10; }, 7,
       "object not found"},
      {"first name byte flipped", [](std::string& idx) { idx[kNames + 20 * 40] ^= 0x01; }, 40,
       "object not found"},
      {"offsets swapped", swap_offsets(3, 90), 3, "malformed IDX file: the entry of "},
      {"neighbouring offsets swapped", swap_offsets(50, 51), 51,
       "malformed IDX file: the entry of "},
      {"offset bit flipped",
       [](std::string& idx) { idx[offsets_of(count_of(idx)) + 4 * 20 + 3] ^= 0x04; }, 20, ""},
      {"offset past the pack",
       [](std::string& idx) { idx[offsets_of(count_of(idx)) + 4 * 5] = 0x7f; }, 5,
       "malformed PACK file: object offset out of range"},
      {"large offset missing",
       [](std::string& idx) { idx[offsets_of(count_of(idx)) + 4 * 9] = '\x80'; }, 9,
       "malformed IDX file: large offset out of range"},
  };
  for (const Case& c : cases) {
    GitRepo repo;
    make_history(repo);
    const std::map<std::string, GitObject> expected = all_objects(repo);
    const PackPaths paths = pack_of(repo);
    const std::string idx = testing::run_shell("cat " + testing::shell_quote(paths.idx)).output;
    ASSERT_GT(count_of(idx), 100u);
    // The id of the entry to damage is taken from the names table before the damage is applied.
    const ObjectId damaged = ObjectId::from_raw(idx.substr(kNames + 20 * c.damaged, 20));
    damage_file(paths.idx, c.damage);

    ObjectStore store(repo.git_dir());
    for (const auto& [hex, object] : expected) {
      ObjectId id = *ObjectId::from_hex(hex);
      // Every object must read exactly as Git printed it or fail with a message; no read may
      // return another object's content.
      try {
        store.contains(id);
        store.type_of(id);
        Object read = store.read(id);
        EXPECT_EQ(type_name(read.type), object.type) << c.name << " " << hex;
        EXPECT_EQ(read.data, object.data) << c.name << " " << hex;
      } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()), "") << c.name;
      }
    }
    // The damaged entry's failure must start with the expected text; the empty prefix of the
    // bit-flip case accepts any text.
    EXPECT_TRUE(error_text([&] { store.read(damaged); }).starts_with(c.text))
        << c.name << ": " << error_text([&] { store.read(damaged); });
    // This check still requires the read to fail, which is the only requirement the empty prefix
    // leaves.
    EXPECT_NE(error_text([&] { store.read(damaged); }), "no error") << c.name;
  }
}

// A pack that arrives while the store is open has its index checked whole.
TEST(ObjectStore, AddedPacksHaveTheirIndexCheckedWhole) {
  GitRepo repo;
  make_history(repo);
  const PackPaths paths = pack_of(repo);
  const std::string aside = repo.git_dir() + "/aside";
  std::filesystem::create_directory(aside);
  // The pack and its index are moved aside before the store opens, so the store starts without
  // them and cannot find main.
  std::filesystem::rename(paths.pack, aside + "/p.pack");
  std::filesystem::rename(paths.idx, aside + "/p.idx");
  ObjectStore store(repo.git_dir());
  EXPECT_FALSE(store.contains(id_of(repo, "main")));

  std::filesystem::rename(aside + "/p.pack", paths.pack);
  std::filesystem::rename(aside + "/p.idx", paths.idx);
  // Byte 1100 lies in the names table, past the 1032 bytes of header and fan-out. add_pack checks
  // the index's whole checksum and refuses the file.
  damage_file(paths.idx, [](std::string& idx) { idx[1100] ^= 1; });
  EXPECT_EQ(error_text([&] { store.add_pack(paths.pack); }),
            "malformed IDX file: checksum mismatch");
}

}  // namespace
}  // namespace gitclient
