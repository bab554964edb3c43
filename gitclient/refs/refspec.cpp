/*
 * Parses a refspec into a force flag, a source and a destination, then uses those fields to match
 * advertised names, map them to local names and list lookup spellings. Instances come only from
 * parse(), so every one has passed its checks.
 */
#include "gitclient/refs/refspec.h"

#include <algorithm>

#include "gitclient/error.h"
#include "gitclient/objects/object_id.h"

namespace gitclient {

Refspec Refspec::parse(std::string_view text) {
  Refspec spec;
  spec.text_ = std::string(text);
  std::string_view body = text;
  if (!body.empty() && body.front() == '+') {
    spec.force_ = true;
    body.remove_prefix(1);
  }
  // Exactly one colon and a non-empty destination are required; an empty source passes.
  size_t colon = body.find(':');
  if (colon == std::string_view::npos || body.find(':', colon + 1) != std::string_view::npos ||
      colon + 1 == body.size()) {
    throw Error("malformed refspec, separators are wrong");
  }
  spec.source_ = std::string(body.substr(0, colon));
  spec.destination_ = std::string(body.substr(colon + 1));
  auto stars = [](const std::string& side) { return std::count(side.begin(), side.end(), '*'); };
  // Each side needs zero or one "*", the same count on both, so "a*:b" fails.
  if (stars(spec.source_) != stars(spec.destination_) || stars(spec.source_) > 1) {
    throw Error("malformed refspec, mismatched number of wildcards");
  }
  return spec;
}

bool Refspec::is_exact_commit() const { return is_hex_id(source_); }

bool Refspec::matches(std::string_view remote_name) const {
  size_t star = source_.find('*');
  if (star == std::string::npos) return remote_name == source_;
  std::string_view prefix = std::string_view(source_).substr(0, star);
  std::string_view suffix = std::string_view(source_).substr(star + 1);
  // The length test stops the prefix and suffix from overlapping: source "a*a" does not match "a".
  return remote_name.size() >= prefix.size() + suffix.size() && remote_name.starts_with(prefix) &&
         remote_name.ends_with(suffix);
}

std::string Refspec::local_name(std::string_view remote_name) const {
  std::string name = destination_;
  size_t source_star = source_.find('*');
  size_t star = name.find('*');
  if (source_star != std::string::npos && star != std::string::npos) {
    size_t suffix = source_.size() - source_star - 1;
    size_t length =
        remote_name.size() >= source_star + suffix ? remote_name.size() - source_star - suffix : 0;
    name.replace(star, 1, remote_name.substr(std::min(source_star, remote_name.size()), length));
  }
  if (!name.starts_with("refs/")) name.insert(0, "refs/heads/");
  return name;
}

std::vector<std::string> Refspec::candidate_names() const {
  const std::string& s = source_;
  // The order settles ties: a tag named like a branch is found before the branch.
  return {s,
          "refs/" + s,
          "refs/tags/" + s,
          "refs/heads/" + s,
          "refs/remotes/" + s,
          "refs/remotes/" + s + "/HEAD"};
}

}  // namespace gitclient
