/*
 * Reads the repository's shallow file into object ids, one per line, in file order.
 */
#include "gitclient/refs/shallow.h"

#include <optional>
#include <string_view>

#include "gitclient/error.h"
#include "gitclient/util/quote.h"
#include "platform/file_system.h"

namespace gitclient {

std::vector<ObjectId> read_shallow_commits(const std::string& git_dir) {
  std::optional<std::string> content =
      platform::read_file_if_exists(platform::join_path(git_dir, "shallow"));
  std::vector<ObjectId> commits;
  if (!content) return commits;
  std::string_view rest = *content;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // With no newline left, the whole rest is the last line.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // A trailing "\r" is dropped and blank lines are skipped, so only non-empty lines must be
    // object ids.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    std::optional<ObjectId> id = ObjectId::from_hex(line);
    if (!id) throw Error("malformed shallow file: " + quote(line));
    commits.push_back(*id);
  }
  return commits;
}

}  // namespace gitclient
