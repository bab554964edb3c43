// Writing references: what git accepts afterwards, the compare with the
// expected old value, lock files of other Git programs, and concurrent writers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "gitclient/error.h"
#include "gitclient/refs/ref_store.h"
#include "gitclient/util/quote.h"
#include "support/error_text.h"
#include "support/git_fixture.h"

namespace gitclient {
namespace {

using gitclient::testing::error_text;
using gitclient::testing::GitRepo;
using gitclient::testing::read_file;
using gitclient::testing::write_file;
using std::filesystem::exists;

ObjectId id_of(const std::string& hex) { return *ObjectId::from_hex(hex); }

class RefWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    first_ = repo_.commit("first");
    second_ = repo_.commit("second");
  }
  GitRepo repo_;
  std::string first_, second_;
};

TEST_F(RefWriteTest, WrittenReferencesAreAcceptedByGit) {
  RefStore store(repo_.git_dir());
  store.write("refs/remotes/origin/deep/topic", id_of(first_));
  store.write("refs/tags/v1", id_of(second_));
  store.write("refs/heads/main", id_of(first_));  // rewinds an existing branch

  EXPECT_EQ(read_file(repo_.file("refs/remotes/origin/deep/topic")), first_ + "\n");
  EXPECT_EQ(repo_.git_line("for-each-ref --format='%(refname) %(objectname)'"),
            "refs/heads/main " + first_ + "\nrefs/remotes/origin/deep/topic " + first_ +
                "\nrefs/tags/v1 " + second_);
  repo_.git_line("fsck --strict --no-progress");
  EXPECT_EQ(repo_.rev_parse("HEAD"), first_);
  EXPECT_FALSE(exists(repo_.file("refs/heads/main.lock")));
}

TEST_F(RefWriteTest, DetachedHeadIsWrittenInPlace) {
  repo_.git_line("checkout -q --detach " + first_);
  RefStore store(repo_.git_dir());
  store.write("HEAD", id_of(second_));
  EXPECT_EQ(repo_.rev_parse("HEAD"), second_);
  EXPECT_EQ(repo_.git_line("symbolic-ref -q HEAD || echo detached"), "detached");
  EXPECT_TRUE(store.head().detached);
}

TEST_F(RefWriteTest, CompareAndWriteAgainstLooseAndPackedValues) {
  RefStore store(repo_.git_dir());
  // Loose file with the expected value.
  store.compare_and_write("refs/heads/main", id_of(first_), id_of(second_));
  EXPECT_EQ(repo_.rev_parse("main"), first_);

  // Only a packed entry: the loose file is created and compared with it.
  repo_.git_line("update-ref refs/heads/packed " + first_);
  repo_.git_line("pack-refs --all");
  ASSERT_FALSE(exists(repo_.file("refs/heads/packed")));
  store.compare_and_write("refs/heads/packed", id_of(second_), id_of(first_));
  EXPECT_EQ(read_file(repo_.file("refs/heads/packed")), second_ + "\n");
  EXPECT_EQ(repo_.rev_parse("packed"), second_);

  // Expected to be absent, and it is.
  store.compare_and_write("refs/remotes/origin/new", id_of(second_), std::nullopt);
  EXPECT_EQ(repo_.rev_parse("refs/remotes/origin/new"), second_);
  repo_.git_line("fsck --no-progress");
}

TEST_F(RefWriteTest, StaleExpectedValueFailsAndLeavesTheFile) {
  RefStore store(repo_.git_dir());
  repo_.git_line("update-ref refs/heads/packed-only " + first_);
  repo_.git_line("pack-refs --all");
  const std::string kChanged = "reference has changed concurrently";
  struct Case {
    std::string name;
    std::optional<ObjectId> expected;
  } cases[] = {
      {"refs/heads/main", id_of(first_)},          // holds second_
      {"refs/heads/main", std::nullopt},           // exists, expected absent
      {"refs/heads/packed-only", id_of(second_)},  // packed entry holds first_
      {"refs/heads/packed-only", std::nullopt},
      {"refs/heads/missing", id_of(first_)},  // does not exist
  };
  repo_.git_line("checkout -q --detach");  // keep main out of HEAD so rewrites stay visible
  write_file(repo_.file("refs/heads/main"), second_ + "\n");
  for (const Case& c : cases) {
    EXPECT_EQ(error_text([&] { store.compare_and_write(c.name, id_of(first_), c.expected); }),
              kChanged)
        << c.name;
  }
  EXPECT_EQ(read_file(repo_.file("refs/heads/main")), second_ + "\n");
  // Nothing is left behind where no loose file was before.
  EXPECT_FALSE(exists(repo_.file("refs/heads/packed-only")));
  EXPECT_FALSE(exists(repo_.file("refs/heads/missing")));
  EXPECT_EQ(repo_.rev_parse("packed-only"), first_);

  // A symbolic reference is never replaced through a compare.
  repo_.git_line("symbolic-ref refs/heads/alias refs/heads/main");
  EXPECT_EQ(error_text([&] {
              store.compare_and_write("refs/heads/alias", id_of(first_), id_of(second_));
            }),
            kChanged);
  EXPECT_EQ(read_file(repo_.file("refs/heads/alias")), "ref: refs/heads/main\n");
}

