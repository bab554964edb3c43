/*
 * Checks two things on a parsed Config: read_remote_config, which gathers a named remote section's
 * URLs, push URLs and fetch refspecs in file order, and rewrite_url, which applies the url
 * sections' insteadOf prefixes.
 */
#include "gitclient/pull/remote_config.h"

#include <gtest/gtest.h>

#include "gitclient/error.h"
#include "support/error_text.h"

namespace {

using gitclient::Config;

TEST(RemoteConfig, ReadsUrlsAndRefspecsInFileOrder) {
  Config config = Config::parse(
      "[remote \"origin\"]\n"
      "  url = gh:team/repo\n  url = https://plain/x\n  pushurl = gh:push\n"
      "  fetch = +refs/heads/*:refs/remotes/origin/*\n  fetch = refs/tags/v1:refs/tags/v1\n"
      "[url \"https://short.example/\"]\n  insteadOf = gh:\n"
      "[url \"https://long.example/\"]\n  insteadOf = gh:team/\n");
  gitclient::RemoteConfig remote = gitclient::read_remote_config(config, "origin");
  EXPECT_EQ(remote.name, "origin");
  EXPECT_EQ(remote.urls,
            (std::vector<std::string>{"https://long.example/repo", "https://plain/x"}));
  EXPECT_EQ(remote.push_urls, (std::vector<std::string>{"https://short.example/push"}));
  ASSERT_EQ(remote.fetch.size(), 2u);
  EXPECT_TRUE(remote.fetch[0].force());
  EXPECT_EQ(remote.fetch[1].source(), "refs/tags/v1");
}

TEST(RemoteConfig, RewriteUsesTheLastInsteadOfOfASection) {
  Config config = Config::parse(
      "[url \"https://a/\"]\n  insteadOf = x:\n  insteadOf = y:\n"
      "[url \"https://none/\"]\n  pushInsteadOf = x:\n");
  // Only y:, the last insteadOf of its section, rewrites; x: stays as it is, and pushInsteadOf
  // plays no part here.
  EXPECT_EQ(gitclient::rewrite_url(config, "y:repo"), "https://a/repo");
  EXPECT_EQ(gitclient::rewrite_url(config, "x:repo"), "x:repo");
  EXPECT_EQ(gitclient::rewrite_url(config, "z:repo"), "z:repo");
}

TEST(RemoteConfig, Failures) {
  Config config = Config::parse(
      "[remote \"Origin\"]\n  url = x\n[remote \"bad\"]\n  fetch = nocolon\n[remote \"empty\"]\n");
  auto error_of = [&](std::string_view name) {
    return gitclient::testing::error_text([&] { gitclient::read_remote_config(config, name); });
  };
  // A fetch value without a colon fails, while a section with no keys at all is read without
  // error.
  EXPECT_EQ(error_of("origin"), "remote not found");  // the name compares exactly
  EXPECT_EQ(error_of("bad"), "malformed refspec, separators are wrong");
  EXPECT_EQ(error_of("empty"), gitclient::testing::kNoError);
}

}  // namespace
