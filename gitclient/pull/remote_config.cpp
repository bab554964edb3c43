/*
 * Turns a remote's configuration section into a RemoteConfig. Each url and pushurl value passes
 * through rewrite_url, which applies the insteadOf prefixes of the [url] sections, while fetch
 * values are only parsed as refspecs.
 */
#include "gitclient/pull/remote_config.h"

#include "gitclient/error.h"

namespace gitclient {

std::string rewrite_url(const Config& config, std::string_view url) {
  std::string best_base;
  size_t best_length = 0;
  bool found = false;
  for (const std::string& base : config.subsections("url")) {
    std::optional<std::string> instead_of = config.get("url", base, "insteadof");
    if (!instead_of || !url.starts_with(*instead_of)) continue;
    // The found flag lets a zero-length insteadOf value, which prefixes every URL, still be
    // chosen; the strict > keeps the earlier section on a tie.
    if (!found || instead_of->size() > best_length) {
      found = true;
      best_base = base;
      best_length = instead_of->size();
    }
  }
  if (!found) return std::string(url);
  std::string rewritten(best_base);
  // With insteadOf "x:" under base "y/", the URL "x:a" becomes "y/" plus "a", giving "y/a".
  rewritten.append(url.substr(best_length));
  return rewritten;
}

RemoteConfig read_remote_config(const Config& config, std::string_view name) {
  if (name.empty() || !config.has_section("remote", name)) throw Error("remote not found");
  RemoteConfig remote;
  remote.name = std::string(name);
  for (const std::string& url : config.get_all("remote", name, "url")) {
    remote.urls.push_back(rewrite_url(config, url));
  }
  for (const std::string& url : config.get_all("remote", name, "pushurl")) {
    remote.push_urls.push_back(rewrite_url(config, url));
  }
  for (const std::string& value : config.get_all("remote", name, "fetch")) {
    remote.fetch.push_back(Refspec::parse(value));
  }
  return remote;
}

}  // namespace gitclient
