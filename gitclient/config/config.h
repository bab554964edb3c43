// Git configuration files: parsing and lookups.
//
// Config::parse reads the text of a file in Git's configuration format:
// "[section]", "[section \"subsection\"]" and the older "[section.subsection]"
// headers; "key = value" lines; a key without "=" (its value is true);
// quoting with escapes \\ \" \n \t \b; a backslash at the end of a line
// continuing the value; "#" and ";" comments. Section and key names are
// stored in lower case and compare without regard to letter case;
// subsection names compare exactly (the older form's is made lower case).
// Include directives are plain keys here: they are not followed.
//
// A syntax error throws gitclient::Error with "<line>:<column>: <message>".
// Lines and columns count from 1; a column counts bytes from the start of
// its line, and names the byte where the fault shows (the end of the line,
// for a quote that is never closed).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gitclient {

struct ConfigEntry {
  std::string key;         // lower case
  std::string value;       // unquoted and unescaped; empty for a key without "="
  bool has_value = false;  // false for a key without "=", which means true
};

// One header of the file and the entries under it, in file order. A section
// named twice in a file appears twice.
struct ConfigSection {
  std::string name;        // lower case
  std::string subsection;  // exact; empty when the header has none
  std::vector<ConfigEntry> entries;
};

class Config {
 public:
  Config() = default;
  Config(const Config& other) : sections_(other.sections_) { build_index(); }
  Config(Config&& other) noexcept = default;
  Config& operator=(const Config& other) {
    if (this != &other) {
      sections_ = other.sections_;
      build_index();
    }
    return *this;
  }
  Config& operator=(Config&& other) noexcept = default;

  // Parses a whole file; throws Error on a syntax error.
  static Config parse(std::string_view text);

  const std::vector<ConfigSection>& sections() const { return sections_; }

  // The last value of a key, across every section of that name and subsection.
  // Names compare without letter case; the subsection compares exactly.
  std::optional<std::string> get(std::string_view section, std::string_view subsection,
                                 std::string_view key) const;

  // Every value of a key, in file order.
  std::vector<std::string> get_all(std::string_view section, std::string_view subsection,
                                   std::string_view key) const;

  // The last value read as a boolean: true for "true", "yes", "on" in any
  // letter case, a whole number other than 0, or a key without "="; false
  // for "false", "no", "off" or 0; nothing when absent or anything else.
  std::optional<bool> get_bool(std::string_view section, std::string_view subsection,
                               std::string_view key) const;

  // True when a header with this name and subsection stands in the file.
  bool has_section(std::string_view section, std::string_view subsection) const;

  // The distinct subsection names of a section, in the order of their first header.
  std::vector<std::string> subsections(std::string_view section) const;

 private:
  // The sections with this name (any letter case) and exact subsection, in file order.
  const std::vector<const ConfigSection*>& find_sections(std::string_view section,
                                                         std::string_view subsection) const;
  void build_index();

  std::vector<ConfigSection> sections_;
  // (lower-case name, subsection) -> the sections of that header, in file order.
  std::map<std::pair<std::string, std::string>, std::vector<const ConfigSection*>, std::less<>>
      index_;
  // section name -> its distinct subsections, in the order of their first header.
  std::map<std::string, std::vector<std::string>, std::less<>> subsections_;
};

// The boolean reading of a value that get_bool describes.
std::optional<bool> parse_config_bool(const ConfigEntry& entry);

// `value` as it is written after "key = " in a file, so that parse reads it
// back unchanged: between double quotes, with the parser's escapes for
// backslashes, double quotes, line feeds, tabs and backspaces.
std::string config_value_text(std::string_view value);

}  // namespace gitclient
