/*
 * Checks match_refspecs, which resolves each parsed Refspec against a RemoteRefs and returns
 * MatchedRef entries pairing a remote name with a local name and an id. The tests pass refspec
 * strings through match(), which parses them and renders every match as text, against remotes
 * built by remote(). They cover how a short source is looked up, how patterns and exact ids
 * expand, the error for an absent source, and the skipping of names a local reference could not
 * take.
 */
#include "gitclient/pull/ref_matching.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gitclient/error.h"

namespace {

using gitclient::Advertisement;
using gitclient::Capabilities;
using gitclient::MatchedRef;
using gitclient::ObjectId;
using gitclient::Refspec;
using gitclient::RemoteRefs;

// Every id is one hex digit repeated 40 times, so describe() can show it by its first character.
ObjectId id(char digit) { return *ObjectId::from_hex(std::string(40, digit)); }

// A remote whose HEAD names refs/heads/main, with the given references.
RemoteRefs remote(std::vector<std::pair<std::string, ObjectId>> references) {
  // HEAD carries id 1 and a symref to refs/heads/main, so HEAD resolves to main's id whenever main
  // is listed.
  Advertisement ad;
  ad.references = std::move(references);
  ad.head = id('1');
  ad.capabilities = Capabilities::parse("symref=HEAD:refs/heads/main");
  return RemoteRefs::from_advertisement(ad);
}

// "remote name -> local name @ id digit" of every match, in order.
std::vector<std::string> describe(const std::vector<MatchedRef>& matches) {
  std::vector<std::string> out;
  for (const MatchedRef& m : matches) {
    // Only the first hex digit of the id is printed, which is enough because id() repeats one
    // digit.
    out.push_back(m.remote_name + " -> " + m.local_name + " @ " + m.id.hex().substr(0, 1));
  }
  return out;
}

std::vector<std::string> match(const std::vector<std::string>& specs, const RemoteRefs& refs) {
  std::vector<Refspec> parsed;
  for (const std::string& spec : specs) parsed.push_back(Refspec::parse(spec));
  return describe(gitclient::match_refspecs(parsed, refs));
}

TEST(RefMatching, ShortNamesFollowTheLookupOrder) {
  RemoteRefs refs = remote({{"refs/heads/main", id('1')},
                            {"refs/tags/main", id('2')},
                            {"refs/heads/topic", id('3')},
                            {"refs/remotes/up/HEAD", id('4')}});
  struct Case {
    std::string spec;
    std::string expected;
  };
  // main matches refs/tags/main before refs/heads/main, up matches refs/remotes/up/HEAD, and a
  // bare destination such as x is placed under refs/heads/.
  const Case cases[] = {
      {"refs/heads/main:x", "refs/heads/main -> refs/heads/x @ 1"},  // as written first
      {"main:x", "refs/tags/main -> refs/heads/x @ 2"},              // tags before heads
      {"topic:refs/t", "refs/heads/topic -> refs/t @ 3"},
      {"up:refs/u", "refs/remotes/up/HEAD -> refs/u @ 4"},
      {"HEAD:refs/remotes/origin/HEAD", "HEAD -> refs/remotes/origin/HEAD @ 1"},  // symbolic
  };
  for (const Case& c : cases) {
    EXPECT_EQ(match({c.spec}, refs), std::vector<std::string>{c.expected}) << c.spec;
  }
}

TEST(RefMatching, PatternsKeepRefspecOrderAndExactCommitsMatchThemselves) {
  RemoteRefs refs = remote({{"refs/heads/main", id('1')}, {"refs/tags/v1", id('2')}});
  // Matches come in refspec order, here tags before heads; the 40-digit id is not advertised, yet
  // it still matches itself with id a.
  EXPECT_EQ(match({"refs/tags/*:refs/tags/*", "+refs/heads/*:refs/remotes/origin/*",
                   std::string(40, 'a') + ":refs/pinned"},
                  refs),
            (std::vector<std::string>{"refs/tags/v1 -> refs/tags/v1 @ 2",
                                      "refs/heads/main -> refs/remotes/origin/main @ 1",
                                      std::string(40, 'a') + " -> refs/pinned @ a"}));
}

TEST(RefMatching, MissingSourceFailsWithItsQuotedName) {
  RemoteRefs refs = remote({{"refs/heads/main", id('1')}});
  try {
    // The first refspec would match, yet the whole call throws; the quote inside the name is
    // escaped in the message.
    match({"refs/heads/main:refs/a", "gone\"x:refs/b"}, refs);
    FAIL() << "no error";
  } catch (const gitclient::Error& e) {
    EXPECT_STREQ(e.what(), "couldn't find remote ref \"gone\\\"x\"");
  }
}

TEST(RefMatching, PatternsPassOverNamesThatCannotBeStored) {
  RemoteRefs refs = remote({{"refs/heads/main", id('1')},
                            {"refs/heads/../../config", id('2')},
                            {"refs/heads/a/../../../x", id('2')},
                            {"refs/heads/x.lock", id('2')},
                            {"refs/heads/", id('2')},
                            {"refs/heads/a\\b", id('2')},
                            {"refs/heads/ctl\x01", id('2')},
                            {"refs/heads/nul", id('2')},  // devices on Windows
                            {"refs/heads/COM1.txt", id('2')},
                            {"refs/heads/con/x", id('2')},
                            {"refs/heads/main.lock", id('2')}});
  // Under the pattern only main maps. The other names are dropped without an error: those with ..,
  // a .lock ending, an empty last part, a backslash, a control character or a Windows device name.
  EXPECT_EQ(match({"+refs/heads/*:refs/remotes/origin/*"}, refs),
            std::vector<std::string>{"refs/heads/main -> refs/remotes/origin/main @ 1"});
  // A valid name that the destination turns into an invalid one goes too.
  RemoteRefs at = remote({{"refs/heads/main", id('1')}, {"refs/heads/a@", id('2')}});
  // refs/heads/a@ is itself valid but maps to refs/r/a@{x}, which holds @{, so it is dropped.
  EXPECT_EQ(match({"refs/heads/*:refs/r/*{x}"}, at),
            std::vector<std::string>{"refs/heads/main -> refs/r/main{x} @ 1"});
}

}  // namespace
