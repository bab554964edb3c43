// The Git client that refresh drives: open a repository, get its worktree,
// and pull from a remote.
//
// Every failure is a gitclient::Error whose text is the one the user sees.
// A pull that finds the branch already up to date is not a failure: it returns
// PullOutcome::kAlreadyUpToDate.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gitclient/error.h"
#include "gitclient/transport/basic_auth.h"

namespace gitclient {

struct OpenOptions {
  bool search_parent_directories = false;
  bool enable_common_directory = false;
};

struct ProxySettings {
  std::string url;
  std::string username;
  std::string password;
};

// The pull's options, in the order the run knows them.
struct PullSettings {
  std::string remote_name;          // empty means "origin"
  std::string remote_url;           // override; empty: the configured URL
  std::string reference_name;       // empty: the remote's HEAD
  bool single_branch = false;       // not consulted
  int64_t depth = 0;                // 0: no depth limit
  std::optional<BasicAuth> auth;    // HTTP basic authentication
  uint64_t recurse_submodules = 0;  // 0: no submodule is updated
  bool progress = false;            // no progress output
  bool force = false;
  bool insecure_skip_tls = false;
  std::string client_certificate;
  std::string client_key;
  std::string ca_bundle;
  ProxySettings proxy;
};

enum class PullOutcome { kUpdated, kAlreadyUpToDate };

class Worktree;

class Repository {
 public:
  // Opens the repository whose top level is exactly `directory`.
  static Repository open(const std::string& directory, const OpenOptions& options);

  // The working tree; fails for a repository without one.
  Worktree worktree() const;

  const std::string& git_dir() const { return git_dir_; }
  // Empty for a repository without a working tree.
  const std::string& work_tree() const { return work_tree_; }

 private:
  Repository(std::string git_dir, std::string work_tree)
      : git_dir_(std::move(git_dir)), work_tree_(std::move(work_tree)) {}
  std::string git_dir_;
  std::string work_tree_;
};

class Worktree {
 public:
  PullOutcome pull(const PullSettings& settings) const;

  const std::string& git_dir() const { return git_dir_; }
  const std::string& root() const { return root_; }
  bool protect_ntfs() const { return protect_ntfs_; }
  bool protect_hfs() const { return protect_hfs_; }

 private:
  friend class Repository;
  Worktree(std::string git_dir, std::string root, bool protect_ntfs, bool protect_hfs)
      : git_dir_(std::move(git_dir)),
        root_(std::move(root)),
        protect_ntfs_(protect_ntfs),
        protect_hfs_(protect_hfs) {}
  std::string git_dir_;
  std::string root_;
  bool protect_ntfs_;
  bool protect_hfs_;
};

}  // namespace gitclient
