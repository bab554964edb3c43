// The capability list of a reference advertisement: names, some with values
// ("agent=git/2.39.5", "symref=HEAD:refs/heads/main"), in the order the
// server gave them.
//
// The known capabilities follow Git's rules: "agent", "push-cert", "symref"
// and "object-format" carry a value, the others must not, and only "symref"
// may carry more than one. Unknown capabilities are kept as given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gitclient {

class Capabilities {
 public:
  struct Entry {
    std::string name;
    std::vector<std::string> values;  // empty for a capability without value
  };

  // Parses the blank-separated list. Throws Error with the reason:
  // "arguments required", "arguments not allowed", "empty argument" or
  // "multiple arguments not allowed".
  static Capabilities parse(std::string_view text);

  bool supports(std::string_view name) const { return find(name) != nullptr; }
  // The values of a capability; empty when it has none or is not there.
  const std::vector<std::string>& values(std::string_view name) const;
  // Drops a capability.
  void remove(std::string_view name);

  const std::vector<Entry>& entries() const { return entries_; }

 private:
  const Entry* find(std::string_view name) const;

  std::vector<Entry> entries_;
};

}  // namespace gitclient
