/*
 * Answers lookups on a parsed configuration. Config keeps its sections in file order, and
 * build_index groups pointers to them by lower-case name and exact subsection, and also records
 * each name's distinct subsections. get and get_bool take the last matching key by scanning those
 * groups backward, get_all collects every match forward, and parse_config_bool turns one entry
 * into a boolean. The index points into sections_, so it has to be rebuilt whenever sections_ is
 * copied or replaced, which the copy constructor and copy assignment do. config_value_text writes
 * a value in the quoted form the parser reads back.
 */
#include "gitclient/config/config.h"

#include "gitclient/util/ascii.h"

namespace gitclient {
namespace {

// Walks the sections from last to first and each section's entries from last to first, so the
// first match found is the last one in file order. Keys compare without letter case. Returns null
// when no entry matches.
const ConfigEntry* find_last(const std::vector<const ConfigSection*>& sections,
                             std::string_view key) {
  for (auto s = sections.rbegin(); s != sections.rend(); ++s) {
    for (auto entry = (*s)->entries.rbegin(); entry != (*s)->entries.rend(); ++entry) {
      if (equals_ignore_case(entry->key, key)) return &*entry;
    }
  }
  return nullptr;
}

// A whole number in decimal with an optional sign; any number of digits.
std::optional<bool> whole_number_is_nonzero(std::string_view text) {
  // Strips at most one sign, so "-0" and "+0" count as zero and a lone "-" becomes empty and gives
  // nothing. Only nonzero-ness is tested, so a long string such as "000000000000000000001" gives
  // true without any overflow.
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
  // A key written without "=" reads as true whatever the value field holds.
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
  // Anything that is not one of the words falls to the number test: "1" gives true, "0" gives
  // false, and "2x" or an empty "key =" give nothing.
  return whole_number_is_nonzero(v);
}

void Config::build_index() {
  index_.clear();
  subsections_.clear();
  for (const ConfigSection& s : sections_) {
    // operator[] creates the group the first time a header is seen. A subsection is recorded only
    // on that first sight and only when it is nonempty, so two [a "x"] headers list "x" once.
    std::vector<const ConfigSection*>& same = index_[{s.name, s.subsection}];
    if (same.empty() && !s.subsection.empty()) subsections_[s.name].push_back(s.subsection);
    // These pointers stay valid only while sections_ is not changed.
    same.push_back(&s);
  }
}

const std::vector<const ConfigSection*>& Config::find_sections(std::string_view section,
                                                               std::string_view subsection) const {
  // A static empty vector lets a miss return a reference that outlives the call.
  static const std::vector<const ConfigSection*> kNone;
  // Only the section name is lower-cased; the subsection is used as given, so "X" and "x" are
  // different groups.
  auto found = index_.find(std::make_pair(to_lower_ascii(section), std::string(subsection)));
  return found == index_.end() ? kNone : found->second;
}

std::optional<std::string> Config::get(std::string_view section, std::string_view subsection,
                                       std::string_view key) const {
  const ConfigEntry* entry = find_last(find_sections(section, subsection), key);
  if (entry == nullptr) return std::nullopt;
  // A key without "=" returns the empty string here, not "true"; get_bool is the reading that
  // treats it as true.
  return entry->value;
}

std::vector<std::string> Config::get_all(std::string_view section, std::string_view subsection,
                                         std::string_view key) const {
  std::vector<std::string> values;
  for (const ConfigSection* s : find_sections(section, subsection)) {
    for (const ConfigEntry& entry : s->entries) {
      // Collects values in file order across every same-named section: two [remote "o"] headers
      // each holding fetch give the first header's value first.
      if (equals_ignore_case(entry.key, key)) values.push_back(entry.value);
    }
  }
  return values;
}

std::optional<bool> Config::get_bool(std::string_view section, std::string_view subsection,
                                     std::string_view key) const {
  const ConfigEntry* entry = find_last(find_sections(section, subsection), key);
  if (entry == nullptr) return std::nullopt;
  return parse_config_bool(*entry);
}

bool Config::has_section(std::string_view section, std::string_view subsection) const {
  return !find_sections(section, subsection).empty();
}

std::vector<std::string> Config::subsections(std::string_view section) const {
  auto found = subsections_.find(to_lower_ascii(section));
  // Returns a copy; an unknown section gives an empty list.
  return found == subsections_.end() ? std::vector<std::string>() : found->second;
}

// Quoting the whole value keeps leading and trailing blanks and any "#" or ";", which the parser
// would otherwise drop or treat as a comment. For example, a"b becomes "a\"b". Bytes other than
// the five escaped ones pass unchanged.
std::string config_value_text(std::string_view value) {
  std::string text = "\"";
  for (char c : value) {
    switch (c) {
      case '\\':
        text += "\\\\";
        break;
      case '"':
        text += "\\\"";
        break;
      case '\n':
        text += "\\n";
        break;
      case '\t':
        text += "\\t";
        break;
      case '\b':
        text += "\\b";
        break;
      default:
        text += c;
    }
  }
  return text + "\"";
}

}  // namespace gitclient
