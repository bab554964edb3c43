// Test helpers: a scratch directory removed at the end, and the command-line
// git run inside it to make fixtures and to check what the client wrote.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/file_system.h"

namespace testing_support {

// Runs a shell command and returns its standard output; throws when it fails.
inline std::string shell(const std::string& command) {
  std::string full =
      "export GIT_CONFIG_NOSYSTEM=1 HOME=/nonexistent GIT_AUTHOR_NAME=T "
      "GIT_AUTHOR_EMAIL=t@e GIT_COMMITTER_NAME=T GIT_COMMITTER_EMAIL=t@e "
      "GIT_AUTHOR_DATE='2020-01-01T00:00:00Z' "
      "GIT_COMMITTER_DATE='2020-01-01T00:00:00Z'; " +
      command;
  FILE* pipe = ::popen(full.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed");
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int status = ::pclose(pipe);
  if (status != 0) throw std::runtime_error("command failed: " + command + "\n" + out);
  return out;
}

inline std::string trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/refresh-test-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    try {
      shell("chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'");
    } catch (const std::exception&) {
    }
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Runs a shell command with this directory as the current one.
  std::string run(const std::string& command) const {
    return shell("cd '" + path_ + "' && " + command);
  }

 private:
  std::string path_;
};

}  // namespace testing_support
