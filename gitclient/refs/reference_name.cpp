/*
 * Checks a full reference name: whole-name rules first, then one pass over the slash-separated
 * components that also counts them.
 */
#include "gitclient/refs/reference_name.h"

namespace gitclient {
namespace {

bool is_valid_component(std::string_view component) {
  return !component.empty() && component.front() != '.' && !component.ends_with(".lock");
}

}  // namespace

bool is_valid_reference_name(std::string_view name) {
  if (name.empty() || name == "@" || name.back() == '.' || name.back() == '/') return false;
  if (name.find("..") != std::string_view::npos || name.find("@{") != std::string_view::npos) {
    return false;
  }
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
    switch (c) {
      case ' ':
      case '~':
      case '^':
      case ':':
      case '?':
      case '*':
      case '[':
      case '\\':
        return false;
      default:
        break;
    }
  }
  size_t components = 0;
  size_t start = 0;
  for (;;) {
    size_t slash = name.find('/', start);
    std::string_view component =
        name.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (!is_valid_component(component)) return false;
    ++components;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // A name without a slash, such as "HEAD", has one component and fails here.
  return components >= 2;
}

}  // namespace gitclient
