/*
 * Checks relate_histories, which reports for two commit ids whether each lies in the other's
 * history. It runs on a small merge graph built with the git command line. The fixture records
 * each commit's id under its message, plus the merge's tree, and relate() opens an ObjectStore on
 * the repository to walk it. A set of shallow commits can cut the walk short.
 */
#include "gitclient/pull/history_relation.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "gitclient/error.h"
#include "support/git_fixture.h"

namespace {

using gitclient::HistoryRelation;
using gitclient::ObjectId;
using gitclient::ObjectIdSet;
using gitclient::ObjectStore;
using gitclient::testing::GitRepo;

// A - B - C ---- M
//      \        /
//       D -----'
class HistoryRelationTest : public ::testing::Test {
 protected:
  // D branches from B, and M merges side into main, so M's parents are C and D.
  void SetUp() override {
    for (const char* name : {"A", "B"}) commit(name);
    repo_.git("checkout -q -b side");
    commit("D");
    repo_.git("checkout -q main");
    commit("C");
    repo_.git("merge -q --no-ff -m M side");
    ids_["M"] = rev("HEAD");
    ids_["tree"] = rev("HEAD^{tree}");
  }

  void commit(const std::string& name) {
    repo_.git("commit -q --allow-empty -m " + name);
    ids_[name] = rev("HEAD");
  }
  // Taking the first 40 characters drops the line feed git prints.
  ObjectId rev(const std::string& name) {
    std::string hex = repo_.git("rev-parse " + name);
    return *ObjectId::from_hex(hex.substr(0, 40));
  }

  HistoryRelation relate(const std::string& local, const std::string& target,
                         const ObjectIdSet& shallow = {}) {
    // A store is opened per call on the repository's Git directory.
    ObjectStore store(repo_.git_dir());
    return gitclient::relate_histories(store, ids_.at(local), ids_.at(target), shallow);
  }

  GitRepo repo_;
  std::map<std::string, ObjectId> ids_;
};

TEST_F(HistoryRelationTest, BothWaysOnEveryShape) {
  struct Case {
    const char* local;
    const char* target;
    bool local_in_target;
    bool target_in_local;
  };
  const Case cases[] = {
      {"C", "C", true, true},  {"B", "C", true, false}, {"A", "M", true, false},
      {"C", "B", false, true}, {"M", "A", false, true}, {"C", "D", false, false},
      {"D", "M", true, false},  // through the second parent
      {"M", "D", false, true},
  };
  for (const Case& c : cases) {
    HistoryRelation got = relate(c.local, c.target);
    EXPECT_EQ(got.local_in_target, c.local_in_target) << c.local << " in " << c.target;
    EXPECT_EQ(got.target_in_local, c.target_in_local) << c.target << " in " << c.local;
  }
}

TEST_F(HistoryRelationTest, ShallowCommitsEndTheWalk) {
  // With B shallow, the walk from C ends at B: A, behind B, is not found, while B itself still
  // counts.
  const ObjectIdSet shallow{ids_.at("B")};
  HistoryRelation got = relate("A", "C", shallow);
  EXPECT_FALSE(got.local_in_target);
  EXPECT_FALSE(got.target_in_local);
  EXPECT_TRUE(relate("B", "C", shallow).local_in_target);
}

TEST_F(HistoryRelationTest, ObjectsThatAreNoCommitsAreNotFound) {
  // A tree in either place, or in both, throws the same error as a missing commit.
  for (const auto& [local, target] :
       {std::pair{"C", "tree"}, std::pair{"tree", "C"}, std::pair{"tree", "tree"}}) {
    try {
      relate(local, target);
      ADD_FAILURE() << local << " " << target << ": no error";
    } catch (const gitclient::Error& e) {
      EXPECT_STREQ(e.what(), "object not found");
    }
  }
}

}  // namespace