TEST_F(RefWriteTest, RefusesWhileAnotherGitHoldsTheLockFile) {
  RefStore store(repo_.git_dir());
  write_file(repo_.file("refs/heads/main.lock"), first_ + "\n");
  std::string error = error_text([&] { store.write("refs/heads/main", id_of(first_)); });
  EXPECT_NE(error.find("refs/heads/main.lock\" exists"), std::string::npos) << error;
  EXPECT_EQ(read_file(repo_.file("refs/heads/main")), second_ + "\n");
  // The lock file is no reference of its own.
  for (const Reference& ref : store.list()) EXPECT_EQ(ref.name.find(".lock"), std::string::npos);
}

TEST_F(RefWriteTest, RefusesNamesThatLeaveTheReferenceTree) {
  RefStore store(repo_.git_dir());
  for (const std::string name :
       {"refs/tags/../../config", "refs/heads/a..b", "/etc/passwd", "refs//x", "refs/x.lock",
        "refs/heads/.hidden", "refs/x/", "refs/a b", "refs/a\\b", "ORIG_HEAD", "refs/a@{1}"}) {
    EXPECT_EQ(error_text([&] { store.write(name, id_of(first_)); }),
              "invalid reference name " + quote(name));
    EXPECT_EQ(error_text([&] { store.read(name); }), "invalid reference name " + quote(name));
  }
  EXPECT_EQ(read_file(repo_.file("config")).find(first_), std::string::npos);
}

// Several processes increment a counter kept in one reference with
// compare-and-write, retrying when it moved; a lost or torn update shows as a
// wrong final count or a read that fails.
TEST_F(RefWriteTest, ConcurrentWritersNeverTearOrLoseUpdates) {
  constexpr int kWriters = 4;
  constexpr int kIncrements = 50;
  auto counter_id = [](int n) {
    std::string hex = std::to_string(n);
    return id_of(std::string(40 - hex.size(), '0') + hex);
  };
  auto counter_of = [](const ObjectId& id) { return std::stoi(id.hex()); };
  RefStore(repo_.git_dir()).write("refs/counter/value", counter_id(0));
  // Both files exist before the race: a file that a writer is creating is
  // empty until that writer holds its lock, which a reader may meet.
  RefStore(repo_.git_dir()).write("refs/counter/last", counter_id(1));

  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 0;
      try {
        RefStore store(repo_.git_dir());
        for (int done = 0; done < kIncrements;) {
          ObjectId current = store.resolve("refs/counter/value");
          try {
            store.compare_and_write("refs/counter/value", counter_id(counter_of(current) + 1),
                                    current);
            ++done;
          } catch (const Error& e) {
            if (std::string(e.what()) != "reference has changed concurrently") throw;
          }
          // Plain writes race with the compares on a second reference.
          store.write("refs/counter/last", counter_id(w + 1));
        }
      } catch (...) {
        status = 1;
      }
      _exit(status);
    }
    children.push_back(pid);
  }

  // Readers in this process meanwhile always see a whole value.
  RefStore reader(repo_.git_dir());
  int failed_reads = 0;
  std::vector<int> statuses(children.size(), -1);
  auto running = [&] {
    bool any = false;
    for (size_t i = 0; i < children.size(); ++i) {
      if (statuses[i] == -1 && waitpid(children[i], &statuses[i], WNOHANG) == 0) {
        statuses[i] = -1;
        any = true;
      }
    }
    return any;
  };
  while (running()) {
    try {
      reader.resolve("refs/counter/value");
      std::optional<Reference> last = reader.read("refs/counter/last");
      if (last) {
        EXPECT_LE(counter_of(last->id), kWriters);
      }
    } catch (const Error&) {
      ++failed_reads;
    }
  }
  for (int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(failed_reads, 0);
  EXPECT_EQ(counter_of(reader.resolve("refs/counter/value")), kWriters * kIncrements);
  EXPECT_EQ(read_file(repo_.file("refs/counter/value")).size(), 41u);
}

}  // namespace
}  // namespace gitclient
