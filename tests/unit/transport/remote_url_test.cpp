#include "gitclient/transport/remote_url.h"

#include <gtest/gtest.h>

#include "gitclient/error.h"
#include "platform/file_system.h"
#include "support/error_text.h"

namespace gitclient {
namespace {

std::string failure_of(std::string_view text) {
  return testing::error_text([&] { classify_remote_url(text, "/top"); });
}

TEST(RemoteUrl, RefusedKindsFailWithTheirTexts) {
  struct Case {
    const char* url;
    const char* text;
  } cases[] = {
      {"git@example.com:team/repo.git", "invalid auth method"},
      {"example.com:repo", "invalid auth method"},
      {"user@host:22:repo", "invalid auth method"},
      {"us er@host:repo", "invalid auth method"},
      {"ssh://example.com/repo", "invalid auth method"},
      {"SSH://example.com/repo", "invalid auth method"},
      {"git://example.com/repo", "invalid auth method"},
      {"ftp://example.com/repo", "unsupported scheme \"ftp\""},
      {"Ftp://example.com/repo", "unsupported scheme \"ftp\""},
      {"/abs://x", "permanent client error: invalid endpoint: /abs://x"},
      {"a/b://c", "permanent client error: invalid endpoint: a/b://c"},
      {"http://a b/", "parse \"http://a b/\": invalid character \" \" in host name"},
      {"http://host:8x/", "parse \"http://host:8x/\": invalid port \":8x\" after host"},
      {"http://u:secret@host:8x/",
       "parse \"http://u:***@host:8x/\": invalid port \":8x\" after host"},
      {"http://host/%zz", "parse \"http://host/%zz\": invalid URL escape \"%zz\""},
      {"http://[::1/", "parse \"http://[::1/\": missing ']' in host"},
      {"http://ho\x01st/", "parse \"http://ho\\x01st/\": invalid control character in URL"},
      {"http://u ser@host/", "parse \"http://u ser@host/\": invalid userinfo"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_of(c.url), c.text) << c.url;
}

TEST(RemoteUrl, LocalPathsAreMadeAbsoluteAgainstTheWorkTree) {
  const bool windows = platform::path_separator() == '\\';
  // The top of the working copy, which is not the current directory.
  const std::string work_tree = windows ? "C:\\top\\work tree" : "/top/work tree";
  const auto joined = [&](const char* path) { return platform::join_path(work_tree, path); };
  struct Case {
    const char* url;
    std::string path;  // empty: a form with no meaning of its own on this platform
  } cases[] = {
      {"/srv/repo.git", windows ? "" : "/srv/repo.git"},
      {"repo.git", joined("repo.git")},
      {".", work_tree},
      {"../up.git", joined("../up.git")},
      {"./sub/repo", joined("./sub/repo")},
      {"C:\\repo", windows ? "C:\\repo" : joined("C:\\repo")},  // a drive letter, not a host
      {"host:\\path", joined("host:\\path")},  // a path may not begin with a backslash
      {"host:", joined("host:")},
      {"dir/host:path", joined("dir/host:path")},  // "/" before the colon
      {"file:///srv/repo.git", windows ? "" : "/srv/repo.git"},
      {"file:///srv/my%20repo", windows ? "" : "/srv/my repo"},
      {"file:///C:/repo", windows ? "C:/repo" : joined("C:/repo")},
  };
  for (const Case& c : cases) {
    RemoteUrl remote = classify_remote_url(c.url, work_tree);
    EXPECT_EQ(remote.kind, RemoteKind::kLocal) << c.url;
    if (!c.path.empty()) {
      EXPECT_EQ(remote.local_path, c.path) << c.url;
    }
  }
}

TEST(RemoteUrl, EndpointTextIsRebuiltFromTheParts) {
  struct Case {
    const char* url;
    const char* endpoint;
  } cases[] = {
      {"http://example.com/repo.git", "http://example.com/repo.git"},
      {"HTTP://Example.com:80/repo.git", "http://Example.com/repo.git"},
      {"https://example.com:443/repo", "https://example.com/repo"},
      {"https://example.com:80/repo", "https://example.com:80/repo"},
      {"http://example.com:8080/repo/", "http://example.com:8080/repo/"},
      {"http://example.com", "http://example.com"},
      {"http://[::1]:8080/r", "http://[::1]:8080/r"},
      {"http://user:pa%20ss@host/r", "http://user:pa%20ss@host/r"},
      {"http://us%2Fer:p%3Fw@host/r", "http://us%2Fer:p%3Fw@host/r"},
      {"http://user@host/r", "http://user@host/r"},
      {"http://user:@host/r", "http://user:@host/r"},
      {"http://host/a%2Fb?x=1#frag", "http://host/a%2Fb?x=1#frag"},
  };
  for (const Case& c : cases) {
    RemoteUrl remote = classify_remote_url(c.url, "/top");
    ASSERT_EQ(remote.kind, RemoteKind::kHttp) << c.url;
    EXPECT_EQ(endpoint_text(remote.url), c.endpoint) << c.url;
  }
}

TEST(RemoteUrl, ScpLikeForm) {
  EXPECT_TRUE(is_scp_like("host:path"));
  EXPECT_TRUE(is_scp_like("u@h:123:path"));
  EXPECT_TRUE(is_scp_like("ho:123:"));  // the digits are the path then
  EXPECT_FALSE(is_scp_like("c:path"));
  EXPECT_FALSE(is_scp_like("h o:path"));
  EXPECT_FALSE(is_scp_like("a/b:path"));
  EXPECT_FALSE(is_scp_like("nocolon"));
}

TEST(Url, RedactPasswordKeepsTheRest) {
  EXPECT_EQ(redact_password("https://user:secret@host:8443/r?q#f"),
            "https://user:***@host:8443/r?q#f");
  EXPECT_EQ(redact_password("https://user@host/r"), "https://user@host/r");
  EXPECT_EQ(redact_password("https://user:@host/r"), "https://user:***@host/r");
  EXPECT_EQ(redact_password("https://host/a:b@c"), "https://host/a:b@c");
  EXPECT_EQ(redact_password("https://u:p@ss@host/"), "https://u:***@host/");
  EXPECT_EQ(redact_password("not a url"), "not a url");
}

TEST(Url, ResolvesLocationReferences) {
  Url base = parse_url("http://host:8080/a/b/info/refs?service=git-upload-pack");
  struct Case {
    const char* location;
    const char* target;
  } cases[] = {
      {"https://other/x/info/refs", "https://other/x/info/refs"},
      {"//other:1/y", "http://other:1/y"},
      {"/root/info/refs?s=1", "http://host:8080/root/info/refs?s=1"},
      {"../c/info/refs", "http://host:8080/a/b/c/info/refs"},
      {"info2", "http://host:8080/a/b/info/info2"},
      {"?q=2", "http://host:8080/a/b/info/refs?q=2"},
      {"/a/./b/../c", "http://host:8080/a/c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(url_text(resolve_reference(base, parse_url(c.location))), c.target) << c.location;
  }
}

}  // namespace
}  // namespace gitclient
