/*
 * Checks the configuration parser: which texts it accepts and how it folds names, quotes and
 * escapes, that values made by config_value_text parse back unchanged, the exact "line:column:
 * message" text of each syntax or encoding fault, and how lookups treat case, repeated sections
 * and booleans. Accepted text is compared through dump, which flattens every section into lines so
 * one string shows the whole result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gitclient/config/config.h"
#include "gitclient/error.h"
#include "support/error_text.h"

namespace {

using gitclient::Config;

// One line per entry: "section.subsection.key=value", or without "=" for a
// key without a value; a header without entries gives "section.subsection".
std::string dump(const Config& config) {
  std::string out;
  for (const gitclient::ConfigSection& s : config.sections()) {
    std::string prefix = s.name + "." + s.subsection;
    // A header with no entries still gives a line, so "[s]" twice gives two "s." lines; each
    // header is kept as a section of its own.
    if (s.entries.empty()) out += prefix + "\n";
    for (const gitclient::ConfigEntry& e : s.entries) {
      // An entry of a section without a subsection prints with two dots, as "core..bare";
      // has_value separates a bare key ("core..flag") from an empty value ("s..k=").
      out += prefix + "." + e.key + (e.has_value ? "=" + e.value : "") + "\n";
    }
  }
  return out;
}

std::string error_of(const std::string& text) {
  return gitclient::testing::error_text([&] { Config::parse(text); });
}

// Section and key names go to lower case, and so does a dotted subsection such as "Branch.Main",
// while a quoted subsection keeps its case and drops unknown escapes ("\d" becomes "d"). Outside
// quotes, blanks around a value are trimmed, "#" or ";" starts a comment, and a backslash at line
// end joins the next line.
TEST(ConfigParse, AcceptsGitsSyntax) {
  struct Case {
    const char* text;
    const char* dump;
  };
  const Case cases[] = {
      {"", ""},
      {"# only a comment\n; another\n\n", ""},
      {"[core]\n\tbare = false\n", "core..bare=false\n"},
      {"[Core]\n\tBaRe=true", "core..bare=true\n"},
      {"[remote \"Origin\"]\nurl = x\n", "remote.Origin.url=x\n"},
      {"[remote \"a\\\"b\\\\c\\d\"]\n", "remote.a\"b\\cd\n"},
      {"[Branch.Main]\nmerge = refs/heads/main\n", "branch.main.merge=refs/heads/main\n"},
      {"[a.b.c]\n", "a.b.c\n"},
      {"[x.y \"sub\"]\n", "x.y.sub\n"},
      {"[core]\nflag\nother ; comment\n", "core..flag\ncore..other\n"},
      {"[s]\nk =   spaced   out   \n", "s..k=spaced   out\n"},
      {"[s]\nk = \"  kept  \" tail \n", "s..k=  kept   tail\n"},
      {"[s]\nk = a#b\nl = \"a#b\" ;c\n", "s..k=a\ns..l=a#b\n"},
      {"[s]\nk = \\\\ \\\" \\n \\t \\b\n", "s..k=\\ \" \n \t \b\n"},
      {"[s]\nk = one \\\n  two\nl = x\n", "s..k=one   two\ns..l=x\n"},
      {"[s]\nk =\nl = \"\"\n", "s..k=\ns..l=\n"},
      {"[s]\r\nk = v\r\n", "s..k=v\n"},
      {"\xEF\xBB\xBF[s]\nk = \xC3\xA9\n", "s..k=\xC3\xA9\n"},
      {"[s] # comment\n[s] ; comment", "s.\ns.\n"},
      {"  [s]\n  k-2 = v\n", "s..k-2=v\n"},
      {"[s \"sp ace\"]\n", "s.sp ace\n"},
  };
  for (const Case& c : cases) {
    try {
      // A case that throws is recorded and the loop goes on, so one bad case does not hide the
      // rest.
      EXPECT_EQ(dump(Config::parse(c.text)), c.dump) << c.text;
    } catch (const gitclient::Error& error) {
      ADD_FAILURE() << c.text << ": " << error.what();
    }
  }
}

TEST(ConfigParse, WrittenValuesReadBackUnchanged) {
  const std::string values[] = {"",
                                "https://example.com/x.git",
                                "  blanks around  ",
                                "a \"quoted\" \\ path",
                                "# not ; a comment",
                                "line\nbreak\ttab\bback",
                                "ends with a backslash\\"};
  for (const std::string& value : values) {
    // The value must survive outer blanks, quotes, comment signs, control characters and a final
    // backslash.
    Config config = Config::parse("[s \"x\"]\n\tk = " + gitclient::config_value_text(value) + "\n");
    EXPECT_EQ(config.get("s", "x", "k"), value) << value;
  }
}

// Lines and columns count from 1 and point at the offending character: in "[s] k = v" column 5 is
// the "k", and in "\n = v" column 2 is past the blank. Illegal characters are named by code point,
// followed by the character except for U+0001.
TEST(ConfigParse, ReportsSyntaxErrorsWithLineAndColumn) {
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"key = v\n", "1:1: expected section header"},
      {"\n = v\n", "2:2: expected section header"},
      {"[s]\n=v\n", "2:1: expected section header or variable declaration"},
      {"[s]\n]\n", "2:1: expected section header or variable declaration"},
      {"[]\n", "1:2: expected section name"},
      {"[\"x\"]\n", "1:2: expected section name"},
      {"[.x]\n", "1:2: expected section name"},
      {"[s \"\"]\n", "1:5: empty subsection name"},
      {"[s.]\n", "1:4: empty subsection name"},
      {"[s x]\n", "1:4: expected subsection name or right bracket"},
      {"[s\n", "1:3: expected subsection name or right bracket"},
      {"[s \"x\" y]\n", "1:8: expected right bracket"},
      {"[s \"x\"", "1:7: expected right bracket"},
      {"[s] k = v\n", "1:5: expected EOL, EOF, or comment"},
      {"[s]\nk v\n", "2:3: expected '='"},
      {"[s]\nk_x = v\n", "2:2: expected '='"},
      {"[s \"abc\n", "1:8: string not terminated"},
      {"[s \"abc", "1:8: string not terminated"},
      {"[s]\nk = a\\qb\n", "2:7: unknown escape sequence"},
      {"[s \"a\\\n\"]", "1:7: invalid escape sequence"},
      {"[s]\nk = a\\", "2:7: invalid escape sequence"},
      {"[s]\nk = \"abc\n", "2:9: missing end quote"},
      {"[s]\nk = \"a\\\nbc", "3:3: missing end quote"},
      {std::string("[s]\nk = a\0b\n", 12), "2:6: illegal character NUL"},
      {"[s]\n# \xFF\n", "2:3: illegal UTF-8 encoding"},
      {"[s]\nk = \xC3\n", "2:5: illegal UTF-8 encoding"},
      {"[s]\n@k = v\n", "2:1: illegal character U+0040 '@'"},
      {"[s]\n1k = v\n", "2:1: illegal character U+0031 '1'"},
      {"[s]\n\xC3\xA9 = v\n", "2:1: illegal character U+00E9 '\xC3\xA9'"},
      {"[s]\n\x01\n", "2:1: illegal character U+0001"},
      // The first fault wins, whether syntax or encoding.
      {"[s x]\n\xFF", "1:4: expected subsection name or right bracket"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(ConfigLookup, NamesIgnoreCaseSubsectionsDoNot) {
  Config config = Config::parse(
      "[remote \"origin\"]\n  fetch = a:b\n  URL = first\n"
      "[Remote \"Origin\"]\n  url = other\n"
      "[remote \"origin\"]\n  Fetch = c:d\n  url = last\n"
      "[branch \"x\"]\n[remote \"origin\"]\n");
  // Section and key names match in any case; get gives the last of the repeated values, "last",
  // and get_all collects from every matching section in order.
  EXPECT_EQ(config.get("REMOTE", "origin", "url"), "last");
  EXPECT_EQ(config.get("remote", "Origin", "url"), "other");
  EXPECT_EQ(config.get_all("remote", "origin", "FETCH"), (std::vector<std::string>{"a:b", "c:d"}));
  EXPECT_EQ(config.get("remote", "origin", "pushurl"), std::nullopt);
  // "origin" heads four sections but is listed once, before the distinct "Origin".
  EXPECT_EQ(config.subsections("remote"), (std::vector<std::string>{"origin", "Origin"}));
  EXPECT_TRUE(config.has_section("branch", "x"));
  EXPECT_FALSE(config.has_section("branch", "X"));
}

// A bare key and any nonzero integer, such as "-3" or "0010", read as true; zeros of any length
// read as false; an empty value, "maybe", "1x" or "-" give no answer, like an absent key; for a
// repeated key the last one counts.
TEST(ConfigLookup, BooleansFollowTheProtectRules) {
  Config config = Config::parse(
      "[b]\nt1 = true\nt2 = YES\nt3 = On\nt4 = 1\nt5 = -3\nt6\nt7 = 0010\n"
      "f1 = false\nf2 = No\nf3 = OFF\nf4 = 0\nf5 = 000\n"
      "u1 = \nu2 = maybe\nu3 = 1x\nu4 = -\nlast = true\nlast = off\n");
  for (const char* key : {"t1", "t2", "t3", "t4", "t5", "t6", "t7"}) {
    EXPECT_EQ(config.get_bool("b", "", key), true) << key;
  }
  for (const char* key : {"f1", "f2", "f3", "f4", "f5", "last"}) {
    EXPECT_EQ(config.get_bool("b", "", key), false) << key;
  }
  for (const char* key : {"u1", "u2", "u3", "u4", "absent"}) {
    EXPECT_EQ(config.get_bool("b", "", key), std::nullopt) << key;
  }
}

}  // namespace
