/*
 * Checks a reference name against the header's rules: names without a slash take the one-level
 * path, the others pass whole-name checks and then a check of each component.
 */
#include "gitclient/refs/ref_name.h"

namespace gitclient {
namespace {

bool is_forbidden_byte(unsigned char c) {
  if (c < 0x20 || c == 0x7f) return true;
  switch (c) {
    case ' ':
    case '~':
    case '^':
    case ':':
    case '?':
    case '*':
    case '[':
    case '\\':
      return true;
    default:
      return false;
  }
}

bool is_valid_component(std::string_view component) {
  if (component.empty() || component.front() == '.') return false;
  if (component.ends_with(".lock")) return false;
  return true;
}

bool is_one_level_name(std::string_view name) {
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || c == '_')) return false;
  }
  return true;
}

}  // namespace

bool is_valid_reference_name(std::string_view name) {
  if (name.empty() || name == "@") return false;
  // A slash-free name only needs upper-case letters and underscores, so it never reaches the byte
  // checks below.
  if (name.find('/') == std::string_view::npos) return is_one_level_name(name);
  if (name.back() == '.') return false;
  if (name.find("..") != std::string_view::npos) return false;
  if (name.find("@{") != std::string_view::npos) return false;
  for (char c : name) {
    if (is_forbidden_byte(static_cast<unsigned char>(c))) return false;
  }
  size_t start = 0;
  for (;;) {
    size_t slash = name.find('/', start);
    // On the last component slash - start is huge and substr clamps it to the rest; an empty
    // component comes from a leading, trailing or doubled slash.
    std::string_view component = name.substr(start, slash - start);
    if (!is_valid_component(component)) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace gitclient
