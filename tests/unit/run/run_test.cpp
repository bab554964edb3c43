// The refresh run driven through doubles of the platform and the Git client.
#define REFRESH_RUN_WITHOUT_MAIN
#include "main.cpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "platform/os_error.h"

namespace {

using namespace std::string_literals;

// What a stop carries out of the run in place of ending the process.
struct Stopped {
  std::string message;
};

// Carries only the directory it was opened with, so a test can follow that directory from open
// through worktree.
struct FakeRepository {
  std::string directory;
};
struct FakeWorktree {
  std::string directory;
};

// Stands in for both the platform and the Git client, and is handed to refresh::run as one object.
// Each step is a replaceable function so a test can make just that step throw or return something
// else. Meanwhile calls, lines and the captured options record what the run did.
class FakeSystem {
 public:
  // Both credentials are set by default, so a run reaches the pull unless a test removes them.
  std::map<std::string, std::string> environment{{"TOLVEN_GIT_USERNAME", "user"},
                                                 {"TOLVEN_GIT_PASSWORD", "secret"}};
  std::function<std::string()> executable = [] { return std::string("/repo/refresh"); };
  std::function<FakeRepository(const std::string&)> open_step = [](const std::string& d) {
    return FakeRepository{d};
  };
  std::function<FakeWorktree(const FakeRepository&)> worktree_step = [](const FakeRepository& r) {
    return FakeWorktree{r.directory};
  };
  std::function<gitclient::PullOutcome()> pull_step = [] {
    return gitclient::PullOutcome::kUpdated;
  };

  std::vector<std::string> lines;  // standard output
  std::vector<std::string> calls;
  std::optional<gitclient::OpenOptions> open_options;
  std::optional<gitclient::PullSettings> pull_settings;

  // Each lookup is recorded so tests can check which variables were read and in what order; an
  // unset name reads as an empty string, the same as an empty value.
  std::string get_env(std::string_view name) {
    calls.push_back("env " + std::string(name));
    auto found = environment.find(std::string(name));
    return found == environment.end() ? std::string() : found->second;
  }
  std::string executable_path() { return executable(); }
  std::string resolve_symbolic_links(const std::string& path) {
    // Paths under /broken throw as a failing link lookup would, /link/refresh resolves to
    // /target/dir/refresh, and any other path comes back unchanged.
    if (path.starts_with("/broken")) throw platform::OsError("lstat /broken: No such file", 2);
    return path == "/link/refresh" ? "/target/dir/refresh" : path;
  }
  std::string directory_part(const std::string& path) { return platform::directory_part(path); }
  void print_line(std::string_view line) { lines.emplace_back(line); }
  // Throwing Stopped instead of ending the process lets run catch it and the test continue; it
  // always throws, which keeps [[noreturn]] true.
  [[noreturn]] void fatal(std::string_view message) { throw Stopped{std::string(message)}; }

