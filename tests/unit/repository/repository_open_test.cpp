/*
 * Exercises Repository::open on layouts built in a temporary tree. It covers finding the Git
 * directory directly, through a .git file or as a bare repository, deciding whether HEAD exists,
 * and validating configuration before the format check. It also covers reading the worktree's
 * protect flags. The fixture creates an empty work directory, and make_git_dir writes the smallest
 * layout these tests open. config_error rebuilds .git with the given configuration for each case
 * so that cases stay independent, and "no error" marks an open expected to succeed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "gitclient/gitclient.h"
#include "support/error_text.h"
#include "support/git_fixture.h"

namespace {

namespace fs = std::filesystem;

class RepositoryOpen : public testing::Test {
 protected:
  void SetUp() override {
    work_ = root_ + "/work";
    fs::create_directories(work_);
  }

  static void write(const std::string& path, std::string_view content) {
    gitclient::testing::write_file(path, std::string(content));
  }
  // A minimal Git directory at `git_dir`.
  static void make_git_dir(const std::string& git_dir, std::string_view config = "") {
    // HEAD names a branch that has no file; the open still succeeds, so only HEAD's own content
    // needs to be found.
    write(git_dir + "/HEAD", "ref: refs/heads/main\n");
    fs::create_directories(git_dir + "/objects");
    fs::create_directories(git_dir + "/refs/heads");
    // An empty configuration writes no config file at all, so the default cases also cover a
    // missing file.
    if (!config.empty()) write(git_dir + "/config", config);
  }
  std::string open_error(const std::string& directory) {
    return gitclient::testing::error_text([&] { gitclient::Repository::open(directory, {}); });
  }
  std::string config_error(std::string_view config) {
    // The old .git is removed first so no file from an earlier case carries over.
    fs::remove_all(work_ + "/.git");
    make_git_dir(work_ + "/.git", config);
    return open_error(work_);
  }

  gitclient::testing::TempDir tmp_;
  // Declared after tmp_, so tmp_ is constructed first and its path is ready here; swapping the two
  // members would read an unconstructed object.
  std::string root_ = tmp_.path();
  std::string work_;
};

TEST_F(RepositoryOpen, GitDirectory) {
  make_git_dir(work_ + "/.git");
  gitclient::Repository repository = gitclient::Repository::open(work_, {});
  EXPECT_EQ(repository.git_dir(), work_ + "/.git");
  EXPECT_EQ(repository.work_tree(), work_);
  gitclient::Worktree worktree = repository.worktree();
  EXPECT_EQ(worktree.root(), work_);
  EXPECT_EQ(worktree.git_dir(), work_ + "/.git");
}

TEST_F(RepositoryOpen, GitFileNamesTheGitDirectory) {
  // A linked worktree's Git directory: HEAD but no configuration of its own.
  write(root_ + "/elsewhere/HEAD", "0123456789012345678901234567890123456789\n");
  // Spaces after the prefix and trailing whitespace, including the carriage return, are dropped,
  // and lines after the first are ignored. The relative path is joined to the work directory
  // without normalizing, hence "work/../elsewhere".
  write(work_ + "/.git", "gitdir:  ../elsewhere \r\nsecond line\n");
  gitclient::Repository relative = gitclient::Repository::open(work_, {});
  EXPECT_EQ(relative.git_dir(), work_ + "/../elsewhere");
  EXPECT_EQ(relative.work_tree(), work_);

  // An absolute path is used as given, and a missing final newline is accepted.
  write(work_ + "/.git", "gitdir: " + root_ + "/elsewhere");
  EXPECT_EQ(gitclient::Repository::open(work_, {}).git_dir(), root_ + "/elsewhere");

  write(work_ + "/.git", "gitdir: " + root_ + "/missing\n");
  EXPECT_EQ(open_error(work_), "repository does not exist");
  // A path holding a NUL byte is not found, even though "../elsewhere" exists.
  write(work_ + "/.git", std::string("gitdir: ../\0elsewhere", 21));
  EXPECT_EQ(open_error(work_), "repository does not exist");
  // The prefix must be "gitdir: " with its space; no space, or an empty file, gives the prefix
  // error.
  write(work_ + "/.git", "gitdir:" + root_ + "/elsewhere\n");
  EXPECT_EQ(open_error(work_), ".git file has no gitdir:  prefix");
  write(work_ + "/.git", "");
  EXPECT_EQ(open_error(work_), ".git file has no gitdir:  prefix");
}

TEST_F(RepositoryOpen, DirectoryItselfIsABareRepository) {
  // With HEAD directly in the opened directory, that directory is its own Git directory and the
  // work tree is empty.
  make_git_dir(work_);
  gitclient::Repository repository = gitclient::Repository::open(work_, {});
  EXPECT_EQ(repository.git_dir(), work_);
  EXPECT_EQ(repository.work_tree(), "");
  try {
    repository.worktree();
    ADD_FAILURE() << "a bare repository gave a worktree";
  } catch (const gitclient::Error& error) {
    EXPECT_STREQ(error.what(), "worktree not available in a bare repository");
  }
}

TEST_F(RepositoryOpen, HeadMustBeFound) {
  EXPECT_EQ(open_error(work_), "repository does not exist");  // nothing at all
  EXPECT_EQ(open_error(root_ + "/missing"), "repository does not exist");

  make_git_dir(work_ + "/.git");
  // An empty HEAD file does not count, so HEAD is then sought in packed-refs. A file with no valid
  // HEAD line still fails, while a line naming HEAD is enough.
  write(work_ + "/.git/HEAD", "");
  EXPECT_EQ(open_error(work_), "repository does not exist");
  write(work_ + "/.git/packed-refs", "# pack-refs with: peeled\n^abc\nbroken\n");
  EXPECT_EQ(open_error(work_), "repository does not exist");
  write(work_ + "/.git/packed-refs",
        "0123456789012345678901234567890123456789 refs/heads/main\n"
        "0123456789012345678901234567890123456789 HEAD\n");
  EXPECT_EQ(open_error(work_), "no error");

  fs::remove(work_ + "/.git/HEAD");
  // A directory named HEAD cannot be read as a file, so the packed-refs entry decides again; once
  // that is removed, the open fails.
  fs::create_directory(work_ + "/.git/HEAD");  // unreadable as a file
  EXPECT_EQ(open_error(work_), "no error");
  fs::remove(work_ + "/.git/packed-refs");
  EXPECT_EQ(open_error(work_), "repository does not exist");
}

TEST_F(RepositoryOpen, NoParentSearch) {
  make_git_dir(work_ + "/.git");
  fs::create_directories(work_ + "/sub");
  // A subdirectory is not searched upward for its parent's .git.
  EXPECT_EQ(open_error(work_ + "/sub"), "repository does not exist");
}

TEST_F(RepositoryOpen, FormatCheck) {
  // Format version 0 is the default when core is absent. Extension names appear lowercased in
  // messages, a rejected version is quoted with its escaping kept, and a rejected list names each
  // offending extension in order. Under version 0, objectformat and noop-v1 are refused while noop
  // and partialclone pass; under version 1, noop and noop-v1 pass while objectformat and
  // preciousobjects are unknown.
  const std::pair<const char*, const char*> cases[] = {
      {"[core]\nrepositoryformatversion = 0\n", "no error"},
      {"[core]\nrepositoryformatversion = 1\n[extensions]\nnoop = x\nnoop-v1\n", "no error"},
      {"[extensions]\nNoOp = true\n", "no error"},
      {"[core]\nrepositoryformatversion = 2\n",
       "core.repositoryformatversion not supported: \"2\""},
      {"[core]\nrepositoryformatversion = \"a\\\"b\"\n",
       "core.repositoryformatversion not supported: \"a\\\"b\""},
      {"[extensions]\nworktreeConfig = true\n", "unknown extension: worktreeconfig"},
      {"[core]\nrepositoryformatversion = 0\n[extensions]\nobjectFormat = sha256\n"
       "[extensions]\nnoop-v1\nPartialClone = x\n",
       "core.repositoryformatversion does not support extension: objectformat, noop-v1"},
      {"[core]\nrepositoryformatversion = 1\n[extensions]\nobjectformat = sha256\n"
       "preciousObjects\n",
       "unknown extension: objectformat, preciousobjects"},
  };
  for (const auto& [config, error] : cases) EXPECT_EQ(config_error(config), error) << config;
}

TEST_F(RepositoryOpen, ValidatesRemotesBranchesAndPackWindow) {
  // pack.window takes values up to 4294967295, the largest 32-bit unsigned value, and rejects one
  // more, a negative or an empty value. Each fetch line of a remote is parsed even when the remote
  // is unused, so the second line fails although the first is fine. A merge must be a full
  // reference name, but a later full name makes the pair pass. Branch names in subsections are
  // checked as reference names.
  const std::pair<const char*, const char*> cases[] = {
      {"[remote \"origin\"]\nfetch = +refs/heads/*:refs/remotes/origin/*\n"
       "[branch \"main\"]\nmerge = refs/heads/main\nrebase = interactive\n"
       "[pack]\nwindow = 4294967295\n",
       "no error"},
      {"[remote \"unused\"]\nfetch = refs/heads/main\n", "malformed refspec, separators are wrong"},
      {"[remote \"origin\"]\nfetch = a:b\nfetch = refs/*:refs/x\n",
       "malformed refspec, mismatched number of wildcards"},
      {"[branch \"main\"]\nmerge = main\n", "branch config: invalid merge"},
      {"[branch \"main\"]\nmerge = main\nmerge = refs/heads/main\n", "no error"},
      {"[branch \"main\"]\nrebase = merges\n",
       "branch config: rebase must be one of 'true' or 'interactive'"},
      {"[branch \"main\"]\nrebase = false\n", "no error"},
      {"[branch \"bad..name\"]\n", "invalid reference name"},
      {"[branch \"x.lock\"]\nmerge = refs/heads/x\n", "invalid reference name"},
      {"[pack]\nwindow = 4294967296\n",
       "strconv.ParseUint: parsing \"4294967296\": value out of range"},
      {"[pack]\nwindow = -1\n", "strconv.ParseUint: parsing \"-1\": invalid syntax"},
      {"[pack]\nwindow = \n", "strconv.ParseUint: parsing \"\": invalid syntax"},
      {"[core\n", "1:6: expected subsection name or right bracket"},
      // Validation comes before the format check.
      {"[core]\nrepositoryformatversion = 2\n[branch \"m\"]\nmerge = x\n",
       "branch config: invalid merge"},
  };
  for (const auto& [config, error] : cases) EXPECT_EQ(config_error(config), error) << config;
}

TEST_F(RepositoryOpen, UnreadableConfigurationFailsWithTheSystemText) {
  make_git_dir(work_ + "/.git");
  fs::create_directory(work_ + "/.git/config");
  // The system's error text for the read is passed through together with the path.
  EXPECT_EQ(open_error(work_), "read " + work_ + "/.git/config: Is a directory");
}

TEST_F(RepositoryOpen, WorktreeReadsTheProtectFlags) {
  struct Case {
    const char* config;
    bool ntfs;
    bool hfs;
  };
  // With no configuration, NTFS protection is on and HFS protection off. Keys match in any case,
  // values such as off, yes and 0 parse as booleans, and a bare key means true. A value that does
  // not parse leaves that flag at its default.
  const Case cases[] = {
      {"", true, false},
      {"[core]\nprotectNTFS = off\nprotectHFS = yes\n", false, true},
      {"[core]\nprotectntfs = 0\nprotecthfs\n", false, true},
      {"[core]\nprotectNTFS = sometimes\nprotectHFS = 2x\n", true, false},
  };
  for (const Case& c : cases) {
    fs::remove_all(work_ + "/.git");
    make_git_dir(work_ + "/.git", c.config);
    gitclient::Worktree worktree = gitclient::Repository::open(work_, {}).worktree();
    EXPECT_EQ(worktree.protect_ntfs(), c.ntfs) << c.config;
    EXPECT_EQ(worktree.protect_hfs(), c.hfs) << c.config;
  }

  // A configuration that no longer parses at the worktree step keeps the defaults.
  fs::remove_all(work_ + "/.git");
  make_git_dir(work_ + "/.git", "[core]\nprotectNTFS = false\n");
  gitclient::Repository repository = gitclient::Repository::open(work_, {});
  // open already saw protectNTFS = false, yet the worktree reports true, so the worktree rereads
  // the file rather than keeping what open read.
  write(work_ + "/.git/config", "[core]\nprotectNTFS = false\n[broken\n");
  gitclient::Worktree worktree = repository.worktree();
  EXPECT_TRUE(worktree.protect_ntfs());
  EXPECT_FALSE(worktree.protect_hfs());
}

}  // namespace
