// Reading and resolving references, checked against what git itself says.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "gitclient/error.h"
#include "gitclient/refs/packed_refs.h"
#include "gitclient/refs/ref_store.h"
#include "support/error_text.h"
#include "support/git_fixture.h"

namespace gitclient {
namespace {

using gitclient::testing::error_text;
using gitclient::testing::GitRepo;
using gitclient::testing::read_file;
using gitclient::testing::write_file;

// Every reference git lists, with the object it resolves to.
std::map<std::string, std::string> git_refs(const GitRepo& repo) {
  // for-each-ref prints one name and one id per line; reading words in pairs relies on reference
  // names holding no spaces.
  std::map<std::string, std::string> refs;
  std::istringstream lines(repo.git_line("for-each-ref --format='%(refname) %(objectname)'"));
  std::string name, id;
  while (lines >> name >> id) refs[name] = id;
  return refs;
}

void expect_matches_git(const GitRepo& repo) {
  RefStore store(repo.git_dir());
  std::map<std::string, std::string> expected = git_refs(repo);
  // for-each-ref never lists HEAD, so it is added by hand. RefStore::list must give exactly these
  // names, each resolving, symbolic ones included, to the id that git's rev-parse reports.
  expected["HEAD"] = repo.rev_parse("HEAD");
  std::map<std::string, std::string> listed;
  for (const Reference& ref : store.list()) {
    listed[ref.name] = store.resolve(ref.name).hex();
  }
  EXPECT_EQ(listed, expected);
  for (const auto& [name, id] : expected) {
    EXPECT_EQ(store.resolve(name).hex(), repo.rev_parse(name)) << name;
  }
}

class RefReadTest : public ::testing::Test {
 protected:
  // first carries the light and annotated tags, side and origin/main; second moves main on; alias
  // and origin/HEAD are symbolic references to main and origin/main.
  void SetUp() override {
    first_ = repo_.commit("first");
    repo_.git_line("tag light");
    repo_.git_line("tag -a -m annotated annotated");
    repo_.git_line("branch side");
    second_ = repo_.commit("second");
    repo_.git_line("symbolic-ref refs/heads/alias refs/heads/main");
    repo_.git_line("update-ref refs/remotes/origin/main " + first_);
    repo_.git_line("symbolic-ref refs/remotes/origin/HEAD refs/remotes/origin/main");
  }
  GitRepo repo_;
  std::string first_, second_;
};

TEST_F(RefReadTest, LooseReferencesMatchGit) { expect_matches_git(repo_); }

TEST_F(RefReadTest, PackedReferencesWithPeeledTagsMatchGit) {
  repo_.git_line("pack-refs --all");
  // The packed file must hold a ^ peel line for the annotated tag, so the parser's handling of
  // that line is exercised.
  ASSERT_NE(read_file(repo_.file("packed-refs")).find("\n^"), std::string::npos);
  expect_matches_git(repo_);
  // A loose file written after packing shadows the packed entry.
  std::string third = repo_.commit("third");
  expect_matches_git(repo_);
  EXPECT_EQ(RefStore(repo_.git_dir()).resolve("refs/heads/main").hex(), third);
}

TEST_F(RefReadTest, ListIsInByteOrderAndKeepsSymbolicReferences) {
  repo_.git_line("pack-refs --all");
  // In byte order, uppercase Z sorts before lowercase a, and HEAD sorts before every refs/ name.
  repo_.git_line("branch Zed");  // loose, sorts before the packed "refs/heads/alias"
  // Neither a Git program's lock file nor a linked directory (here a loop) is listed.
  write_file(repo_.file("refs/heads/side.lock"), "half written");
  std::filesystem::create_directory_symlink("..", repo_.file("refs/heads/loop"));
  RefStore store(repo_.git_dir());
  std::vector<Reference> refs = store.list();
  std::vector<std::string> names;
  for (const Reference& ref : refs) names.push_back(ref.name);
  EXPECT_EQ(names, (std::vector<std::string>{"HEAD", "refs/heads/Zed", "refs/heads/alias",
                                             "refs/heads/main", "refs/heads/side",
                                             "refs/remotes/origin/HEAD", "refs/remotes/origin/main",
                                             "refs/tags/annotated", "refs/tags/light"}));
  // HEAD and alias keep their symbolic targets in the listing, while main, at index 3, is a plain
  // reference.
  EXPECT_TRUE(refs[0].symbolic);
  EXPECT_EQ(refs[0].target, "refs/heads/main");
  EXPECT_TRUE(refs[2].symbolic);
  EXPECT_FALSE(refs[3].symbolic);
}

TEST_F(RefReadTest, HeadStates) {
  RefStore store(repo_.git_dir());
  Head head = store.head();
  EXPECT_FALSE(head.detached);
  EXPECT_EQ(head.target, "refs/heads/main");
  EXPECT_EQ(head.branch, "refs/heads/main");
  EXPECT_EQ(head.commit->hex(), second_);

  repo_.git_line("checkout -q --detach " + first_);
  head = store.head();
  EXPECT_TRUE(head.detached);
  // When detached, branch is HEAD itself.
  EXPECT_EQ(head.branch, "HEAD");
  EXPECT_EQ(head.commit->hex(), first_);

  // An orphan branch has no commit yet: HEAD names refs/heads/fresh, but resolving HEAD fails.
  repo_.git_line("checkout -q --orphan fresh");
  head = store.head();
  EXPECT_TRUE(head.unborn());
  EXPECT_EQ(head.branch, "refs/heads/fresh");
  EXPECT_EQ(error_text([&] { store.resolve("HEAD"); }), "reference not found");

  // HEAD through an alias that points at the branch: the end of the chain moves.
  repo_.git_line("symbolic-ref HEAD refs/heads/alias");
  // target is HEAD's first hop, alias, while branch is the end of the chain, main.
  head = store.head();
  EXPECT_EQ(head.target, "refs/heads/alias");
  EXPECT_EQ(head.branch, "refs/heads/main");
}

TEST_F(RefReadTest, EmptyHeadFallsBackToPackedEntry) {
  // An empty HEAD file gives way to a HEAD line in packed-refs.
  write_file(repo_.file("HEAD"), "");
  write_file(repo_.file("packed-refs"), first_ + " HEAD\n");
  EXPECT_EQ(RefStore(repo_.git_dir()).resolve("HEAD").hex(), first_);
}

std::string error_of(RefStore& store, const std::string& name) {
  return error_text([&] { store.resolve(name); });
}

TEST_F(RefReadTest, ResolutionFailures) {
  RefStore store(repo_.git_dir());
  write_file(repo_.file("refs/heads/empty"), "");
  // torn holds 17 hex digits, too short for an id; loop-a and loop-b name each other and end at
  // the step limit; dangling names a reference that does not exist.
  write_file(repo_.file("refs/heads/torn"), first_.substr(0, 17));
  write_file(repo_.file("refs/heads/loop-a"), "ref: refs/heads/loop-b\n");
  write_file(repo_.file("refs/heads/loop-b"), "ref: refs/heads/loop-a\n");
  write_file(repo_.file("refs/heads/dangling"), "ref: refs/heads/nowhere\n");
  struct Case {
    std::string name, error;
  } cases[] = {
      {"refs/heads/empty", "ref file is empty"},
      {"refs/heads/torn", "malformed ref file \"refs/heads/torn\""},
      {"refs/heads/loop-a", "max. recursion level reached"},
      {"refs/heads/dangling", "reference not found"},
      {"refs/heads/missing", "reference not found"},
      {"refs/heads/../../config", "invalid reference name \"refs/heads/../../config\""},
  };
  // A name that climbs out of refs with .. fails with the invalid reference name error, naming it
  // in quotes.
  for (const Case& c : cases) EXPECT_EQ(error_of(store, c.name), c.error) << c.name;
}

TEST_F(RefReadTest, ChainOfMaximumLengthResolves) {
  // refs/chain/0 -> refs/chain/1 -> ... -> refs/chain/N, which holds an id.
  auto make_chain = [&](int steps) {
    for (int i = 0; i < steps; ++i) {
      write_file(repo_.file("refs/chain/" + std::to_string(i)),
                 "ref: refs/chain/" + std::to_string(i + 1) + "\n");
    }
    write_file(repo_.file("refs/chain/" + std::to_string(steps)), first_ + "\n");
  };
  RefStore store(repo_.git_dir());
  make_chain(kMaxSymbolicSteps);
  // With kMaxSymbolicSteps links, follow reports that many steps, and the chain still resolves to
  // first.
  EXPECT_EQ(store.follow("refs/chain/0").steps, kMaxSymbolicSteps);
  EXPECT_EQ(store.resolve("refs/chain/0").hex(), first_);
  // Rewriting with one more link turns refs/chain/N into a link too, so the limit is passed.
  make_chain(kMaxSymbolicSteps + 1);
  EXPECT_EQ(error_of(store, "refs/chain/0"), "max. recursion level reached");
}

TEST(PackedRefsTest, ParsesAndRejects) {
  const std::string a(40, 'a'), b(40, 'b');
  // The header line is skipped, and the ^ line peels refs/tags/v1 without making an entry, so two
  // entries remain.
  PackedRefs refs = PackedRefs::parse("# pack-refs with: peeled fully-peeled sorted \n" + a +
                                      " refs/tags/v1\n^" + b + "\n" + b + " refs/heads/main\n");
  ASSERT_EQ(refs.entries().size(), 2u);
  EXPECT_EQ(refs.find("refs/tags/v1")->hex(), a);
  EXPECT_EQ(refs.find("refs/heads/main")->hex(), b);
  // find matches whole names only, so a prefix of main is not found.
  EXPECT_FALSE(refs.find("refs/heads/ma"));

  // Unsorted input still finds every name; the last line of a duplicate wins.
  refs = PackedRefs::parse(b + " refs/z\n" + a + " refs/a\n" + a + " refs/z\n");
  EXPECT_EQ(refs.find("refs/a")->hex(), a);
  EXPECT_EQ(refs.find("refs/z")->hex(), a);
  EXPECT_EQ(refs.entries().size(), 2u);

  // The rejected lines are: an id without a name, an empty name, no space, 39 hex digits, a blank
  // line, a name with a space, and non-hex digits.
  for (const std::string& bad : std::vector<std::string>{
           a + "\n", a + " \n", a + "refs/x\n", a.substr(1) + " refs/x\n", std::string("\n"),
           a + " refs/x y\n", "zz" + a.substr(2) + " refs/x\n"}) {
    EXPECT_EQ(error_text([&] { PackedRefs::parse(bad); }), "malformed packed-ref") << bad;
  }
}

TEST_F(RefReadTest, MalformedPackedRefsFailsResolution) {
  // The store is built over the garbage file without error; the error shows up when resolving a
  // name with no loose file reads packed-refs.
  write_file(repo_.file("packed-refs"), "garbage\n");
  RefStore store(repo_.git_dir());
  EXPECT_EQ(error_of(store, "refs/heads/gone"), "malformed packed-ref");
}

}  // namespace
}  // namespace gitclient