  FakeRepository open(const std::string& directory, const gitclient::OpenOptions& options) {
    // The options are kept before open_step runs, so they are recorded even when that step throws.
    open_options = options;
    return open_step(directory);
  }
  FakeWorktree worktree(const FakeRepository& repository) { return worktree_step(repository); }
  gitclient::PullOutcome pull(const FakeWorktree&, const gitclient::PullSettings& settings) {
    // Set before pull_step runs, so a thrown pull still records settings; its absence therefore
    // shows the pull was never called.
    pull_settings = settings;
    return pull_step();
  }
};

// Runs and returns the stop message, or nothing when the run returned.
std::optional<std::string> run(FakeSystem& system) {
  // Only Stopped is caught here, so any other exception escaping the run propagates and fails the
  // test.
  try {
    refresh::run(system);
    return std::nullopt;
  } catch (const Stopped& stopped) {
    return stopped.message;
  }
}

TEST(RefreshRun, ClassifiesPullOutcomes) {
  struct Case {
    std::function<gitclient::PullOutcome()> pull;
    std::optional<std::string> last_line;
    std::optional<std::string> stop;
  };
  // Only the two outcomes print a result line. Any thrown error, from the Git client or the OS,
  // stops the run with "git pull failed: " and its text, so the printed lines end at "Pulling
  // latest changes...".
  const std::vector<Case> cases = {
      {[] { return gitclient::PullOutcome::kUpdated; }, "Repository updated successfully", {}},
      {[] { return gitclient::PullOutcome::kAlreadyUpToDate; }, "Already up-to-date", {}},
      // The text alone never makes an error the up-to-date result.
      {[]() -> gitclient::PullOutcome { throw gitclient::Error("already up-to-date"); },
       {},
       "git pull failed: already up-to-date"},
      {[]() -> gitclient::PullOutcome { throw gitclient::Error("remote not found"); },
       {},
       "git pull failed: remote not found"},
      {[]() -> gitclient::PullOutcome { throw platform::OsError("open x: Permission denied", 13); },
       {},
       "git pull failed: open x: Permission denied"},
      // The whole text, past a NUL byte.
      {[]() -> gitclient::PullOutcome { throw gitclient::Error("quota\0 exceeded"s); },
       {},
       "git pull failed: quota\0 exceeded"s},
  };
  for (const Case& c : cases) {
    FakeSystem system;
    system.pull_step = c.pull;
    std::optional<std::string> stop = run(system);
    EXPECT_EQ(stop, c.stop);
    // Each run prints the directory, here the one holding /repo/refresh, and the pull notice
    // before pulling.
    std::vector<std::string> expected = {"Repository directory: /repo",
                                         "Pulling latest changes..."};
    if (c.last_line) expected.push_back(*c.last_line);
    EXPECT_EQ(system.lines, expected);
  }
}

TEST(RefreshRun, HandsCredentialsAndDefaultsToThePull) {
  FakeSystem system;
  // Values of spaces, or values padded with spaces, count as present and are passed on untrimmed.
  system.environment = {{"TOLVEN_GIT_USERNAME", " "}, {"TOLVEN_GIT_PASSWORD", " p w "}};
  ASSERT_EQ(run(system), std::nullopt);
  ASSERT_TRUE(system.open_options);
  EXPECT_FALSE(system.open_options->search_parent_directories);
  EXPECT_FALSE(system.open_options->enable_common_directory);
  ASSERT_TRUE(system.pull_settings);
  const gitclient::PullSettings& s = *system.pull_settings;
  EXPECT_EQ(s.remote_name, "origin");
  ASSERT_TRUE(s.auth);
  EXPECT_EQ(s.auth->username, " ");
  EXPECT_EQ(s.auth->password, " p w ");
  // Everything besides the remote name and credentials stays empty, false or zero.
  EXPECT_TRUE(s.remote_url.empty() && s.reference_name.empty() && s.client_certificate.empty() &&
              s.client_key.empty() && s.ca_bundle.empty() && s.proxy.url.empty());
  EXPECT_FALSE(s.single_branch || s.progress || s.force || s.insecure_skip_tls);
  EXPECT_EQ(s.depth, 0);
  EXPECT_EQ(s.recurse_submodules, 0u);
}

TEST(RefreshRun, MissingCredentialsStopBeforeAnythingElse) {
  // A variable that is absent or empty counts as missing, and the run stops before printing
  // anything.
  const std::vector<std::map<std::string, std::string>> environments = {
      {},
      {{"TOLVEN_GIT_USERNAME", "user"}},
      {{"TOLVEN_GIT_PASSWORD", "secret"}},
      {{"TOLVEN_GIT_USERNAME", ""}, {"TOLVEN_GIT_PASSWORD", "secret"}},
      {{"TOLVEN_GIT_USERNAME", "user"}, {"TOLVEN_GIT_PASSWORD", ""}},
  };
  for (const auto& environment : environments) {
    FakeSystem system;
    system.environment = environment;
    EXPECT_EQ(run(system), "GIT_USERNAME or GIT_PASSWORD environment variables are missing");
    EXPECT_TRUE(system.lines.empty());
    // Both variables are read before either is tested.
    EXPECT_EQ(system.calls,
              (std::vector<std::string>{"env TOLVEN_GIT_USERNAME", "env TOLVEN_GIT_PASSWORD"}));
  }
}

// Each failing step stops with its own prefix, and the printed lines show how far the run got. The
// two executable-path steps fail before the directory line, while open and worktree fail after it.
TEST(RefreshRun, EachStepStopsWithItsMessage) {
  auto open_fails = [](FakeSystem& s) {
    s.open_step = [](const std::string&) -> FakeRepository {
      throw gitclient::Error("repository does not exist");
    };
  };
  auto worktree_fails = [](FakeSystem& s) {
    s.worktree_step = [](const FakeRepository&) -> FakeWorktree {
      throw gitclient::Error("worktree not available in a bare repository");
    };
  };
  struct Case {
    std::function<void(FakeSystem&)> arrange;
    std::string stop;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {[](FakeSystem& s) {
         s.executable = []() -> std::string { throw platform::OsError("No such file", 2); };
       },
       "Failed to get executable path: No such file",
       {}},
      {[](FakeSystem& s) { s.executable = [] { return std::string("/broken/refresh"); }; },
       "Failed to resolve executable path: lstat /broken: No such file",
       {}},
      {open_fails,
       "Failed to open git repository: repository does not exist",
       {"Repository directory: /repo"}},
      {worktree_fails,
       "Failed to get worktree: worktree not available in a bare repository",
       {"Repository directory: /repo"}},
  };
  for (const Case& c : cases) {
    FakeSystem system;
    c.arrange(system);
    EXPECT_EQ(run(system), c.stop);
    EXPECT_EQ(system.lines, c.lines);
    // No case reaches the pull, because pull_settings is set only when pull is called.
    EXPECT_FALSE(system.pull_settings);
  }
}

// The link is resolved before the directory part is taken, so the directory opened is the
// target's, not the link's.
TEST(RefreshRun, OpensTheDirectoryOfTheResolvedExecutable) {
  FakeSystem system;
  system.executable = [] { return std::string("/link/refresh"); };
  std::string opened;
  system.open_step = [&](const std::string& directory) {
    opened = directory;
    return FakeRepository{directory};
  };
  ASSERT_EQ(run(system), std::nullopt);
  EXPECT_EQ(opened, "/target/dir");
  EXPECT_EQ(system.lines.front(), "Repository directory: /target/dir");
}

}  // namespace
