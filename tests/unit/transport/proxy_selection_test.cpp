#include "gitclient/transport/proxy_selection.h"

#include <gtest/gtest.h>

#include "gitclient/error.h"

namespace gitclient {
namespace {

// The proxy chosen for a URL as "scheme://host:port", "direct", or the refusal.
std::string choice(const ProxyEnvironment& environment, const char* target) {
  try {
    std::optional<Url> proxy = ProxySelector(environment).proxy_for(parse_url(target));
    if (!proxy) return "direct";
    return proxy->scheme + "://" + proxy->authority_host();
  } catch (const Error& e) {
    return std::string("error: ") + e.what();
  }
}

TEST(ProxySelection, Table) {
  struct Case {
    ProxyEnvironment environment;
    const char* target;
    const char* expected;
  } cases[] = {
      // Scheme picks the variable; values without a scheme read as http.
      {{"http://hp:3128", "https://sp:3129", "", false}, "http://example.com/r", "http://hp:3128"},
      {{"http://hp:3128", "https://sp:3129", "", false},
       "https://example.com/r",
       "https://sp:3129"},
      {{"hp:3128", "", "", false}, "http://example.com/r", "http://hp:3128"},
      {{"", "socks5h://sp:1080", "", false}, "https://example.com/r", "socks5h://sp:1080"},
      {{"", "socks5://sp", "", false}, "https://example.com/r", "socks5://sp"},
      {{"", "", "", false}, "https://example.com/r", "direct"},
      {{"http://hp:3128", "", "", false}, "https://example.com/r", "direct"},
      {{"::bogus::", "", "", false}, "http://example.com/r", "direct"},
      {{"", "ftp://sp:21", "", false},
       "https://example.com/r",
       "error: unsupported proxy scheme \"ftp\""},
      // Loopback and localhost never go through a proxy.
      {{"http://hp:1", "http://hp:1", "", false}, "http://localhost:8080/r", "direct"},
      {{"http://hp:1", "http://hp:1", "", false}, "https://127.0.0.5/r", "direct"},
      {{"http://hp:1", "http://hp:1", "", false}, "https://[::1]:8443/r", "direct"},
      {{"http://hp:1", "http://hp:1", "", false}, "https://sub.localhost/r", "http://hp:1"},
      // NO_PROXY entries.
      {{"", "http://hp:1", "*", false}, "https://example.com/r", "direct"},
      {{"", "http://hp:1", "a.org, *", false}, "https://example.com/r", "direct"},
      {{"", "http://hp:1", "example.com", false}, "https://example.com/r", "direct"},
      {{"", "http://hp:1", "EXAMPLE.com", false}, "https://git.Example.COM/r", "direct"},
      {{"", "http://hp:1", "xample.com", false}, "https://example.com/r", "http://hp:1"},
      {{"", "http://hp:1", ".example.com", false}, "https://example.com/r", "http://hp:1"},
      {{"", "http://hp:1", ".example.com", false}, "https://a.example.com/r", "direct"},
      {{"", "http://hp:1", "*.example.com", false}, "https://example.com/r", "http://hp:1"},
      {{"", "http://hp:1", "*.example.com", false}, "https://a.b.example.com/r", "direct"},
      {{"", "http://hp:1", "example.com:443", false}, "https://example.com/r", "direct"},
      {{"", "http://hp:1", "example.com:8443", false}, "https://example.com/r", "http://hp:1"},
      {{"", "http://hp:1", "example.com:8443", false}, "https://example.com:8443/r", "direct"},
      {{"", "http://hp:1", "10.1.2.3", false}, "https://10.1.2.3/r", "direct"},
      {{"", "http://hp:1", "10.1.2.3:444", false}, "https://10.1.2.3/r", "http://hp:1"},
      {{"", "http://hp:1", "10.0.0.0/8", false}, "https://10.200.0.1/r", "direct"},
      {{"", "http://hp:1", "10.0.0.0/8", false}, "https://11.0.0.1/r", "http://hp:1"},
      {{"", "http://hp:1", "2001:db8::/32", false}, "https://[2001:db8::5]/r", "direct"},
      {{"", "http://hp:1", "[2001:db8::5]:443", false}, "https://[2001:db8::5]/r", "direct"},
      {{"", "http://hp:1", " , ,other.org", false}, "https://example.com/r", "http://hp:1"},
      // A CGI environment refuses HTTP_PROXY for http URLs, whatever NO_PROXY says.
      {{"http://hp:1", "", "*", true},
       "http://localhost/r",
       "error: refusing to use HTTP_PROXY value in CGI environment"},
      {{"http://hp:1", "http://sp:2", "", true}, "https://example.com/r", "http://sp:2"},
      {{"", "", "", true}, "http://example.com/r", "direct"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choice(c.environment, c.target), c.expected)
        << c.target << " with HTTP_PROXY=" << c.environment.http_proxy
        << " HTTPS_PROXY=" << c.environment.https_proxy << " NO_PROXY=" << c.environment.no_proxy;
  }
}

TEST(ProxySelection, EnvironmentFallsBackToLowerCase) {
  setenv("HTTPS_PROXY", "", 1);
  setenv("https_proxy", "http://lower:8", 1);
  setenv("HTTP_PROXY", "http://upper:7", 1);
  setenv("http_proxy", "http://lower:9", 1);
  unsetenv("NO_PROXY");
  setenv("no_proxy", "skip.example", 1);
  unsetenv("REQUEST_METHOD");
  ProxyEnvironment environment = ProxyEnvironment::from_process();
  EXPECT_EQ(environment.https_proxy, "http://lower:8");
  EXPECT_EQ(environment.http_proxy, "http://upper:7");
  EXPECT_EQ(environment.no_proxy, "skip.example");
  EXPECT_FALSE(environment.cgi);
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "no_proxy"}) {
    unsetenv(name);
  }
}

TEST(IpAddress, ParsesBothFamilies) {
  EXPECT_TRUE(parse_ip_address("127.0.0.1")->is_loopback());
  EXPECT_TRUE(parse_ip_address("::1")->is_loopback());
  EXPECT_TRUE(parse_ip_address("::ffff:127.1.2.3")->is_loopback());
  EXPECT_FALSE(parse_ip_address("::2")->is_loopback());
  EXPECT_EQ(parse_ip_address("1:2:3:4:5:6:7:8"), parse_ip_address("1:2:3:4:5:6:0.7.0.8"));
  EXPECT_EQ(parse_ip_address("1::8"), parse_ip_address("1:0:0:0:0:0:0:8"));
  for (const char* bad : {"1.2.3", "1.2.3.256", "01.2.3.4", "1::2::3", "1:2:3:4:5:6:7:8:9", ":1",
                          "1:", "example.com", ""}) {
    EXPECT_FALSE(parse_ip_address(bad)) << bad;
  }
}

}  // namespace
}  // namespace gitclient
