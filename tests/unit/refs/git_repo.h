// Test repositories made with the command-line git in temporary directories.
#pragma once

#include <exception>
#include <string>

namespace refs_test {

// Runs a shell command; returns its standard output, fails the test when it exits non-zero.
std::string run(const std::string& command);

// A temporary directory removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A non-bare repository on branch "main".
class GitRepo {
 public:
  GitRepo();
  // Runs `git <args>` in the working tree; returns its output without the trailing line feed.
  std::string git(const std::string& args) const;
  // Makes an empty commit with the message and returns its id.
  std::string commit(const std::string& message) const;
  std::string rev_parse(const std::string& name) const { return git("rev-parse " + name); }

  const std::string& work_tree() const { return dir_.path(); }
  std::string git_dir() const { return dir_.path() + "/.git"; }
  std::string file(const std::string& name) const { return git_dir() + "/" + name; }

 private:
  TempDir dir_;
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
