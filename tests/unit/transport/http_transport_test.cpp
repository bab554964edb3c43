#include "gitclient/transport/http_transport.h"

#include <gtest/gtest.h>

#include <map>

#include "gitclient/error.h"
#include "gitclient/protocol/advertisement.h"
#include "gitclient/transport/remote_url.h"
#include "support/error_text.h"

namespace gitclient {
namespace {

using namespace std::string_literals;

struct ScriptedAnswer {
  int status = 200;
  std::string location;  // sent as "Location" when not empty
  std::string body = "0000";
  bool endless = false;  // the body repeats until the reader stops
};

// An HttpClient that answers from a script by URL and records each request as
// "METHOD URL" with " auth" when it carried the credentials.
class FakeHttpClient final : public platform::HttpClient {
 public:
  FakeHttpClient(std::map<std::string, ScriptedAnswer> script, std::vector<std::string>& log,
                 size_t& pieces)
      : script_(std::move(script)), log_(log), pieces_(pieces) {}

  platform::HttpResponse send(const platform::HttpRequest& request,
                              platform::HttpAnswerHandler& handler) override {
    const std::string url = request.url.text();
    bool auth = false;
    for (const auto& header : request.headers) auth = auth || header.name == "Authorization";
    log_.push_back(request.method + " " + url + (auth ? " auth" : ""));
    auto found = script_.find(url);
    ScriptedAnswer answer = found == script_.end() ? ScriptedAnswer{} : found->second;
    platform::HttpResponse head;
    head.status = answer.status;
    if (!answer.location.empty()) head.headers.push_back({"Location", answer.location});
    handler.on_head(head);
    // An endless body stops only when the handler ends the transfer; the
    // bound keeps a faulty handler from looping for ever.
    for (size_t i = 0; i < (answer.endless ? 100000 : 1); ++i) {
      ++pieces_;
      handler.on_body(answer.body);
    }
    return head;
  }

