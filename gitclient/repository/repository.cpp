// Opening a repository at exactly one directory, and its worktree.
#include <optional>
#include <string>
#include <string_view>

#include "gitclient/config/config_file.h"
#include "gitclient/gitclient.h"
#include "gitclient/os_errors.h"
#include "gitclient/refs/packed_refs.h"
#include "gitclient/repository/config_checks.h"
#include "gitclient/util/ascii.h"
#include "platform/file_system.h"
#include "platform/os_error.h"

namespace gitclient {
namespace {

constexpr std::string_view kGitdirPrefix = "gitdir: ";
constexpr char kNoRepository[] = "repository does not exist";
// Two spaces: the prefix keeps its own space before " prefix".
constexpr char kNoGitdirPrefix[] = ".git file has no gitdir:  prefix";

// The Git directory named by a ".git" file: the rest of its first line.
std::string git_dir_from_file(const std::string& directory, const std::string& dot_git) {
  std::string content = platform::read_file(dot_git);
  if (!std::string_view(content).starts_with(kGitdirPrefix)) {
    throw Error(kNoGitdirPrefix);
  }
  std::string_view rest = std::string_view(content).substr(kGitdirPrefix.size());
  std::string_view path = trim_ascii_space(rest.substr(0, rest.find('\n')));
  // A NUL would cut the path short at the system call: no directory has such a name.
  if (path.find('\0') != std::string_view::npos) throw Error(kNoRepository);
  if (platform::is_absolute_path(path)) return std::string(path);
  return platform::join_path(directory, path);
}

// A regular file of at least one byte that can be opened for reading.
bool is_readable_nonempty_file(const std::string& path) {
  try {
    std::optional<platform::FileStatus> status = platform::stat_if_exists(path);
    if (!status || status->type != platform::FileType::kRegular || status->size == 0) return false;
    platform::File file = platform::File::open(path, platform::File::Mode::kRead);
    char byte;
    return file.read(std::span<char>(&byte, 1)) == 1;
  } catch (const platform::OsError&) {
    return false;
  }
}

// True when "packed-refs" lists "HEAD"; a file that cannot be read or parsed
// lists nothing.
bool packed_refs_list_head(const std::string& git_dir) {
  std::string path = platform::join_path(git_dir, "packed-refs");
  try {
    std::optional<platform::FileStatus> status = platform::stat_if_exists(path);
    if (!status || status->type != platform::FileType::kRegular) return false;
    return PackedRefs::parse(platform::read_file(path)).find("HEAD").has_value();
  } catch (const platform::OsError&) {
    return false;
  } catch (const Error&) {
    return false;
  }
}

}  // namespace

Repository Repository::open(const std::string& directory, const OpenOptions& options) {
  if (options.search_parent_directories)
    throw Error("searching parent directories is not supported");
  if (options.enable_common_directory) throw Error("common directories are not supported");
  return with_os_errors_as_errors([&] {
    std::string root = platform::absolute_path(directory);
    std::string dot_git = platform::join_path(root, ".git");
    std::string git_dir;
    std::string work_tree;
    std::optional<platform::FileStatus> status = platform::stat_if_exists(dot_git);
    if (!status) {
      git_dir = root;  // the directory itself, a repository without a working tree
    } else if (status->type == platform::FileType::kDirectory) {
      git_dir = dot_git;
      work_tree = root;
    } else if (status->type == platform::FileType::kRegular) {
      git_dir = git_dir_from_file(root, dot_git);
      work_tree = root;
    } else {
      throw Error(kNoGitdirPrefix);
    }

    if (!platform::stat_if_exists(git_dir)) throw Error(kNoRepository);
    if (!is_readable_nonempty_file(platform::join_path(git_dir, "HEAD")) &&
        !packed_refs_list_head(git_dir)) {
      throw Error(kNoRepository);
    }

    Config config = read_repository_config(git_dir);
    validate_repository_config(config);
    check_repository_format(config);
    return Repository(std::move(git_dir), std::move(work_tree));
  });
}

Worktree Repository::worktree() const {
  if (work_tree_.empty()) throw Error("worktree not available in a bare repository");
  bool protect_ntfs = true;
  bool protect_hfs = false;
  try {
    Config config = read_repository_config(git_dir_);
    protect_ntfs = config.get_bool("core", "", "protectntfs").value_or(protect_ntfs);
    protect_hfs = config.get_bool("core", "", "protecthfs").value_or(protect_hfs);
  } catch (const Error&) {
    // An unreadable configuration leaves both at their defaults.
  }
  return Worktree(git_dir_, work_tree_, protect_ntfs, protect_hfs);
}

}  // namespace gitclient
