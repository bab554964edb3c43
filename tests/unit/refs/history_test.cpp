// Ancestry and the haves of a pack request, on histories made with git.
#include "gitclient/refs/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "gitclient/error.h"
#include "gitclient/refs/ref_store.h"
#include "gitclient/refs/shallow.h"
#include "support/error_text.h"
#include "support/git_fixture.h"

namespace gitclient {
namespace {

using gitclient::testing::error_text;
using gitclient::testing::GitRepo;
using gitclient::testing::write_file;

ObjectId id_of(const std::string& hex) { return *ObjectId::from_hex(hex); }

// A first-parent chain of `count` empty commits on `branch`, made with fast-import;
// commit i (from 1) gets mark `first_mark + i - 1`. Returns the ids, oldest first.
std::vector<std::string> make_chain(const GitRepo& repo, const std::string& branch, int count,
                                    int first_mark = 1, int from_mark = 0) {
  std::string stream;
  for (int i = 0; i < count; ++i) {
    int mark = first_mark + i;
    stream += "commit refs/heads/" + branch + "\nmark :" + std::to_string(mark) + "\n";
    stream += "committer T <t@example.com> " + std::to_string(1700000000 + mark) + " +0000\n";
    stream += "data 2\nc\n";
    if (i > 0) {
      stream += "from :" + std::to_string(mark - 1) + "\n";
    } else if (from_mark > 0) {
      stream += "from :" + std::to_string(from_mark) + "\n";
    }
    stream += "\n";
  }
  std::string marks = repo.temp() / "marks";
  repo.git_line(
      "fast-import --quiet --import-marks-if-exists=" + marks + " --export-marks=" + marks,
      &stream);
  std::istringstream lines(repo.git_line("rev-list --first-parent --reverse -n " +
                                         std::to_string(count) + " " + branch));
  std::vector<std::string> ids;
  for (std::string id; lines >> id;) ids.push_back(id);
  return ids;
}

// Clones `source` with `git clone --depth`; returns the clone's Git directory.
std::string shallow_clone(const GitRepo& source, int depth) {
  std::string target = source.temp() / "shallow";
  source.git_line("clone -q --depth " + std::to_string(depth) + " file://" + source.dir() + " " +
                  target);
  return target + "/.git";
}

//   A - B - C ------- M - F    main
//        \          /
//         D ----- E            side
class AncestryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a_ = repo_.commit("A");
    b_ = repo_.commit("B");
    repo_.git_line("checkout -q -b side");
    d_ = repo_.commit("D");
    e_ = repo_.commit("E");
    repo_.git_line("checkout -q main");
    c_ = repo_.commit("C");
    repo_.git_line("merge -q --no-ff -m M side");
    m_ = repo_.rev_parse("HEAD");
    f_ = repo_.commit("F");
    repo_.git_line("checkout -q --orphan other");
    other_ = repo_.commit("unrelated");
  }

  void expect_table() {
    ObjectStore store(repo_.git_dir());
    struct Case {
      std::string ancestor, descendant;
      bool expected;
    } cases[] = {
        {a_, f_, true},  {e_, f_, true},      {d_, m_, true},      {c_, m_, true},
        {f_, f_, true},  {f_, a_, false},     {e_, c_, false},     {c_, e_, false},
        {m_, e_, false}, {a_, other_, false}, {other_, f_, false},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(is_ancestor(store, id_of(c.ancestor), id_of(c.descendant), {}), c.expected)
          << c.ancestor << " in history of " << c.descendant;
    }
  }

  GitRepo repo_;
  std::string a_, b_, c_, d_, e_, m_, f_, other_;
};

TEST_F(AncestryTest, FollowsEveryParentOfMerges) {
  expect_table();
  repo_.git_line("repack -q -a -d");
  expect_table();
}

