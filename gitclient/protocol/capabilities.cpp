/*
 * Parses a blank-separated capability list into entries kept in the order the names first appear,
 * checking each name against two fixed lists. Names in kWithValue must carry a non-empty value
 * and, except symref, may appear only once; names in kWithoutValue must not carry one. Names in
 * neither list are kept with whatever values they bring.
 */
#include "gitclient/protocol/capabilities.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "gitclient/error.h"

namespace gitclient {
namespace {

constexpr std::array<std::string_view, 4> kWithValue = {"agent", "push-cert", "symref",
                                                        "object-format"};
constexpr std::array<std::string_view, 21> kWithoutValue = {
    "multi_ack",
    "multi_ack_detailed",
    "no-done",
    "thin-pack",
    "side-band",
    "side-band-64k",
    "ofs-delta",
    "shallow",
    "deepen-since",
    "deepen-not",
    "deepen-relative",
    "no-progress",
    "include-tag",
    "report-status",
    "report-status-v2",
    "delete-refs",
    "quiet",
    "atomic",
    "push-options",
    "allow-tip-sha1-in-want",
    "allow-reachable-sha1-in-want",
};

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

Capabilities Capabilities::parse(std::string_view text) {
  Capabilities result;
  std::unordered_map<std::string_view, size_t> positions;  // name to index in entries_
  // Runs of blanks give empty tokens, which are skipped, so "a  b " yields a and b.
  while (!text.empty()) {
    const size_t blank = text.find(' ');
    const std::string_view token = text.substr(0, blank);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    if (token.empty()) continue;

    // Only the first '=' splits the token: "symref=HEAD:x=y" has the name symref and the value
    // "HEAD:x=y".
    const size_t equals = token.find('=');
    const std::string_view name = token.substr(0, equals);
    const bool has_value = equals != std::string_view::npos;
    const std::string_view value = has_value ? token.substr(equals + 1) : std::string_view();

    const bool needs_value = listed(kWithValue, name);
    if (needs_value && !has_value) throw Error("arguments required");
    if (listed(kWithoutValue, name) && has_value) throw Error("arguments not allowed");
    if (needs_value && value.empty()) throw Error("empty argument");

    // The keys are views into the caller's text, which outlives this loop. A repeated name adds
    // its value to the first entry: "symref=HEAD:a symref=b" gives one entry with two values,
    // "agent=x agent=y" throws, and an unknown "foo=1 foo=2" keeps both values.
    const auto [at, added] = positions.emplace(name, result.entries_.size());
    if (added) {
      result.entries_.push_back(Entry{std::string(name), {}});
    } else if (needs_value && name != "symref") {
      throw Error("multiple arguments not allowed");
    }
    if (has_value) result.entries_[at->second].values.emplace_back(value);
  }
  return result;
}

const std::vector<std::string>& Capabilities::values(std::string_view name) const {
  // A static empty list lets an absent name still be answered with a reference.
  static const std::vector<std::string> kNone;
  const Entry* entry = find(name);
  return entry == nullptr ? kNone : entry->values;
}

void Capabilities::remove(std::string_view name) {
  // parse merges repeated names into one entry, so this drops at most one entry.
  std::erase_if(entries_, [&](const Entry& e) { return e.name == name; });
}

const Capabilities::Entry* Capabilities::find(std::string_view name) const {
  for (const Entry& e : entries_) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

}  // namespace gitclient
