#include "gitclient/config/config.h"

#include <algorithm>

#include "gitclient/util/ascii.h"

namespace gitclient {
namespace {

bool section_matches(const ConfigSection& s, std::string_view name, std::string_view sub) {
  return equals_ignore_case(s.name, name) && s.subsection == sub;
}

const ConfigEntry* find_last(const std::vector<ConfigSection>& sections, std::string_view name,
                             std::string_view sub, std::string_view key) {
  const ConfigEntry* found = nullptr;
  for (const ConfigSection& s : sections) {
    if (!section_matches(s, name, sub)) continue;
    for (const ConfigEntry& entry : s.entries) {
      if (equals_ignore_case(entry.key, key)) found = &entry;
    }
  }
  return found;
}

// A whole number in decimal with an optional sign; any number of digits.
std::optional<bool> whole_number_is_nonzero(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  bool nonzero = false;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (c != '0') nonzero = true;
  }
  return nonzero;
}

}  // namespace

std::optional<bool> parse_config_bool(const ConfigEntry& entry) {
  if (!entry.has_value) return true;
  const std::string& v = entry.value;
  if (equals_ignore_case(v, "true") || equals_ignore_case(v, "yes") ||
      equals_ignore_case(v, "on")) {
    return true;
  }
  if (equals_ignore_case(v, "false") || equals_ignore_case(v, "no") ||
      equals_ignore_case(v, "off")) {
    return false;
  }
  return whole_number_is_nonzero(v);
}

std::optional<std::string> Config::get(std::string_view section, std::string_view subsection,
                                       std::string_view key) const {
  const ConfigEntry* entry = find_last(sections_, section, subsection, key);
  if (entry == nullptr) return std::nullopt;
  return entry->value;
}

std::vector<std::string> Config::get_all(std::string_view section, std::string_view subsection,
                                         std::string_view key) const {
  std::vector<std::string> values;
  for (const ConfigSection& s : sections_) {
    if (!section_matches(s, section, subsection)) continue;
    for (const ConfigEntry& entry : s.entries) {
      if (equals_ignore_case(entry.key, key)) values.push_back(entry.value);
    }
  }
  return values;
}

std::optional<bool> Config::get_bool(std::string_view section, std::string_view subsection,
                                     std::string_view key) const {
  const ConfigEntry* entry = find_last(sections_, section, subsection, key);
  if (entry == nullptr) return std::nullopt;
  return parse_config_bool(*entry);
}

bool Config::has_section(std::string_view section, std::string_view subsection) const {
  return std::any_of(sections_.begin(), sections_.end(), [&](const ConfigSection& s) {
    return section_matches(s, section, subsection);
  });
}

std::vector<std::string> Config::subsections(std::string_view section) const {
  std::vector<std::string> names;
  for (const ConfigSection& s : sections_) {
    if (s.subsection.empty() || !equals_ignore_case(s.name, section)) continue;
    if (std::find(names.begin(), names.end(), s.subsection) == names.end()) {
      names.push_back(s.subsection);
    }
  }
  return names;
}

}  // namespace gitclient