 private:
  std::map<std::string, ScriptedAnswer> script_;
  std::vector<std::string>& log_;
  size_t& pieces_;
};

class NullSink final : public ByteSink {
 public:
  void write(std::string_view) override {}
};

struct Exchange {
  std::vector<std::string> requests;
  std::string error;  // testing::kNoError when discovery and pack request went through
  std::string advertisement;
  size_t pieces = 0;  // body pieces handed to the transport
};

// Discovers from `url` and then posts a pack request, as a fetch does.
Exchange exchange(const std::string& url, std::map<std::string, ScriptedAnswer> script) {
  Exchange out;
  out.error = testing::error_text([&] {
    RemoteUrl remote = classify_remote_url(url, "/top");
    HttpTransport transport(
        remote.url, BasicAuth{"alice", "s3cret"}, "refresh/test", {},
        std::make_unique<FakeHttpClient>(std::move(script), out.requests, out.pieces));
    out.advertisement = transport.discover();
    NullSink sink;
    transport.fetch("0000", sink);
  });
  return out;
}

constexpr const char* kQuery = "/info/refs?service=git-upload-pack";

ScriptedAnswer redirect(std::string location) { return {302, std::move(location), "", false}; }

TEST(HttpTransport, RedirectAndCredentialRules) {
  const std::string a = "http://a.example/r";
  struct Case {
    const char* name;
    std::string url;
    std::map<std::string, ScriptedAnswer> script;
    std::vector<std::string> requests;
    std::string error;
  } cases[] = {
      {"no redirect",
       a,
       {},
       {"GET " + a + kQuery + " auth", "POST " + a + "/git-upload-pack auth"},
       testing::kNoError},
      {"to https on the same host: the pack request goes without credentials",
       a,
       {{a + kQuery, redirect("https://a.example/r"s + kQuery)}},
       {"GET " + a + kQuery + " auth", "GET https://a.example/r"s + kQuery + " auth",
        "POST https://a.example/r/git-upload-pack"},
       testing::kNoError},
      {"to another host",
       a,
       {{a + kQuery, redirect("http://b.example/s"s + kQuery)}},
       {"GET " + a + kQuery + " auth", "GET http://b.example/s"s + kQuery,
        "POST http://b.example/s/git-upload-pack"},
       testing::kNoError},
      {"to a subdomain",
       a,
       {{a + kQuery, redirect("http://git.a.example/r"s + kQuery)}},
       {"GET " + a + kQuery + " auth", "GET http://git.a.example/r"s + kQuery + " auth",
        "POST http://git.a.example/r/git-upload-pack"},
       testing::kNoError},
      {"to another port",
       a,
       {{a + kQuery, redirect("http://a.example:8080/r"s + kQuery)}},
       {"GET " + a + kQuery + " auth", "GET http://a.example:8080/r"s + kQuery + " auth",
        "POST http://a.example:8080/r/git-upload-pack"},
       testing::kNoError},
      {"credentials once dropped stay dropped",
       a,
       {{a + kQuery, redirect("http://b.example/r"s + kQuery)},
        {"http://b.example/r"s + kQuery, redirect("http://a.example/final"s + kQuery)}},
       {"GET " + a + kQuery + " auth", "GET http://b.example/r"s + kQuery,
        "GET http://a.example/final"s + kQuery, "POST http://a.example/final/git-upload-pack auth"},
       testing::kNoError},
      {"relative location",
       a,
       {{a + kQuery, redirect("/moved/info/refs?service=git-upload-pack")}},
       {"GET " + a + kQuery + " auth", "GET http://a.example/moved"s + kQuery + " auth",
        "POST http://a.example/moved/git-upload-pack auth"},
       testing::kNoError},
      {"https down to http is refused before anything goes out over http",
       "https://a.example/r",
       {{"https://a.example/r"s + kQuery, redirect(a + kQuery)}},
       {"GET https://a.example/r"s + kQuery + " auth"},
       R"(http redirect: changes scheme from "https" to "http")"},
      {"another scheme",
       a,
       {{a + kQuery, redirect("ftp://a.example/r")}},
       {"GET " + a + kQuery + " auth"},
       R"(Get "ftp://a.example/r": http redirect: unsupported scheme "ftp")"},
      {"a final path without /info/refs",
       a,
       {{a + kQuery, redirect("/login")}},
       {"GET " + a + kQuery + " auth", "GET http://a.example/login auth"},
       R"(http redirect: target "/login" does not end with /info/refs)"},
      {"a location without a host goes nowhere",
       a,
       {{a + kQuery, redirect("http:///127.0.0.1:9/r"s + kQuery)}},
       {"GET " + a + kQuery + " auth"},
       R"(Get "http:///127.0.0.1:9/r/info/refs?service=git-upload-pack": )"
       "http: no Host in request URL"},
      {"a configured URL without a host goes nowhere",
       "http:///127.0.0.1:9/x.git",
       {},
       {},
       R"(Get "http:///127.0.0.1:9/x.git/info/refs?service=git-upload-pack": )"
       "http: no Host in request URL"},
      {"an empty host with a port",
       "http://:80/x",
       {},
       {},
       R"(Get "http:///x/info/refs?service=git-upload-pack": http: no Host in request URL)"},
      {"the pack request follows no redirect",
       a,
       {{a + "/git-upload-pack", redirect("/elsewhere")}},
       {"GET " + a + kQuery + " auth", "POST " + a + "/git-upload-pack auth"},
       R"(unexpected client error: Post "http://a.example/r/git-upload-pack": )"
       "http redirect: redirect on non-initial request to /elsewhere"},
  };
  for (const Case& c : cases) {
    Exchange out = exchange(c.url, c.script);
    EXPECT_EQ(out.requests, c.requests) << c.name;
    EXPECT_EQ(out.error, c.error) << c.name;
  }
}

TEST(HttpTransport, NineRedirectsAreFollowedAndATenthFails) {
  const auto hops = [](int count) {
    std::map<std::string, ScriptedAnswer> script;
    for (int i = count; i > 0; --i) {
      script["http://a.example/hop" + std::to_string(i) + kQuery] =
          redirect("/hop" + std::to_string(i - 1) + kQuery);
    }
    return script;
  };
  Exchange nine = exchange("http://a.example/hop9", hops(9));
  EXPECT_EQ(nine.error, testing::kNoError);
  EXPECT_EQ(nine.requests.size(), 11u);
  Exchange ten = exchange("http://a.example/hop10", hops(10));
  EXPECT_EQ(ten.error,
            R"(Get "/hop0/info/refs?service=git-upload-pack": http redirect: too many redirects)");
  EXPECT_EQ(ten.requests.size(), 10u);
}

TEST(HttpTransport, ReadsNoMoreOfAnAnswerThanItNeeds) {
  const std::string url = "http://a.example/r";
  const std::string discovery = url + kQuery;
  const size_t limit = HttpTransport::kShownBodyLimit;

  // A failure text shows the start of an endless body, and nothing is cut at a NUL.
  Exchange denied = exchange(url, {{discovery, {401, "", "denied\0 see\x1b[2J "s, true}}});
  ASSERT_TRUE(denied.error.starts_with("authentication required: denied^@ see^[[2J denied^@"))
      << denied.error;
  EXPECT_LT(denied.pieces, 1000u);
  // The body's first `limit` bytes, two of each 16 shown as two characters.
  EXPECT_EQ(denied.error.size(),
            std::string("authentication required: ").size() + limit + limit / 16 * 2);

  // An endless page with status 200 ends at its first bad length.
  Exchange page = exchange(url, {{discovery, {200, "", "<html>never ends", true}}});
  EXPECT_EQ(page.pieces, 1u + 1u);  // one of the discovery, one of the pack request
  EXPECT_EQ(testing::error_text([&] { parse_advertisement(page.advertisement); }),
            "invalid pkt-len found");

  // Bytes after the advertisement's closing flush-pkt are not read either.
  Exchange trailing = exchange(url, {{discovery, {200, "", "0000", true}}});
  EXPECT_EQ(trailing.error, testing::kNoError);
  EXPECT_EQ(trailing.pieces, 2u + 1u);  // two of the discovery, one of the pack request
  EXPECT_EQ(trailing.advertisement, "0000");

  // An endless run of valid pkt-lines ends at the advertisement's bound.
  std::string lines_piece;
  for (int i = 0; i < 256; ++i) lines_piece += "0104" + std::string(256, 'x');
  Exchange lines = exchange(url, {{discovery, {200, "", lines_piece, true}}});
  EXPECT_EQ(lines.error, "advertisement larger than 256 MiB");
}

}  // namespace
}  // namespace gitclient
