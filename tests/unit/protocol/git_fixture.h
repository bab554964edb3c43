// Test helpers: repositories made with the command-line git in a temporary
// directory, and the pack protocol spoken by its upload-pack.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace gitclient::testing {

// Runs a shell command and returns its standard output; fails the test when
// the command fails.
inline std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  return out;
}

// A temporary directory for repositories, removed with the object.
class GitSandbox {
 public:
  GitSandbox() {
    char pattern[] = "/tmp/refresh-protocol-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  ~GitSandbox() { std::filesystem::remove_all(dir_); }
  GitSandbox(const GitSandbox&) = delete;
  GitSandbox& operator=(const GitSandbox&) = delete;

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }

  // Runs git in the sandbox with a fixed identity and no outside configuration.
  std::string git(const std::string& args) const {
    return run(
        "cd '" + dir_ + "' && HOME='" + dir_ +
        "' GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=T GIT_AUTHOR_EMAIL=t@e "
        "GIT_COMMITTER_NAME=T GIT_COMMITTER_EMAIL=t@e "
        "GIT_AUTHOR_DATE='2020-01-01T00:00:00Z' GIT_COMMITTER_DATE='2020-01-01T00:00:00Z' git " +
        args + " 2>/dev/null");
  }

  // What `git upload-pack --stateless-rpc --advertise-refs` says for a repository.
  std::string advertise(const std::string& repo) const {
    return git("upload-pack --stateless-rpc --advertise-refs '" + path(repo) + "'");
  }

  // upload-pack's answer to a request body; `stateless` as over HTTP, else as
  // over pipes (then the answer starts with the advertisement).
  std::string upload_pack(const std::string& repo, const std::string& request,
                          bool stateless = true) const {
    const std::string file = path("request.bin");
    write("request.bin", request);
    return git(std::string("upload-pack ") + (stateless ? "--stateless-rpc " : "") + "'" +
               path(repo) + "' < '" + file + "'");
  }

 private:
  std::string dir_;
};

}  // namespace gitclient::testing