TEST_F(AncestryTest, MissingOrNonCommitObjectsAreNotFound) {
  ObjectStore store(repo_.git_dir());
  ObjectId tree = id_of(repo_.rev_parse(f_ + "^{tree}"));
  ObjectId missing = id_of(std::string(40, '1'));
  EXPECT_EQ(error_text([&] { is_ancestor(store, id_of(a_), missing, {}); }), "object not found");
  EXPECT_EQ(error_text([&] { is_ancestor(store, id_of(a_), tree, {}); }), "object not found");
  EXPECT_EQ(error_text([&] { is_ancestor(store, missing, missing, {}); }), "object not found");

  // A parent that the walk needs and the store lacks.
  std::string loose = repo_.git_dir() + "/objects/" + c_.substr(0, 2) + "/" + c_.substr(2);
  ASSERT_TRUE(std::filesystem::exists(loose));
  std::filesystem::remove(loose);
  ObjectStore damaged(repo_.git_dir());
  EXPECT_EQ(error_text([&] { is_ancestor(damaged, id_of(a_), id_of(f_), {}); }),
            "object not found");
  EXPECT_TRUE(is_ancestor(damaged, id_of(m_), id_of(f_), {}));  // found before reaching C
}

TEST(ShallowAncestryTest, StopsAtEveryShallowCommit) {
  // Source: a chain of 10 on main, and a merge at the top whose second parent
  // is a side chain, so a depth-2 clone lists two shallow commits.
  GitRepo source;
  std::vector<std::string> chain = make_chain(source, "main", 10);
  source.git_line("checkout -q -b side main~5");
  std::string side_top = source.commit("side");
  source.git_line("checkout -q main");
  source.git_line("merge -q --no-ff -m merge side");
  std::string merge = source.rev_parse("HEAD");

  std::string clone = shallow_clone(source, 2);
  std::vector<ObjectId> listed = read_shallow_commits(clone);
  ASSERT_EQ(listed.size(), 2u);
  ObjectIdSet shallow(listed.begin(), listed.end());
  EXPECT_TRUE(shallow.contains(id_of(chain.back())));
  EXPECT_TRUE(shallow.contains(id_of(side_top)));

  ObjectStore store(clone);
  EXPECT_TRUE(is_ancestor(store, id_of(chain.back()), id_of(merge), shallow));
  EXPECT_TRUE(is_ancestor(store, id_of(side_top), id_of(merge), shallow));
  EXPECT_FALSE(is_ancestor(store, id_of(chain.front()), id_of(merge), shallow));
  // Honouring only one of the listed commits walks into a parent that is not there.
  for (const ObjectId& only : listed) {
    EXPECT_EQ(error_text([&] { is_ancestor(store, id_of(chain.front()), id_of(merge), {only}); }),
              "object not found");
  }
}

TEST(ShallowFileTest, ReadsListedCommitsAndRejectsOthers) {
  GitRepo repo;
  EXPECT_TRUE(read_shallow_commits(repo.git_dir()).empty());
  const std::string a(40, 'a'), b(40, 'b');
  write_file(repo.file("shallow"), a + "\n" + b + "\n");
  EXPECT_EQ(read_shallow_commits(repo.git_dir()), (std::vector<ObjectId>{id_of(a), id_of(b)}));
  write_file(repo.file("shallow"), a + "\nnot-a-hash\n");
  EXPECT_EQ(error_text([&] { read_shallow_commits(repo.git_dir()); }),
            "malformed shallow file: \"not-a-hash\"");
  std::filesystem::remove(repo.file("shallow"));
  std::filesystem::create_directory(repo.file("shallow"));
  EXPECT_NE(error_text([&] { read_shallow_commits(repo.git_dir()); }),
            gitclient::testing::kNoError);
}

