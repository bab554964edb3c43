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
  while (pos < out.size()) {
    size_t line_end = out.find('\n', pos);
    std::istringstream line(out.substr(pos, line_end - pos));
    std::string id, type;
    size_t size = 0;
    line >> id >> type >> size;
    objects[id] = GitObject{type, out.substr(line_end + 1, size)};
    pos = line_end + 1 + size + 1;
  }
  return objects;
}

ObjectId id_of(const GitRepo& repo, const std::string& revision) {
  std::string hex = repo.git("rev-parse " + revision);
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
  const std::string layout = GetParam();
  if (layout == "loose") {
    std::string pack_dir = repo.git_dir() + "/objects/pack";
    std::string packs =
        testing::run_shell("cat " + testing::shell_quote(pack_dir) + "/*.pack").output;
    testing::run_shell("rm -f " + testing::shell_quote(pack_dir) + "/*");
    repo.git("unpack-objects -q", &packs);
  } else if (layout == "offset deltas") {
    repo.git("repack -q -a -d -f --depth=4095 --window=50");
  } else if (layout == "reference deltas") {
    repo.git("-c repack.useDeltaBaseOffset=false repack -q -a -d -f --depth=4095 --window=50");
  } else if (layout == "index version 1") {
    repo.git("-c pack.indexVersion=1 repack -q -a -d -f");
  }
  if (layout != "loose") {
    ASSERT_EQ(repo.git("count-objects").substr(0, 10), "0 objects,");
  }

  std::map<std::string, GitObject> expected = all_objects(repo);
  ASSERT_GT(expected.size(), 150u);
  ObjectStore store(repo.git_dir());
  for (const auto& [hex, object] : expected) {
    ObjectId id = *ObjectId::from_hex(hex);
    ASSERT_TRUE(store.contains(id)) << hex;
    Object read = store.read(id);
    ASSERT_EQ(type_name(read.type), object.type) << hex;
    ASSERT_EQ(read.data, object.data) << hex;
    ASSERT_EQ(store.type_of(id), read.type) << hex;
  }
}

INSTANTIATE_TEST_SUITE_P(All, ObjectStoreLayouts,
                         ::testing::Values("loose", "offset deltas", "reference deltas",
                                           "index version 1"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

TEST(ObjectStore, ParsesCommitsTreesAndTags) {
  GitRepo repo;
  make_history(repo);
  ObjectStore store(repo.git_dir());

  Commit merge = store.commit(id_of(repo, "main~54"));
  EXPECT_EQ(merge.tree, id_of(repo, "main~54^{tree}"));
  ASSERT_EQ(merge.parents.size(), 2u);
  EXPECT_EQ(merge.parents[0], id_of(repo, "main~55"));
  EXPECT_EQ(merge.parents[1], id_of(repo, "side"));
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
    expected += line.substr(0, 6) + line.substr(line.find(' ', 7)) + "\n";  // drop the type word
  }
  EXPECT_EQ(listing, expected);
  EXPECT_NE(listing.find("040000 "), std::string::npos);
  EXPECT_NE(listing.find("100755 "), std::string::npos);
  EXPECT_NE(listing.find("120000 "), std::string::npos);

  Tag tag = store.tag(id_of(repo, "v1"));
  EXPECT_EQ(tag.object, id_of(repo, "main"));
  EXPECT_EQ(tag.type, ObjectType::kCommit);
}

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
  EXPECT_EQ(error_text([&] { store.commit(tree); }), "object not found");
  EXPECT_EQ(error_text([&] { store.tree(blob); }), "object not found");
  EXPECT_EQ(error_text([&] { store.tag(id_of(repo, "main")); }), "object not found");
}

TEST(ObjectStore, DamagedIndexIsMalformed) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* text;
  };
  const Case cases[] = {
      {"flipped byte", [](std::string& idx) { idx[1100] ^= 1; },
       "malformed IDX file: checksum mismatch"},
      {"cut short", [](std::string& idx) { idx.resize(500); },
       "malformed IDX file: file too short"},
      {"cut in the table", [](std::string& idx) { idx.resize(idx.size() - 30); },
       "malformed IDX file: size does not match the object count"},
      {"version 3", [](std::string& idx) { idx[7] = 3; },
       "malformed IDX file: unsupported version 3"},
  };
  for (const Case& c : cases) {
    GitRepo repo;
    make_history(repo);
    std::string idx_path;
    for (const auto& entry :
         std::filesystem::directory_iterator(repo.git_dir() + "/objects/pack")) {
      if (entry.path().extension() == ".idx") idx_path = entry.path();
    }
    std::string idx = testing::run_shell("cat " + testing::shell_quote(idx_path)).output;
    c.damage(idx);
    std::filesystem::permissions(idx_path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    std::ofstream(idx_path, std::ios::binary | std::ios::trunc) << idx;
    ObjectStore store(repo.git_dir());
    EXPECT_EQ(error_text([&] { store.read(id_of(repo, "main")); }), c.text) << c.name;
    EXPECT_EQ(error_text([&] { store.commit(id_of(repo, "main")); }), c.text)
        << c.name << ", again";
  }
}

}  // namespace
}  // namespace gitclient
