/*
 * Implements the refs_test helpers. The GitRepo wrapper runs git on the shared fixture's
 * repository and fails the test on a nonzero status. The remaining helpers write, read and check
 * the existence of whole files.
 */
#include "git_repo.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace refs_test {

std::string GitRepo::git(const std::string& args, const std::string* input) const {
  // Folding stderr into stdout puts git's own message into the failure report.
  gitclient::testing::CommandResult result = repo_.try_git(args + " 2>&1", input);
  if (result.status != 0) {
    ADD_FAILURE() << "git " << args << " exited with " << result.status << ":\n" << result.output;
    // The test is marked failed, and the throw stops the caller from going on with the output of a
    // failed command.
    throw std::runtime_error("git " + args + " failed");
  }
  // Every trailing line feed is stripped, not only the last one.
  std::string output = std::move(result.output);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

std::string GitRepo::commit(const std::string& message) const {
  git("commit -q --allow-empty -m " + gitclient::testing::shell_quote(message));
  return rev_parse("HEAD");
}

void write_file(const std::string& path, const std::string& content) {
  // Missing parent directories are made first, so files deep under refs/ can be written into a
  // fresh tree.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // The stream's state after the write tells whether opening or writing failed.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  // Reads in binary mode, so the bytes come back unchanged.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace refs_test
