/*
 * Checks a repository's configuration before use. validate_repository_config parses every remote's
 * fetch refspecs, each branch section and pack.window, dropping the results so that only a thrown
 * Error matters. check_repository_format tests the format version, then tests the [extensions]
 * keys against allow lists, using extension_keys to gather them and keys_outside to name the
 * refused ones.
 */
#include "gitclient/repository/config_checks.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gitclient/error.h"
#include "gitclient/refs/reference_name.h"
#include "gitclient/refs/refspec.h"
#include "gitclient/util/ascii.h"
#include "gitclient/util/quote.h"

namespace gitclient {
namespace {

constexpr char kInvalidSyntax[] = "invalid syntax";

void validate_branch(const Config& config, const std::string& name) {
  // The name must form a valid reference under refs/heads/; an empty merge or rebase value counts
  // as unset.
  if (!is_valid_reference_name("refs/heads/" + name)) throw Error("invalid reference name");
  std::optional<std::string> merge = config.get("branch", name, "merge");
  if (merge && !merge->empty() && !merge->starts_with("refs/heads/")) {
    throw Error("branch config: invalid merge");
  }
  std::optional<std::string> rebase = config.get("branch", name, "rebase");
  if (rebase && !rebase->empty() && *rebase != "true" && *rebase != "interactive" &&
      *rebase != "false") {
    throw Error("branch config: rebase must be one of 'true' or 'interactive'");
  }
}

// The keys of every [extensions] section in file order, in lower case, each once.
std::vector<std::string> extension_keys(const Config& config) {
  std::vector<std::string> keys;
  for (const ConfigSection& section : config.sections()) {
    if (section.name != "extensions" || !section.subsection.empty()) continue;
    for (const ConfigEntry& entry : section.entries) {
      // Keys repeated across several [extensions] sections are listed once, in order of first
      // appearance.
      if (std::find(keys.begin(), keys.end(), entry.key) == keys.end()) keys.push_back(entry.key);
    }
  }
  return keys;
}

// The keys that are not among `allowed` (lower case), joined by ", ".
std::string keys_outside(const std::vector<std::string>& keys,
                         std::initializer_list<std::string_view> allowed) {
  std::string joined;
  for (const std::string& key : keys) {
    // The comparison is exact, so the allowed names must be lower case like the keys.
    if (std::find(allowed.begin(), allowed.end(), key) != allowed.end()) continue;
    if (!joined.empty()) joined.append(", ");
    joined.append(key);
  }
  return joined;
}

}  // namespace

uint32_t parse_window_size(std::string_view text) {
  auto failure = [&](std::string_view reason) {
    return Error("strconv.ParseUint: parsing " + quote(text) + ": " + std::string(reason));
  };
  if (text.empty()) throw failure(kInvalidSyntax);
  uint64_t value = 0;
  bool overflow = false;
  for (char c : text) {
    if (!is_ascii_digit(c)) throw failure(kInvalidSyntax);
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Clamping keeps the value within 64 bits however many digits follow, and the loop goes on so
    // "99999999999x" reports invalid syntax rather than out of range.
    if (value > UINT32_MAX) overflow = true, value = UINT32_MAX;  // keep scanning for syntax
  }
  // "4294967295" passes and "4294967296" fails here.
  if (overflow) throw failure("value out of range");
  return static_cast<uint32_t>(value);
}

void validate_repository_config(const Config& config) {
  for (const std::string& remote : config.subsections("remote")) {
    for (const std::string& value : config.get_all("remote", remote, "fetch")) {
      Refspec::parse(value);
    }
  }
  for (const std::string& branch : config.subsections("branch")) validate_branch(config, branch);
  if (std::optional<std::string> window = config.get("pack", "", "window")) {
    parse_window_size(*window);
  }
}

void check_repository_format(const Config& config) {
  std::optional<std::string> version = config.get("core", "", "repositoryformatversion");
  // Any version other than "0" or "1" fails before the extensions are looked at.
  if (version && *version != "0" && *version != "1") {
    throw Error("core.repositoryformatversion not supported: " + quote(*version));
  }
  std::vector<std::string> keys = extension_keys(config);
  // An absent version counts as "0". At version 0, "partialclone" passes this check but fails the
  // next as an unknown extension, while "noop-v1" fails here.
  if (!version || *version == "0") {
    std::string refused =
        keys_outside(keys, {"noop", "partialclone", "preciousobjects", "worktreeconfig"});
    if (!refused.empty()) {
      throw Error("core.repositoryformatversion does not support extension: " + refused);
    }
  }
  std::string unknown = keys_outside(keys, {"noop", "noop-v1"});
  if (!unknown.empty()) throw Error("unknown extension: " + unknown);
}

}  // namespace gitclient