std::vector<ObjectId> ids_of(const std::vector<std::string>& hexes) {
  std::vector<ObjectId> ids;
  for (const std::string& hex : hexes) ids.push_back(id_of(hex));
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<ObjectId> haves_in(const std::string& git_dir, const ObjectIdSet& remote = {},
                               const ObjectIdSet& shallow = {}) {
  RefStore refs(git_dir);
  ObjectStore store(git_dir);
  return collect_haves(store, refs.list(), remote, shallow);
}

std::vector<ObjectId> haves_of(const GitRepo& repo, const ObjectIdSet& remote = {}) {
  return haves_in(repo.git_dir(), remote);
}

// The commits `chain[from..to)`, newest last as in the chain.
std::vector<std::string> slice(const std::vector<std::string>& chain, size_t from, size_t to) {
  return std::vector<std::string>(chain.begin() + from, chain.begin() + to);
}

TEST(HavesTest, AtMostAHundredNewCommitsPerReference) {
  GitRepo repo;
  std::vector<std::string> chain = make_chain(repo, "main", 250);  // chain[i] is commit i+1
  repo.git_line("branch mid " + chain[199]);  // sorts after main, within what main gave
  repo.git_line("branch old " + chain[119]);
  repo.git_line("repack -q -a -d");
  repo.git_line("checkout -q --detach main");  // a detached HEAD is a reference too

  std::vector<std::string> expected = slice(chain, 150, 250);  // main: commits 151..250
  std::vector<std::string> from_old = slice(chain, 20, 120);   // old: commits 21..120
  expected.insert(expected.end(), from_old.begin(), from_old.end());
  EXPECT_EQ(haves_of(repo), ids_of(expected));
}

TEST(HavesTest, WalkOfAReferenceEndsAfterARemoteCommit) {
  GitRepo repo;
  std::vector<std::string> chain = make_chain(repo, "main", 150);
  repo.git_line("branch old " + chain[9]);
  ObjectIdSet remote{id_of(chain[129])};
  std::vector<std::string> expected = slice(chain, 129, 150);  // main stops after commit 130
  std::vector<std::string> from_old = slice(chain, 0, 10);     // old is walked on its own
  expected.insert(expected.end(), from_old.begin(), from_old.end());
  EXPECT_EQ(haves_of(repo, remote), ids_of(expected));
}

TEST(HavesTest, ParentsAreWalkedDepthFirst) {
  // main: a first-parent chain of 120 and a side chain of 5 merged at the top.
  // Depth first, the hundred commits all come from the first-parent line.
  GitRepo repo;
  std::vector<std::string> chain = make_chain(repo, "main", 120);
  std::vector<std::string> side = make_chain(repo, "side", 5, 1000, 1);
  repo.git_line("merge -q --no-ff -m merge side");
  repo.git_line("branch -q -D side");
  std::string merge = repo.rev_parse("HEAD");

  std::vector<std::string> expected = slice(chain, 21, 120);  // 99 commits below the merge
  expected.push_back(merge);
  EXPECT_EQ(haves_of(repo), ids_of(expected));
}

TEST(HavesTest, ObjectsThatAreNotCommitsAndMissingOnes) {
  GitRepo repo;
  std::string first = repo.commit("first");
  repo.git_line("tag -a -m annotated v1");
  std::string tag = repo.rev_parse("refs/tags/v1");
  std::string tree = repo.rev_parse("HEAD^{tree}");
  repo.git_line("update-ref refs/trees/root " + tree);
  write_file(repo.file("refs/heads/gone"), std::string(40, 'e') + "\n");
  repo.git_line("symbolic-ref refs/heads/alias refs/heads/main");
  // The tag and the tree are haves themselves; the commit comes from main; "gone" gives nothing.
  EXPECT_EQ(haves_of(repo), ids_of({first, tag, tree}));
}

TEST(HavesTest, ShallowCloneStopsAtTheBoundary) {
  GitRepo source;
  std::vector<std::string> chain = make_chain(source, "main", 30);
  std::string clone = shallow_clone(source, 3);
  std::vector<ObjectId> listed = read_shallow_commits(clone);
  ASSERT_EQ(listed, std::vector<ObjectId>{id_of(chain[27])});
  // HEAD, main and origin/main all name the tip; the walk ends at the boundary.
  EXPECT_EQ(haves_in(clone, {}, ObjectIdSet(listed.begin(), listed.end())),
            ids_of(slice(chain, 27, 30)));
}

}  // namespace
}  // namespace gitclient
