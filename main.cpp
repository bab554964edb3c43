// refresh: brings the Git working copy that it lies in up to date from "origin".
//
// The run is written against a `System` that supplies the environment, the
// file system, the output streams, the fatal logger and the Git client, so a
// test can drive it with doubles; main() hands it the real ones. A step that
// fails stops the run through System::fatal, which never returns.
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "gitclient/gitclient.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/logger.h"
#include "platform/path_resolution.h"
#include "platform/process.h"

namespace refresh {

// Runs `step`; a failure stops the run with `failure` followed by its text.
template <typename System, typename Step>
auto run_step(System& system, std::string_view failure, Step&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const std::exception& error) {
    std::string message(failure);
    message.append(gitclient::error_text(error));
    system.fatal(message);
  }
}

template <typename System>
void run(System& system) {
  // Both variables are read before either is tested.
  std::string username = system.get_env("TOLVEN_GIT_USERNAME");
  std::string password = system.get_env("TOLVEN_GIT_PASSWORD");
  if (username.empty() || password.empty()) {
    system.fatal("GIT_USERNAME or GIT_PASSWORD environment variables are missing");
  }

  std::string executable =
      run_step(system, "Failed to get executable path: ", [&] { return system.executable_path(); });
  std::string resolved = run_step(system, "Failed to resolve executable path: ", [&] {
    return system.resolve_symbolic_links(executable);
  });
  std::string directory = system.directory_part(resolved);
  system.print_line("Repository directory: " + directory);

  gitclient::OpenOptions options;
  options.search_parent_directories = false;
  options.enable_common_directory = false;
  auto repository = run_step(
      system, "Failed to open git repository: ", [&] { return system.open(directory, options); });
  auto worktree =
      run_step(system, "Failed to get worktree: ", [&] { return system.worktree(repository); });
  system.print_line("Pulling latest changes...");

  gitclient::PullSettings settings;
  settings.remote_name = "origin";
  settings.auth = gitclient::BasicAuth{std::move(username), std::move(password)};
  gitclient::PullOutcome outcome =
      run_step(system, "git pull failed: ", [&] { return system.pull(worktree, settings); });
  if (outcome == gitclient::PullOutcome::kAlreadyUpToDate) {
    system.print_line("Already up-to-date");
  } else {
    system.print_line("Repository updated successfully");
  }
}

// The real facilities: the platform layer and the Git client.
class ProcessSystem {
 public:
  std::string get_env(std::string_view name) { return platform::get_env(name); }
  std::string executable_path() { return platform::executable_path(); }
  std::string resolve_symbolic_links(const std::string& path) {
    return platform::resolve_symbolic_links(path);
  }
  std::string directory_part(const std::string& path) { return platform::directory_part(path); }
  void print_line(std::string_view line) { platform::write_stdout_line(line); }
  [[noreturn]] void fatal(std::string_view message) { logger_.fatal(message); }

  gitclient::Repository open(const std::string& directory, const gitclient::OpenOptions& options) {
    return gitclient::Repository::open(directory, options);
  }
  gitclient::Worktree worktree(const gitclient::Repository& repository) {
    return repository.worktree();
  }
  gitclient::PullOutcome pull(const gitclient::Worktree& worktree,
                              const gitclient::PullSettings& settings) {
    return worktree.pull(settings);
  }

 private:
  platform::Logger logger_;
};

}  // namespace refresh

#ifndef REFRESH_RUN_WITHOUT_MAIN
int main() {
  refresh::ProcessSystem system;
  refresh::run(system);
  return 0;
}
#endif
