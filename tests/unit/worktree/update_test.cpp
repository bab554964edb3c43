/*
 * Runs update_to end to end against real repositories that the command-line git builds in a
 * scratch directory. UpdateTest makes an upstream repository and a clone named work. It commits
 * upstream, fetches, updates work to the fetched commit, then checks HEAD, the index, the files
 * and git fsck. Requests come from request(), and tests copy it and change one field.
 * HostileTreeTest writes tree objects by hand, so trees git refuses to build still reach the
 * update; each refused case must leave HEAD, the index and the files as they were.
 */
#include "gitclient/worktree/update.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <string>

#include "gitclient/error.h"
#include "gitclient/index/index.h"
#include "gitclient/odb/object_store.h"
#include "gitclient/worktree/running_executable.h"
#include "platform/file_system.h"
#include "platform/sha1.h"
#include "support/error_text.h"
#include "support/git_fixture.h"

namespace gitclient {
namespace {

using ScratchDir = gitclient::testing::TempDir;
using gitclient::testing::trim;

// An upstream repository and a clone of it ("work") at its first commit.
// Tests commit more upstream, fetch it, and update the clone to it.
class UpdateTest : public ::testing::Test {
 protected:
  // The first commit holds a.txt, dir/sub/deep.txt, dir/other.txt and keep/k.txt. Later tests can
  // then empty dir/sub while dir keeps a file.
  void SetUp() override {
    dir_.run(
        "git init -q -b main upstream && cd upstream && mkdir -p dir/sub keep && "
        "echo one > a.txt && echo two > dir/sub/deep.txt && echo keep > keep/k.txt && "
        "echo three > dir/other.txt && git add -A && git commit -qm first && cd .. && "
        "git clone -q upstream work");
  }

  // Runs commands in upstream, commits, fetches into work; returns the new commit.
  ObjectId upstream_commit(const std::string& commands) {
    // git add -A stages deletions too, so commands that only remove files still give a commit.
    dir_.run("cd upstream && " + commands + " && git add -A && git commit -qm next");
    return fetch();
  }
  // The same where the commands stage and commit themselves.
  ObjectId upstream_commit_as_is(const std::string& commands) {
    // The commands must end with their own commit; otherwise fetch returns the previous commit.
    dir_.run("cd upstream && " + commands);
    return fetch();
  }
  ObjectId fetch() {
    dir_.run("cd work && git fetch -q origin");
    // Reads origin/main in work after the fetch. Work's own HEAD and branch are not moved here.
    return *ObjectId::from_hex(trim(dir_.run("cd work && git rev-parse origin/main")));
  }

  UpdateRequest request() const {
    UpdateRequest request;
    request.git_dir = work(".git");
    request.root = work_root();
    // NTFS protection on and HFS off is the setting every test starts from.
    // DeviceNamesFollowProtectNtfs turns NTFS off in a copy.
    request.protection = PathProtection{true, false};
    return request;
  }

  void update(const ObjectId& target, const UpdateRequest& request) {
    // The store is opened on request.git_dir, the same directory update_to changes.
    ObjectStore store(request.git_dir);
    update_to(request, store, target);
  }
  void update(const ObjectId& target) { update(target, request()); }

  // The failure text of an update, or testing::kNoError when it succeeds.
  std::string update_error(const ObjectId& target, const UpdateRequest& request) {
    return testing::error_text([&] { update(target, request); });
  }
  std::string update_error(const ObjectId& target) { return update_error(target, request()); }

  std::string work_root() const { return dir_ / "work"; }
  std::string work(const std::string& path) const { return dir_ / ("work/" + path); }
  std::string in_work(const std::string& command) const {
    return dir_.run("cd work && " + command);
  }
  std::string head() const { return trim(in_work("git rev-parse HEAD")); }
  std::string status() const { return in_work("git status --porcelain --untracked-files=all"); }
  std::string index_bytes() const { return platform::read_file(work(".git/index")); }
  // Lists every path below work except .git, sorted, so two listings compare as strings. A working
  // tree with no files lists only ".".
  std::string listing() const { return in_work("find . -path ./.git -prune -o -print | sort"); }

