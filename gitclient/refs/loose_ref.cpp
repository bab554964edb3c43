/*
 * Parses and produces the text of one loose reference file; loose_reference_line appends a line
 * feed to the hex id, which parse_loose_reference strips again before reading it.
 */
#include "gitclient/refs/loose_ref.h"

namespace gitclient {
namespace {

std::string_view trim_trailing_space(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

std::optional<Reference> parse_loose_reference(std::string_view name, std::string_view content) {
  constexpr std::string_view kSymbolicPrefix = "ref: ";
  // Trailing blanks and line ends go first, so "ref: x\n" and a hex line ending in "\r\n" both
  // parse.
  content = trim_trailing_space(content);
  Reference ref;
  ref.name = std::string(name);
  if (content.starts_with(kSymbolicPrefix)) {
    std::string_view target = content.substr(kSymbolicPrefix.size());
    while (!target.empty() && (target.front() == ' ' || target.front() == '\t')) {
      target.remove_prefix(1);
    }
    if (target.empty()) return std::nullopt;
    ref.symbolic = true;
    ref.target = std::string(target);
    return ref;
  }
  // Leading white space is kept here, so the whole remaining text must satisfy from_hex.
  std::optional<ObjectId> id = ObjectId::from_hex(content);
  if (!id) return std::nullopt;
  ref.id = *id;
  return ref;
}

std::string loose_reference_line(const ObjectId& id) {
  std::string line = id.hex();
  line.push_back('\n');
  return line;
}

}  // namespace gitclient
