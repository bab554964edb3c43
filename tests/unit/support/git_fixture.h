// Test repositories made with the command-line git in a temporary directory,
// and the pack protocol spoken by its upload-pack.
//
// git runs with no system or user configuration (HOME is the temporary
// directory) and fixed author and committer names, so fixtures are the same
// on every machine.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace gitclient::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "refresh-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    // Installed packs are read-only; make everything writable before removing it.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Runs a shell command line (see shell()) with this directory as the current one.
  std::string run(const std::string& command) const;

 private:
  std::string path_;
};

inline std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

struct CommandResult {
  int status = 0;
  std::string output;  // standard output only
};

// Runs a shell command line; `input` goes to its standard input when given
// (through a file, so the command may write as much as it likes).
inline CommandResult run_shell(const std::string& command, const std::string* input = nullptr,
                               const std::string& input_file = "") {
  std::string line = command;
  if (input != nullptr) {
    FILE* file = fopen(input_file.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + input_file);
    fwrite(input->data(), 1, input->size(), file);
    fclose(file);
    line += " < " + shell_quote(input_file);
  }
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed");
  CommandResult result;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The environment git runs in: `home` as HOME, no system configuration, and a
// fixed identity and date.
inline std::string git_environment(const std::string& home) {
  return "GIT_CONFIG_NOSYSTEM=1 HOME=" + shell_quote(home) +
         " GIT_AUTHOR_NAME=Test GIT_AUTHOR_EMAIL=test@example.com"
         " GIT_COMMITTER_NAME=Test GIT_COMMITTER_EMAIL=test@example.com"
         " GIT_AUTHOR_DATE='1700000000 +0000' GIT_COMMITTER_DATE='1700000000 +0000'";
}

// The command line that runs "git <args>" in that environment.
inline std::string git_command(const std::string& home, const std::string& args) {
  return "env " + git_environment(home) + " git " + args;
}

// Runs a shell command line in git's environment (HOME names no directory)
// and returns its standard output; throws when the command fails.
inline std::string shell(const std::string& command) {
  CommandResult result = run_shell("export " + git_environment("/nonexistent") + "; " + command);
  if (result.status != 0) {
    throw std::runtime_error("command failed: " + command + "\n" + result.output);
  }
  return result.output;
}

inline std::string TempDir::run(const std::string& command) const {
  return shell("cd " + shell_quote(path_) + " && " + command);
}

// The text without the line feeds and blanks at its end.
inline std::string trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Writes a file, making the directories above it.
inline void write_file(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The bytes of a file; nothing when it cannot be read.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// A git working directory (or bare repository, on branch "main") under a
// temporary directory.
class GitRepo {
 public:
  explicit GitRepo(bool bare = false) : dir_(tmp_ / "repo") {
    git_dir_ = bare ? dir_ : dir_ + "/.git";
    run_shell("mkdir -p " + shell_quote(dir_));
    git(bare ? "init -q -b main --bare" : "init -q -b main");
  }

  const std::string& dir() const { return dir_; }
  const std::string& git_dir() const { return git_dir_; }
  const TempDir& temp() const { return tmp_; }
  // A path below the Git directory.
  std::string file(const std::string& name) const { return git_dir_ + "/" + name; }

  // Runs "git <args>" in the repository; fails the test when git fails.
  std::string git(const std::string& args, const std::string* input = nullptr) const {
    CommandResult result = try_git(args, input);
    if (result.status != 0) {
      ADD_FAILURE() << "git " << args << " exited with " << result.status;
    }
    return result.output;
  }
  CommandResult try_git(const std::string& args, const std::string* input = nullptr) const {
    return run_shell(git_command(tmp_.path(), "-C " + shell_quote(dir_) + " " + args), input,
                     tmp_ / "stdin");
  }
  // "git <args>" without the line feeds at the end of its output.
  std::string git_line(const std::string& args, const std::string* input = nullptr) const {
    return trim(git(args, input));
  }
  // Makes an empty commit with the message and returns its id.
  std::string commit(const std::string& message) const {
    git("commit -q --allow-empty -m " + shell_quote(message));
    return rev_parse("HEAD");
  }
  std::string rev_parse(const std::string& name) const { return git_line("rev-parse " + name); }

 private:
  TempDir tmp_;
  std::string dir_;
  std::string git_dir_;
};

// A temporary directory for several repositories; git runs with it as the
// current directory, so names in arguments are relative to it.
class GitSandbox {
 public:
  std::string path(const std::string& name) const { return tmp_ / name; }

  void write(const std::string& name, const std::string& bytes) const {
    FILE* file = fopen(path(name).c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path(name));
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
  }

  // Runs "git <args>" (a shell command line) in the sandbox; fails the test
  // when git fails.
  std::string git(const std::string& args, const std::string* input = nullptr) const {
    CommandResult result = run_shell(
        "cd " + shell_quote(tmp_.path()) + " && " + git_command(tmp_.path(), args) + " 2>/dev/null",
        input, path("stdin"));
    EXPECT_EQ(result.status, 0) << "git " << args;
    return result.output;
  }

  // What "git upload-pack --stateless-rpc --advertise-refs" says for a repository.
  std::string advertise(const std::string& repo) const {
    return git("upload-pack --stateless-rpc --advertise-refs " + shell_quote(path(repo)));
  }

  // upload-pack's answer to a request body; `stateless` as over HTTP, else as
  // over pipes (then the answer starts with the advertisement).
  std::string upload_pack(const std::string& repo, const std::string& request,
                          bool stateless = true) const {
    return git(std::string("upload-pack ") + (stateless ? "--stateless-rpc " : "") +
                   shell_quote(path(repo)),
               &request);
  }

 private:
  TempDir tmp_;
};

}  // namespace gitclient::testing
