/*
 * Checks how RemoteRefs turns a server's Advertisement into named references. When no symref
 * capability names HEAD's target, the target is inferred from the branches that carry HEAD's id.
 * Symref chains are followed up to RemoteRefs::kMaxSymbolicSteps hops, and bad or unresolvable
 * input throws with fixed texts. All but the last test build advertisements by hand through
 * advertisement(); the last parses what a real repository advertises from a GitSandbox.
 */
#include "gitclient/protocol/remote_refs.h"

#include <gtest/gtest.h>

#include "gitclient/error.h"
#include "support/error_text.h"
#include "support/git_fixture.h"

namespace gitclient {
namespace {

const ObjectId kA = *ObjectId::from_hex(std::string(40, 'a'));
const ObjectId kB = *ObjectId::from_hex(std::string(40, 'b'));

// The default capability string carries no symref, so HEAD's target has to be found from the ids
// of the references alone.
Advertisement advertisement(std::optional<ObjectId> head,
                            std::vector<std::pair<std::string, ObjectId>> refs,
                            std::string_view capabilities = "ofs-delta") {
  Advertisement ad;
  ad.head = head;
  ad.references = std::move(refs);
  ad.capabilities = Capabilities::parse(capabilities);
  return ad;
}

// Returns the text of the exception the action throws, so one comparison checks both that it fails
// and how.
std::string error_of(const auto& action) { return testing::error_text(action); }

TEST(RemoteRefs, HeadWithoutSymrefNamesABranchWithItsId) {
  const struct {
    std::vector<std::pair<std::string, ObjectId>> refs;
    std::string target;
  } cases[] = {
      {{{"refs/heads/zeta", kA}, {"refs/heads/master", kA}, {"refs/heads/alpha", kA}},
       "refs/heads/master"},
      {{{"refs/heads/zeta", kA}, {"refs/heads/master", kB}, {"refs/heads/alpha", kA}},
       "refs/heads/alpha"},
      {{{"refs/tags/v1", kA}, {"refs/heads/main", kA}}, "refs/heads/main"},
  };
  // The cases show the choice: master wins when it carries HEAD's id; otherwise alpha is taken
  // over zeta although zeta comes first in the input; and a tag is passed over for a branch.
  for (const auto& c : cases) {
    const RemoteRefs refs = RemoteRefs::from_advertisement(advertisement(kA, c.refs));
    const RemoteRefs::Ref* head = refs.find("HEAD");
    ASSERT_NE(head, nullptr);
    EXPECT_TRUE(head->symbolic());
    EXPECT_EQ(head->target, c.target);
    // HEAD is listed first whatever order the advertised references come in.
    EXPECT_EQ(refs.all().front().name, "HEAD");
    EXPECT_EQ(refs.resolve("HEAD"), kA);
  }
}

TEST(RemoteRefs, Failures) {
  const std::string not_found = "unexpected client error: reference not found";
  const std::string bad_symref =
      "unexpected client error: unexpected client error: bad number of `:` in symref value ";
  const struct {
    Advertisement ad;
    std::string error;
  } cases[] = {
      {advertisement(kA, {{"refs/heads/main", kB}}), not_found},
      {advertisement(std::nullopt, {{"refs/heads/main", kB}}), not_found},
      {advertisement(kA, {{"refs/heads/main", kA}}, "symref=HEAD"), bad_symref + "(\"HEAD\")"},
      {advertisement(kA, {{"refs/heads/main", kA}}, "symref=HEAD:a:b"),
       bad_symref + "(\"HEAD:a:b\")"},
  };
  // The first two cases fail because no branch carries HEAD's id or no HEAD id is given at all;
  // the last two fail because a symref value needs exactly one colon.
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { RemoteRefs::from_advertisement(c.ad); }), c.error);
  }
}

TEST(RemoteRefs, ResolvesThroughSymrefsWithinTheStepLimit) {
  // s0 -> s1 -> ... -> s1023 -> refs/heads/main: 1024 steps from s0.
  std::string caps = "symref=HEAD:refs/heads/main symref=loop:loop symref=HEAD2:refs/heads/gone";
  // The loop adds kMaxSymbolicSteps links, the last pointing at refs/heads/main, so s0 needs
  // exactly the allowed number of steps.
  for (int i = 0; i < RemoteRefs::kMaxSymbolicSteps; ++i) {
    const std::string next = i + 1 < RemoteRefs::kMaxSymbolicSteps
                                 ? std::string("s").append(std::to_string(i + 1))
                                 : "refs/heads/main";
    caps += " symref=s" + std::to_string(i) + ":" + next;
  }
  // beyond adds one more hop before s0, which puts it one over the limit.
  caps += " symref=beyond:s0";
  const RemoteRefs refs =
      RemoteRefs::from_advertisement(advertisement(kB, {{"refs/heads/main", kA}}, caps));

  EXPECT_EQ(refs.resolve("HEAD"), kA);  // symref wins over HEAD's own id
  EXPECT_EQ(refs.resolve("refs/heads/main"), kA);
  EXPECT_EQ(refs.resolve("s0"), kA);
  EXPECT_EQ(error_of([&] { refs.resolve("beyond"); }), "max. recursion level reached");
  // loop names itself and never ends, so it stops at the same limit.
  EXPECT_EQ(error_of([&] { refs.resolve("loop"); }), "max. recursion level reached");
  // HEAD2 names a branch that was never advertised.
  EXPECT_EQ(error_of([&] { refs.resolve("HEAD2"); }), "reference not found");
  EXPECT_EQ(error_of([&] { refs.resolve("refs/heads/none"); }), "reference not found");
}

TEST(RemoteRefs, DetachedHeadOfARealServer) {
  testing::GitSandbox sandbox;
  sandbox.git("init -q -b zeta repo");
  sandbox.git("-C repo commit -q --allow-empty -m one");
  sandbox.git("-C repo branch alpha");
  sandbox.git("-C repo checkout -q --detach");
  // The rev-parse output ends with a line feed, so only the first 40 characters are taken.
  const ObjectId head = *ObjectId::from_hex(sandbox.git("-C repo rev-parse HEAD").substr(0, 40));

  auto refs = RemoteRefs::from_advertisement(parse_advertisement(sandbox.advertise("repo")));
  // A detached HEAD is advertised without a symref; zeta and alpha both carry its id, and alpha is
  // the one chosen.
  EXPECT_EQ(refs.find("HEAD")->target, "refs/heads/alpha");
  EXPECT_EQ(refs.resolve("HEAD"), head);

  // The new commit moves HEAD to an id that no branch carries, so building the refs throws.
  sandbox.git("-C repo commit -q --allow-empty -m two");  // HEAD now on no branch
  EXPECT_EQ(error_of([&] {
              RemoteRefs::from_advertisement(parse_advertisement(sandbox.advertise("repo")));
            }),
            "unexpected client error: reference not found");
}

}  // namespace
}  // namespace gitclient
