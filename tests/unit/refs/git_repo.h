// Helpers of the reference tests: a repository made with the command-line git
// (on the shared fixture), small file helpers and the text of a failure.
#pragma once

#include <exception>
#include <string>

#include "support/git_fixture.h"

namespace refs_test {

// A non-bare repository on branch "main".
class GitRepo {
 public:
  // Runs `git <args>` in the working tree; returns its output without the trailing line feed.
  std::string git(const std::string& args, const std::string* input = nullptr) const;
  // Makes an empty commit with the message and returns its id.
  std::string commit(const std::string& message) const;
  std::string rev_parse(const std::string& name) const { return git("rev-parse " + name); }

  const std::string& work_tree() const { return repo_.dir(); }
  const std::string& git_dir() const { return repo_.git_dir(); }
  std::string file(const std::string& name) const { return git_dir() + "/" + name; }
  const gitclient::testing::TempDir& temp() const { return repo_.temp(); }

 private:
  gitclient::testing::GitRepo repo_;
};

// The text of the exception that `action` throws, or "(no error)".
template <class Action>
std::string error_text(Action&& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool exists(const std::string& path);

}  // namespace refs_test
