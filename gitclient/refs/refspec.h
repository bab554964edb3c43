// Fetch refspecs: "[+]<source>:<destination>", with at most one "*" on each
// side and the same number on both.
//
// A refspec maps the references that a server advertises to local names:
// a source with "*" matches every name that begins with the text before the
// "*" and ends with the text after it, and the destination's "*" takes the
// part that matched. A source without "*" is looked up as written and then
// through the short-name patterns of candidate_names(). A source of 40 hex
// digits names an exact commit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gitclient {

class Refspec {
 public:
  // Parses and validates; throws Error with "malformed refspec, separators
  // are wrong" or "malformed refspec, mismatched number of wildcards".
  static Refspec parse(std::string_view text);

  const std::string& text() const { return text_; }
  // A leading "+": the local reference is updated even when not a fast-forward.
  bool force() const { return force_; }
  const std::string& source() const { return source_; }
  const std::string& destination() const { return destination_; }
  bool is_wildcard() const { return source_.find('*') != std::string::npos; }
  // The source is 40 hex digits: a commit rather than a reference name.
  bool is_exact_commit() const;

  // True when the advertised reference name matches the source: by its
  // pattern for a wildcard source, exactly otherwise.
  bool matches(std::string_view remote_name) const;

  // The local name of a matched reference: the destination, its "*"
  // replaced by the part of `remote_name` that the source's "*" matched,
  // with "refs/heads/" in front when it does not begin with "refs/".
  std::string local_name(std::string_view remote_name) const;

  // For a source without "*": the names to look up among the advertised
  // references, in order; the first that is advertised is the match.
  std::vector<std::string> candidate_names() const;

 private:
  Refspec() = default;
  std::string text_;
  bool force_ = false;
  std::string source_;
  std::string destination_;
};

}  // namespace gitclient
