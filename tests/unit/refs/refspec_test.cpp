/*
 * Checks how refspecs are parsed and rejected with fixed error texts, how they match remote names
 * and map them to local names, and which names pass the reference-name check. Every refspec test
 * first builds a Refspec with parse and then asks it about one name or property. Errors are
 * compared as whole texts through error_text, and kNoError marks the specs expected to parse.
 */
#include "gitclient/refs/refspec.h"

#include <gtest/gtest.h>

#include "gitclient/error.h"
#include "gitclient/refs/reference_name.h"
#include "support/error_text.h"

namespace {

using gitclient::Refspec;
using gitclient::testing::error_text;
using gitclient::testing::kNoError;

TEST(Refspec, ParseValidates) {
  const std::pair<const char*, const char*> cases[] = {
      {"+refs/heads/*:refs/remotes/origin/*", kNoError},
      {"refs/heads/main:refs/remotes/origin/main", kNoError},
      {":refs/x", kNoError},
      {"refs/heads/main", "malformed refspec, separators are wrong"},
      {"refs/heads/main:", "malformed refspec, separators are wrong"},
      {"+a:b:c", "malformed refspec, separators are wrong"},
      {"+", "malformed refspec, separators are wrong"},
      {"refs/heads/*:refs/remotes/origin/main",
       "malformed refspec, mismatched number of wildcards"},
      {"refs/heads/main:refs/remotes/*", "malformed refspec, mismatched number of wildcards"},
      {"refs/*/x/*:refs/*/y/*", "malformed refspec, mismatched number of wildcards"},
  };
  for (const auto& [text, error] : cases) {
    EXPECT_EQ(error_text([&] { Refspec::parse(text); }), error) << text;
  }
}

TEST(Refspec, MatchesAndMapsNames) {
  // local is compared only when matches is true, so the rows that do not match carry an empty
  // string.
  struct Case {
    const char* spec;
    const char* remote;
    bool matches;
    const char* local;  // when it matches
  };
  const Case cases[] = {
      {"+refs/heads/*:refs/remotes/origin/*", "refs/heads/main", true, "refs/remotes/origin/main"},
      {"+refs/heads/*:refs/remotes/origin/*", "refs/heads/a/b", true, "refs/remotes/origin/a/b"},
      {"+refs/heads/*:refs/remotes/origin/*", "refs/tags/v1", false, ""},
      {"refs/heads/*-rc:refs/rc/*", "refs/heads/v2-rc", true, "refs/rc/v2"},
      {"refs/heads/*-rc:refs/rc/*", "refs/heads/v2", false, ""},
      {"refs/heads/ab*ba:refs/x/*", "refs/heads/aba", false, ""},  // prefix and suffix overlap
      {"refs/tags/*:refs/tags/*", "refs/tags/v1", true, "refs/tags/v1"},
      {"refs/heads/main:refs/remotes/origin/main", "refs/heads/main", true,
       "refs/remotes/origin/main"},
      {"refs/heads/main:refs/remotes/origin/main", "refs/heads/mainline", false, ""},
      {"main:tracking", "main", true, "refs/heads/tracking"},
      {"refs/heads/*:*", "refs/heads/topic", true, "refs/heads/topic"},
  };
  for (const Case& c : cases) {
    Refspec spec = Refspec::parse(c.spec);
    EXPECT_EQ(spec.matches(c.remote), c.matches) << c.spec << " " << c.remote;
    if (c.matches) {
      EXPECT_EQ(spec.local_name(c.remote), c.local) << c.spec;
    }
  }
}

TEST(Refspec, ExactCommitsAndShortNames) {
  // A source of 40 hex characters in either case is an exact commit, while 16 hex characters or a
  // pattern are not; with no leading plus, force is off.
  Refspec exact = Refspec::parse("0123456789abcdef0123456789ABCDEF01234567:refs/heads/pinned");
  EXPECT_TRUE(exact.is_exact_commit());
  EXPECT_FALSE(exact.force());
  EXPECT_FALSE(Refspec::parse("0123456789abcdef:refs/x").is_exact_commit());
  EXPECT_FALSE(Refspec::parse("refs/heads/*:refs/x/*").is_exact_commit());

  // A short source name expands to this ordered lookup list, from the name as given through the
  // tag, branch and remote forms to the remote's HEAD.
  EXPECT_EQ(Refspec::parse("main:x").candidate_names(),
            (std::vector<std::string>{"main", "refs/main", "refs/tags/main", "refs/heads/main",
                                      "refs/remotes/main", "refs/remotes/main/HEAD"}));
}

TEST(ReferenceName, FollowsCheckRefFormat) {
  const char* valid[] = {"refs/heads/main",     "refs/heads/feature/x-1", "refs/heads/a.b",
                         "refs/heads/\xC3\xA9", "refs/heads/@",           "refs/heads/a@b"};
  // One-level names such as "main" or "@" fail, and so do control bytes and DEL. A component
  // starting with a dot fails, so ".lock" counts even as a whole component. An "@" followed by "{"
  // fails, while bytes above 0x7f such as UTF-8 letters pass.
  const char* invalid[] = {"refs/heads/",
                           "refs/heads//x",
                           "refs/heads/.x",
                           "refs/heads/x.lock",
                           "refs/heads/a..b",
                           "refs/heads/a b",
                           "refs/heads/a~b",
                           "refs/heads/a^b",
                           "refs/heads/a:b",
                           "refs/heads/a?b",
                           "refs/heads/a*b",
                           "refs/heads/a[b",
                           "refs/heads/a\\b",
                           "refs/heads/a\x01",
                           "refs/heads/a\x7f",
                           "refs/heads/x.",
                           "refs/heads/a@{1}",
                           "@",
                           "main",
                           "refs/heads/x/.lock"};
  for (const char* name : valid) EXPECT_TRUE(gitclient::is_valid_reference_name(name)) << name;
  for (const char* name : invalid) EXPECT_FALSE(gitclient::is_valid_reference_name(name)) << name;
}

}  // namespace