  void expect_clean_at(const ObjectId& target) const {
    EXPECT_EQ(head(), target.hex());
    // untracked-files=no lets tests that keep untracked files, such as untracked.txt, still pass
    // this check.
    EXPECT_EQ(in_work("git status --porcelain --untracked-files=no"), "");
    // fsck output is dropped and only its exit status counts, because the run helper throws when a
    // command fails.
    EXPECT_NO_THROW(in_work("git fsck --no-progress >/dev/null 2>&1"));
  }

  ScratchDir dir_;
};

TEST_F(UpdateTest, RewritesOneChangedFileAndKeepsTheRest) {
  Index before = read_index(work(".git"));
  ObjectId target = upstream_commit("echo changed > a.txt");
  update(target);
  expect_clean_at(target);
  EXPECT_EQ(platform::read_file(work("a.txt")), "changed\n");
  Index after = read_index(work(".git"));
  // The paths are unchanged, so the entries line up by position.
  ASSERT_EQ(after.entries.size(), before.entries.size());
  for (size_t i = 0; i < after.entries.size(); ++i) {
    const IndexEntry& old_entry = before.entries[i];
    const IndexEntry& new_entry = after.entries[i];
    if (new_entry.path == "a.txt") {
      EXPECT_NE(new_entry.id, old_entry.id);
      // "changed\n" is 8 bytes, so the size field must be 8.
      EXPECT_EQ(new_entry.size, 8u);
      EXPECT_NE(new_entry.mtime_seconds, 0u);
    } else {
      EXPECT_EQ(new_entry.id, old_entry.id);
      // An equal nanosecond time and inode show that the unchanged files were neither rewritten
      // nor replaced.
      EXPECT_EQ(new_entry.mtime_nanoseconds, old_entry.mtime_nanoseconds) << new_entry.path;
      EXPECT_EQ(new_entry.inode, old_entry.inode) << new_entry.path;
    }
  }
}

TEST_F(UpdateTest, RemovesAddsExecutablesLinksAndGitlinks) {
  // Upstream's first commit becomes the gitlink target; its content is never checked out in work.
  ObjectId submodule_commit =
      *ObjectId::from_hex(trim(dir_.run("cd upstream && git rev-parse HEAD")));
  // update-index --cacheinfo with mode 160000 records sub as a gitlink with no repository behind
  // it.
  ObjectId target = upstream_commit_as_is(
      "git rm -q dir/sub/deep.txt && printf '#!/bin/sh\\n' > run.sh && chmod +x run.sh && "
      "ln -s keep/k.txt link && git add -A && git update-index --add --cacheinfo 160000," +
      submodule_commit.hex() + ",sub && git commit -qm next");
  update(target);
  expect_clean_at(target);
  EXPECT_FALSE(platform::lstat_if_exists(work("dir/sub")));  // emptied, so removed
  EXPECT_TRUE(platform::lstat_if_exists(work("dir/other.txt")));
  platform::FileStatus run = *platform::lstat_if_exists(work("run.sh"));
  EXPECT_TRUE(run.owner_executable);
  EXPECT_EQ(platform::lstat_if_exists(work("link"))->type, platform::FileType::kSymlink);
  EXPECT_EQ(trim(in_work("readlink link")), "keep/k.txt");
  platform::FileStatus sub = *platform::lstat_if_exists(work("sub"));
  // A gitlink comes out as an empty directory.
  EXPECT_EQ(sub.type, platform::FileType::kDirectory);
  EXPECT_EQ(trim(in_work("ls -A sub")), "");
  // ls-files lists link, run.sh and sub in path order. The first six characters are therefore
  // link's mode, 120000.
  EXPECT_EQ(in_work("git ls-files -s run.sh link sub").substr(0, 6), "120000");
}

TEST_F(UpdateTest, TargetAlreadyCheckedOutRewritesOnlyTheIndex) {
  // write-tree adds a TREE cache extension to the index, and the check below requires that it is
  // there.
  in_work("git write-tree >/dev/null");
  ASSERT_NE(index_bytes().find("TREE"), std::string::npos);
  // %T@ prints each file's modification time, so an equal listing after the update shows that no
  // file was written.
  std::string times = in_work("find . -path ./.git -prune -o -type f -printf '%p %T@\\n' | sort");
  update(*ObjectId::from_hex(head()));
  // The rewritten index for the same commit must carry no TREE extension.
  EXPECT_EQ(index_bytes().find("TREE"), std::string::npos);
  EXPECT_EQ(in_work("find . -path ./.git -prune -o -type f -printf '%p %T@\\n' | sort"), times);
  EXPECT_EQ(in_work("git status --porcelain --untracked-files=all"), "");
}

TEST_F(UpdateTest, RenameByLetterCaseAloneLeavesTheNewName) {
  // git mv a.txt A.txt changes only the letter case of one path.
  ObjectId target = upstream_commit_as_is("git mv a.txt A.txt && git commit -qm case");
  update(target);
  expect_clean_at(target);
  // ls prints only the names that exist, and || true stops the run helper throwing when one is
  // missing.
  EXPECT_EQ(trim(in_work("ls A.txt a.txt 2>/dev/null || true")), "A.txt");
}

TEST_F(UpdateTest, RemovingTheLastFileKeepsTheTopOfTheWorkingTree) {
  // git rm -rq . leaves a commit whose tree is empty.
  ObjectId target = upstream_commit_as_is("git rm -rq . && git commit -qm empty");
  update(target);
  expect_clean_at(target);
  // Only "." remains: the top of the working tree is kept although it is empty.
  EXPECT_EQ(listing(), ".\n");
}

TEST_F(UpdateTest, LocalChangesRefuseAndLeaveEverythingAsItWas) {
  struct Case {
    std::string name;
    std::string local;  // run in work before the update
  };
  // Each case differs from HEAD or the index in a way the update must not overwrite. Untracked
  // files count only where the target adds the same path.
  const Case cases[] = {
      {"edited tracked file", "echo mine > keep/k.txt"},
      {"deleted tracked file", "rm keep/k.txt"},
      {"line endings only", "printf 'keep\\r\\n' > keep/k.txt"},
      {"mode only", "chmod +x keep/k.txt"},
      {"staged change the reset would drop", "echo staged > keep/k.txt && git add keep/k.txt"},
      {"staged new file", "echo new > staged.txt && git add staged.txt"},
      {"untracked file where the commit adds one", "echo mine > new.txt"},
      {"untracked directory where the commit adds a file",
       "mkdir -p new.txt && echo x > new.txt/y"},
  };
  // The target adds new.txt and changes a.txt, so the untracked new.txt cases collide with it.
  ObjectId target = upstream_commit("echo incoming > new.txt && echo changed > a.txt");
  std::string head_before = head();
  for (const Case& c : cases) {
    // Resets work to its HEAD and removes untracked and ignored files before each case, so cases
    // do not add up.
    in_work("git reset -q --hard && git clean -qfdx && " + c.local);
    std::string index_before = index_bytes();
    // Every file's bytes, in path order, are compared after the refusal to show nothing was
    // written.
    std::string files_before =
        in_work("find . -path ./.git -prune -o -type f -print | sort | xargs cat");
    EXPECT_EQ(update_error(target), "worktree contains unstaged changes") << c.name;
    EXPECT_EQ(head(), head_before) << c.name;
    EXPECT_EQ(index_bytes(), index_before) << c.name;
    EXPECT_EQ(in_work("find . -path ./.git -prune -o -type f -print | sort | xargs cat"),
              files_before)
        << c.name;
  }
}

TEST_F(UpdateTest, TouchedButEqualFilesAndUntrackedFilesDoNotStopIt) {
  ObjectId target = upstream_commit("echo changed > a.txt");
  // touch -d changes only the modification time of keep/k.txt. Its content still matches, so that
  // stat difference alone must not count as a change. The two new files are untracked and not in
  // the target.
  in_work("touch -d '2001-01-01' keep/k.txt && echo mine > untracked.txt && echo same > a.txt.bak");
  update(target);
  expect_clean_at(target);
  EXPECT_EQ(platform::read_file(work("untracked.txt")), "mine\n");
}

// A file system without execute bits (Windows) shows every file as 100644:
// the bit then comes from the index, and only real changes count.
TEST_F(UpdateTest, ExecuteBitComesFromTheIndexWhereTheFileSystemKeepsNone) {
  // run.sh is committed as 100755 and written by the update. chmod -x then leaves it at 100644 on
  // disk, as a file system without execute bits would show.
  update(upstream_commit("printf '#!/bin/sh\\n' > run.sh && chmod +x run.sh"));
  in_work("chmod -x run.sh");
  UpdateRequest without_bits = request();
  without_bits.execute_bits = ExecuteBits::kFromIndex;

  ObjectId second = upstream_commit("echo changed > a.txt");
  // When bits are read from the file system, the cleared bit is a mode change and the update
  // refuses.
  EXPECT_EQ(update_error(second), "worktree contains unstaged changes");
  // kFromIndex takes the bit from the index, so the same state updates and the index keeps 100755.
  EXPECT_EQ(update_error(second, without_bits), testing::kNoError);
  EXPECT_EQ(head(), second.hex());
  EXPECT_EQ(in_work("git ls-files -s run.sh").substr(0, 6), "100755");

  // R turns a file executable: it is written, and then counts as unchanged.
  ObjectId third = upstream_commit("chmod +x a.txt");
  // This commit only sets a.txt executable, and the index takes 100755 from the tree.
  EXPECT_EQ(update_error(third, without_bits), testing::kNoError);
  EXPECT_EQ(in_work("git ls-files -s a.txt").substr(0, 6), "100755");
  // Clearing the bit on disk again must not count as a change under kFromIndex.
  in_work("chmod -x a.txt");
  ObjectId fourth = upstream_commit("echo four > keep/k.txt");
  EXPECT_EQ(update_error(fourth, without_bits), testing::kNoError);

  // Content edits still count under kFromIndex, so this update refuses.
  in_work("echo edited >> run.sh");
  EXPECT_EQ(update_error(upstream_commit("echo five > a.txt"), without_bits),
            "worktree contains unstaged changes");
}

// The running program's file is moved into the Git directory, not deleted,
// and a later run deletes it there.
TEST_F(UpdateTest, RunningExecutableIsSetAsideAndRemovedLater) {
  // Puts tool.exe holding "old build\n" in work. Each case then starts from work's current HEAD.
  update(upstream_commit("echo old build > tool.exe"));
  struct Case {
    std::string name;
    std::string upstream;
    std::optional<std::string> left;  // tool.exe afterwards
  };
  const Case cases[] = {
      {"replaced", "echo new build > tool.exe", "new build\n"},
      {"removed", "git rm -q tool.exe", std::nullopt},
  };
  for (const Case& c : cases) {
    in_work("git reset -q --hard && git clean -qfdx");
    // The content before the update is what must reach the set-aside copy.
    std::string running = platform::read_file(work("tool.exe"));
    UpdateRequest as_running = request();
    as_running.running_executable = "tool.exe";
    ObjectId target = upstream_commit(c.upstream);
    update(target, as_running);
    expect_clean_at(target);
    // status is empty, so the set-aside file inside .git is not seen as untracked.
    EXPECT_EQ(status(), "") << c.name;
    EXPECT_EQ(platform::read_file_if_exists(work("tool.exe")), c.left) << c.name;
    // The copy sits under .git/set-aside with the suffix .1. remove_set_aside clears that
    // directory between cases, so the second case expects .1 again.
    EXPECT_EQ(platform::read_file(work(".git/set-aside/tool.exe.1")), running) << c.name;

    remove_set_aside(work(".git"));
    EXPECT_FALSE(platform::lstat_if_exists(work(".git/set-aside"))) << c.name;
  }
}

TEST_F(UpdateTest, HeadMustBeABranchOrDetached) {
  ObjectId target = upstream_commit("echo changed > a.txt");
  // HEAD now names a ref outside refs/heads, and the update refuses it with the message below.
  in_work("git update-ref refs/other/x HEAD && git symbolic-ref HEAD refs/other/x");
  EXPECT_EQ(update_error(target), "invalid HEAD target should be a branch, found hash-reference");
  // Restores HEAD to main for the detached part of the test.
  in_work("git symbolic-ref HEAD refs/heads/main");

  // --detach makes HEAD a bare commit id, so the update moves HEAD only.
  in_work("git checkout -q --detach main");
  update(target);
  expect_clean_at(target);
  // main stays at the clone's first commit, which is upstream HEAD~1 after the one new commit.
  EXPECT_EQ(trim(in_work("git rev-parse main")),
            trim(dir_.run("cd upstream && git rev-parse HEAD~1")));
}

TEST_F(UpdateTest, UnreadableTargetIsRefused) {
  // A well-formed id with no object behind it in the store.
  ObjectId missing = *ObjectId::from_hex("0123456789012345678901234567890123456789");
  EXPECT_EQ(update_error(missing), "invalid reset option: object not found");
}

TEST_F(UpdateTest, MissingIndexIsWrittenAsVersionTwo) {
  ObjectId target = upstream_commit("echo changed > a.txt");
  // With the index gone, the deleted files are not tracked, so nothing counts as a local change.
  in_work("rm .git/index && rm -r dir keep a.txt");
  update(target);
  expect_clean_at(target);
  EXPECT_EQ(read_index(work(".git")).version, 2u);
}

TEST_F(UpdateTest, VersionFourIndexStaysVersionFour) {
  // The update writes back the index version it read.
  in_work("git update-index --index-version 4");
  ObjectId target = upstream_commit("echo changed > a.txt");
  update(target);
  expect_clean_at(target);
  EXPECT_EQ(read_index(work(".git")).version, 4u);
}

TEST_F(UpdateTest, DeviceNamesFollowProtectNtfs) {
  ObjectId target = upstream_commit("mkdir -p src && echo x > src/aux.c");
  // aux is a device name under NTFS rules. The error carries the openfile: prefix, and nothing is
  // created, not even src.
  EXPECT_EQ(update_error(target), R"(openfile: invalid path: "src/aux.c")");
  EXPECT_FALSE(platform::lstat_if_exists(work("src")));
  UpdateRequest relaxed = request();
  relaxed.protection.ntfs = false;
  update(target, relaxed);
  expect_clean_at(target);
}

TEST_F(UpdateTest, DirectoryLinkOutsideTheTreeStopsTheWrite) {
  dir_.run("mkdir outside");
  // out is an untracked link in work to a directory outside the working tree.
  in_work("ln -s ../outside out");
  ObjectId target = upstream_commit("mkdir out && echo x > out/file");
  // Writing out/file would go through the link, so the update refuses and outside stays empty.
  EXPECT_EQ(update_error(target), "chroot boundary crossed");
  EXPECT_EQ(dir_.run("ls -A outside"), "");
}

TEST_F(UpdateTest, ChangedGitlinkMustBeADeclaredSubmodule) {
  std::string first = trim(dir_.run("cd upstream && git rev-parse HEAD"));
  // Records the gitlink sub at upstream's first commit. Work fast-forwards to it and gets an empty
  // sub directory.
  upstream_commit_as_is("git update-index --add --cacheinfo 160000," + first +
                        ",sub && git commit -qm gitlink");
  in_work("git merge -q --ff-only origin/main && mkdir -p sub");
  std::string second = trim(dir_.run("cd upstream && git rev-parse HEAD"));
  // Moving the gitlink to another commit requires .gitmodules to declare sub.
  ObjectId moved = upstream_commit_as_is("git update-index --cacheinfo 160000," + second +
                                         ",sub && git commit -qm moved");
  EXPECT_EQ(update_error(moved), "submodule not found");

  // A .gitmodules link is refused even though it points inside the tree.
  in_work("ln -s a.txt .gitmodules");
  EXPECT_EQ(update_error(moved), ".gitmodules is a symlink");

  // A real .gitmodules with a section whose path is sub lets the update go on.
  in_work("rm .gitmodules && printf '[submodule \"s\"]\n\tpath = sub\n\turl = /x\n' > .gitmodules");
  update(moved);
  EXPECT_EQ(head(), moved.hex());
  // "160000 " is 7 characters and the hex id 40, so the first 47 characters are the mode and the
  // new id.
  EXPECT_EQ(trim(in_work("git ls-files -s sub")).substr(0, 47), "160000 " + second);
}

TEST_F(UpdateTest, InitialisedSubmoduleOnAnotherCommitIsALocalChange) {
  std::string first = trim(dir_.run("cd upstream && git rev-parse HEAD"));
  // .gitmodules declares submodule s at path sub, at upstream's first commit.
  upstream_commit_as_is(
      "printf '[submodule \"s\"]\n\tpath = sub\n\turl = /x\n' > .gitmodules && "
      "git add .gitmodules && git update-index --add --cacheinfo 160000," +
      first + ",sub && git commit -qm gitlink");
  // .git/modules/s plus submodule.s.url make s count as initialised.
  in_work(
      "git merge -q --ff-only origin/main && mkdir -p sub .git/modules/s && "
      "git config submodule.s.url /x");
  ObjectId target = upstream_commit("echo changed > a.txt");
  // The module HEAD names work's commit rather than the gitlink's, which counts as a local change.
  in_work("git rev-parse HEAD > .git/modules/s/HEAD");
  EXPECT_EQ(update_error(target), "worktree contains unstaged changes");
  // With the module HEAD equal to the gitlink's commit, the update goes on.
  in_work("echo " + first + " > .git/modules/s/HEAD");
  update(target);
  EXPECT_EQ(head(), target.hex());
}

TEST_F(UpdateTest, InitialisedSubmoduleWithoutRepositoryGetsAnEmptyOne) {
  std::string first = trim(dir_.run("cd upstream && git rev-parse HEAD"));
  upstream_commit_as_is(
      "printf '[submodule \"s\"]\n\tpath = lib/sub\n\turl = /x\n' > .gitmodules && "
      "git add .gitmodules && git update-index --add --cacheinfo 160000," +
      first + ",lib/sub && git commit -qm gitlink");
  // A URL with a space, quotes and a backslash checks that it reaches the new repository's config
  // unchanged.
  const std::string url = R"(/srv/a "b"\c.git)";
  in_work("git merge -q --ff-only origin/main && mkdir -p lib/sub && git config submodule.s.url " +
          gitclient::testing::shell_quote(url));
  // Upstream has no directory for the gitlink: "git add -A" would drop it.
  ObjectId target = upstream_commit_as_is("echo changed > a.txt && git commit -qm next a.txt");
  update(target);
  expect_clean_at(target);
  EXPECT_EQ(platform::read_file(work(".git/modules/s/HEAD")), "ref: refs/heads/master\n");
  // The gitfile points from lib/sub two levels up to .git/modules/s, a path relative to the
  // gitlink's directory.
  EXPECT_EQ(platform::read_file(work("lib/sub/.git")), "gitdir: ../../.git/modules/s\n");
  EXPECT_EQ(trim(in_work("cd lib/sub && git rev-parse --absolute-git-dir")),
            work(".git/modules/s"));
  EXPECT_EQ(trim(in_work("cd lib/sub && git symbolic-ref HEAD")), "refs/heads/master");
  EXPECT_EQ(trim(in_work("cd lib/sub && git config remote.origin.url")), url);
  // The index entry keeps stage 0 and the gitlink's first commit.
  EXPECT_EQ(trim(in_work("git ls-files -s lib/sub")), "160000 " + first + " 0\tlib/sub");

  // A repository that has a HEAD is left as it is.
  in_work("echo '# mine' >> .git/modules/s/config");
  std::string config = platform::read_file(work(".git/modules/s/config"));
  ObjectId next = upstream_commit_as_is("echo again > a.txt && git commit -qm next a.txt");
  update(next);
  expect_clean_at(next);
  // The appended line is still there, so the existing repository was not rewritten.
  EXPECT_EQ(platform::read_file(work(".git/modules/s/config")), config);
}

// Builds tree objects byte by byte, for trees that git itself refuses to make.
class HostileTreeTest : public UpdateTest {
 protected:
  // One tree entry as text: the mode exactly as stored in the tree, the name, and the id in hex.
  struct RawEntry {
    std::string mode;
    std::string name;
    std::string id;
  };
  // Stores a loose object of any type and content, as "git hash-object
  // --literally" does, without starting a process for each.
  std::string write_object(const std::string& type, const std::string& bytes) {
    // The header is the type, a space, the decimal length and a NUL. The id is the SHA-1 of header
    // plus content; a 3-byte blob hashes "blob 3", a NUL, then the 3 bytes.
    std::string raw = type + " " + std::to_string(bytes.size()) + std::string(1, '\0') + bytes;
    std::string hex = ObjectId(platform::Sha1::of(raw)).hex();
    // compressBound gives the largest output zlib can produce, and packed is cut to the size
    // compress reports.
    uLongf size = compressBound(raw.size());
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size,
             reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    packed.resize(size);
    // A loose object lives under objects/, in a directory named by the first two hex digits and a
    // file named by the rest.
    std::string directory = work(".git/objects/" + hex.substr(0, 2));
    platform::create_directories(directory);
    platform::File out =
        platform::File::open(directory + "/" + hex.substr(2), platform::File::Mode::kTruncateWrite);
    out.write_all(packed);
    return hex;
  }
  // Entries are written in the given order with no sorting or deduplication, so duplicate and
  // misordered names reach the update as given. Each entry is the mode, a space, the name, a NUL
  // and the binary id.
  std::string tree(const std::vector<RawEntry>& entries) {
    std::string bytes;
    for (const RawEntry& entry : entries) {
      bytes += entry.mode + " " + entry.name + std::string(1, '\0');
      bytes += std::string(ObjectId::from_hex(entry.id)->raw());
    }
    return write_object("tree", bytes);
  }
  ObjectId commit_of(const std::string& tree_id) {
    // commit-tree makes a commit of the tree with work's HEAD as parent, leaving HEAD and the
    // index alone.
    return *ObjectId::from_hex(trim(in_work("git commit-tree -p HEAD -m hostile " + tree_id)));
  }
};

TEST_F(HostileTreeTest, RefusedBeforeAnythingIsWritten) {
  // A blob that reads like a config file; the .git-like trees carry it under the name config.
  std::string blob = trim(in_work("echo '[core]' | git hash-object -w --stdin"));
  // A blob holding a link target with two .. steps, for the link entries below.
  std::string outside_link = write_object("blob", "../../outside");
  std::string config_tree = tree({{"100644", "config", blob}});
  std::string file_tree = tree({{"100644", "passwd", blob}});
  struct Case {
    std::string name;
    std::vector<RawEntry> entries;
    std::string error;
  };
  // Each case keeps a.txt, so only the hostile entry differs. A backslash in a name is read as a
  // separator, so t\passwd reports as t/passwd, and mode 100600 is reported with a leading 0.
  const std::vector<Case> cases = {
      {".GIT",
       {{"100644", "a.txt", blob}, {"40000", ".GIT", config_tree}},
       R"(invalid path component: ".GIT")"},
      {"git~1",
       {{"100644", "a.txt", blob}, {"40000", "git~1", config_tree}},
       R"(invalid path component: "git~1")"},
      {".git.",
       {{"100644", "a.txt", blob}, {"40000", ".git.", config_tree}},
       R"(invalid path component: ".git.")"},
      {"..",
       {{"100644", "a.txt", blob}, {"40000", "..", config_tree}},
       R"(invalid path "..": cannot use "..")"},
      {"control byte",
       {{"100644", "a.txt", blob}, {"100644", "bad\x1b", blob}},
       R"(invalid path "bad\x1b": contains control character)"},
      {"link out and a file under it",
       {{"100644", "a.txt", blob}, {"120000", "l", outside_link}, {"40000", "l", file_tree}},
       "chroot boundary crossed"},
      {"malformed mode",
       {{"100644", "a.txt", blob}, {"100600", "odd", blob}},
       "malformed mode (0100600)"},
      {".gitmodules as a link",
       {{"120000", ".gitmodules", outside_link}, {"100644", "a.txt", blob}},
       "symlink: .gitmodules is a symlink"},
      {"one name twice",
       {{"100644", "a.txt", blob}, {"100644", "dup", blob}, {"100644", "dup", outside_link}},
       R"(invalid path: "dup")"},
      {"a name with a slash beside the tree it names",
       {{"100644", "a.txt", blob}, {"100644", "t/passwd", blob}, {"40000", "t", file_tree}},
       R"(invalid path: "t/passwd")"},
      {"a name with a backslash beside the tree it names",
       {{"100644", "a.txt", blob}, {"100644", "t\\passwd", blob}, {"40000", "t", file_tree}},
       R"(invalid path: "t/passwd")"},
      {"a file and a tree of one name",
       {{"100644", "a.txt", blob}, {"100644", "f", blob}, {"40000", "f", file_tree}},
       R"(invalid path: "f/passwd")"},
      {"link below the top first, then a file under it",
       {{"100644", "a.txt", blob},
        {"120000", "k", write_object("blob", "keep")},
        {"40000", "k", file_tree}},
       "chroot boundary crossed"},
  };
  // outside must stay empty through every case, including those with links aimed out of the tree.
  dir_.run("mkdir -p outside");
  std::string head_before = head();
  std::string index_before = index_bytes();
  std::string listing_before = listing();
  for (const Case& c : cases) {
    ObjectId target = commit_of(tree(c.entries));
    EXPECT_EQ(update_error(target), c.error) << c.name;
    EXPECT_EQ(head(), head_before) << c.name;
    EXPECT_EQ(index_bytes(), index_before) << c.name;
    EXPECT_EQ(listing(), listing_before) << c.name;
    EXPECT_EQ(dir_.run("ls -A outside"), "") << c.name;
  }
}

TEST_F(HostileTreeTest, TreesNestedTooDeepAreRefused) {
  std::string blob = trim(in_work("echo x | git hash-object -w --stdin"));
  std::string current = tree({{"100644", "f", blob}});
  // After the loop, f sits under 1025 directories named d, deeper than the update accepts.
  for (int depth = 0; depth < 1025; ++depth) current = tree({{"40000", "d", current}});
  EXPECT_EQ(update_error(commit_of(current)), "maximum tree depth exceeded");
}

// A run stopped at any change is finished by the next one.
TEST_F(UpdateTest, StoppedRunIsFinishedByTheNextOne) {
  // The target removes a file, changes one and adds two under new directories. It also turns
  // keep/k.txt into a directory, so the run has removes, writes, an index write and a branch move
  // to stop at.
  ObjectId target = upstream_commit(
      "git rm -q dir/sub/deep.txt && echo changed > a.txt && echo new > b.txt && "
      "mkdir -p n/m && echo deep > n/m/f && rm keep/k.txt && mkdir keep/k.txt && "
      "echo turned > keep/k.txt/inner");
  std::string original = head();
  // Each string is a change label passed to before_change: "remove" or "write" plus a path, then
  // "index" and "branch".
  const std::vector<std::string> stops = {"remove dir/sub/deep.txt",
                                          "remove keep/k.txt",
                                          "write b.txt",
                                          "write n/m/f",
                                          "index",
                                          "branch"};
  for (const std::string& stop : stops) {
    in_work("git reset -q --hard " + original + " && git clean -qfdx");
    UpdateRequest stopping = request();
    // Throwing Error from the hook stops the run just before the named change.
    stopping.before_change = [&](std::string_view change) {
      if (change == stop) throw Error("stopped");
    };
    EXPECT_EQ(update_error(target, stopping), "stopped") << stop;
    // Even when the stop comes after the index write, the branch has not moved, so HEAD still
    // shows the original commit.
    EXPECT_EQ(head(), original) << stop;
    // A plain update from the half-done state must still reach a clean target.
    update(target);
    expect_clean_at(target);
    EXPECT_EQ(in_work("git status --porcelain --untracked-files=all"), "") << stop;
  }
}

}  // namespace
}  // namespace gitclient
