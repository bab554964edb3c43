/*
 * Checks the index reader and writer against real Git. A fixture builds a repository with shell
 * git commands, and each test reads its index with read_index, compares it with `git ls-files -s`,
 * writes it back with write_index and lets Git read the result. Damaged byte strings are built
 * from serialize_index output, resealed with with_checksum and passed to parse_index, and each
 * failure is compared by its text through error_of. Further tests cover the missing-file default,
 * an existing lock file, entry ordering and negative timestamps.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gitclient/error.h"
#include "gitclient/index/index.h"
#include "platform/file_system.h"
#include "platform/sha1.h"
#include "support/error_text.h"
#include "support/git_fixture.h"

namespace gitclient {
namespace {

using ScratchDir = gitclient::testing::TempDir;

// What `git ls-files -s` prints for an index.
std::string staged_listing(const Index& index) {
  std::string out;
  for (const IndexEntry& entry : index.entries) {
    char mode[16];
    // %06o prints the mode as six octal digits, so 0100644 prints as 100644 and 0120000 as 120000,
    // the same form Git prints.
    std::snprintf(mode, sizeof mode, "%06o", entry.mode);
    // Each line is mode, hex id and stage separated by spaces, then a tab and the path, the same
    // column layout Git prints, so the two listings can be compared as whole strings.
    out += std::string(mode) + " " + entry.id.hex() + " " + std::to_string(entry.stage) + "\t" +
           entry.path + "\n";
  }
  return out;
}

// Replaces the trailing checksum of index bytes with the right one.
std::string with_checksum(std::string body) {
  // The checksum is the SHA-1 of every byte before it, so appending its 20 raw bytes lets damaged
  // input pass the checksum check and fail at the damage placed earlier in the body.
  platform::Sha1Digest digest = platform::Sha1::of(body);
  body.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  return body;
}

// Index bytes with an extension block inserted before the checksum.
std::string with_extension(const std::string& index_bytes, const std::string& signature,
                           const std::string& payload) {
  // Dropping the 20-byte trailing checksum puts the new block after the entries and any extensions
  // already there; a fresh checksum is appended at the end.
  std::string body = index_bytes.substr(0, index_bytes.size() - 20);
  body += signature;
  // The block is the 4-byte signature, a 4-byte big-endian payload length, then the payload; the
  // 7-byte "skipped" payload gets the length bytes 00 00 00 07.
  uint32_t size = static_cast<uint32_t>(payload.size());
  body += std::string{static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                      static_cast<char>(size >> 8), static_cast<char>(size)};
  body += payload;
  return with_checksum(body);
}

std::string error_of(std::string_view data) {
  // Runs parse_index on the bytes and reports the text of the error it throws, so each damaged
  // input can be checked against an exact message.
  return testing::error_text([&] { parse_index(data); });
}

// A repository whose index has a cache tree, resolve-undo data, an executable,
// a symbolic link, a name longer than the 12-bit length field and a
// skip-worktree entry.
class GitIndexFixture {
 public:
  explicit GitIndexFixture(int version) {
    // The merge of other into main conflicts on the file conflict, and adding the fixed file
    // resolves it, which leaves resolve-undo data; write-tree records a cache tree. The long path
    // is 21 directories of 200 characters, each followed by a slash, then f: 21 × 201 + 1 = 4222
    // bytes, more than the 4095 that 12 bits can hold. Skip-worktree is only set from version 3,
    // where the extended flag bits exist. The version switch runs last so the index on disk ends
    // up in the asked-for version.
    dir_.run(
        "git init -q -b main . && mkdir -p src/deep && echo one > src/a.txt && "
        "echo two > src/deep/b.txt && printf 'x' > run.sh && chmod +x run.sh && "
        "ln -s src/a.txt link && "
        "echo base > conflict && git add -A && git commit -qm base && "
        "git checkout -qb other && echo theirs > conflict && git commit -qam theirs && "
        "git checkout -q main && echo ours > conflict && git commit -qam ours && "
        "(git merge -q other >/dev/null 2>&1 || true) && echo fixed > conflict && "
        "git add conflict && " +
        std::string(version >= 3 ? "git update-index --skip-worktree src/a.txt && " : "") +
        "long=$(for i in $(seq 1 21); do printf 'd%.0s' $(seq 1 200); printf /; done)f && "
        "blob=$(echo long | git hash-object -w --stdin) && "
        "git update-index --add --cacheinfo 100644,$blob,$long && "
        "git write-tree >/dev/null && "
        "git update-index --index-version " +
        std::to_string(version));
  }
  const ScratchDir& dir() const { return dir_; }
  std::string git_dir() const { return dir_ / ".git"; }
  // The raw bytes of the index file, used both to look for extension signatures and to compare the
  // rewrite byte for byte.
  std::string index_bytes() const { return platform::read_file(dir_ / ".git/index"); }

 private:
  ScratchDir dir_;
};

class IndexVersionTest : public ::testing::TestWithParam<int> {};

// Reads an index that Git wrote, with extensions, and writes it back, then checks that Git accepts
// the rewrite and sees the same entries and status.
TEST_P(IndexVersionTest, ReadsGitsIndexAndRewritesItWithoutExtensions) {
  GitIndexFixture repo(GetParam());
  std::string original = repo.index_bytes();
  // Both extensions must be present in Git's file, or the later check that the rewrite has none
  // would prove nothing.
  ASSERT_NE(original.find("TREE"), std::string::npos);
  ASSERT_NE(original.find("REUC"), std::string::npos);

  Index index = read_index(repo.git_dir());
  EXPECT_EQ(index.version, static_cast<uint32_t>(GetParam()));
  EXPECT_EQ(staged_listing(index), repo.dir().run("git ls-files -s"));
  bool skip_seen = false;
  for (const IndexEntry& entry : index.entries) {
    // Keeps the flag of src/a.txt, the one path the fixture marks skip-worktree when the version
    // is 3 or higher.
    if (entry.path == "src/a.txt") skip_seen = entry.skip_worktree;
  }
  EXPECT_EQ(skip_seen, GetParam() >= 3);
  // Status is taken before the rewrite so that any change Git sees afterwards shows up as a
  // difference.
  std::string status_before = repo.dir().run("git status --porcelain --untracked-files=no");

  write_index(repo.git_dir(), index);
  std::string written = repo.index_bytes();
  EXPECT_EQ(written.find("TREE"), std::string::npos);
  EXPECT_EQ(written.find("REUC"), std::string::npos);
  // A write that succeeded leaves no index.lock behind.
  EXPECT_FALSE(platform::lstat_if_exists(repo.git_dir() + "/index.lock"));
  // Git accepts the rewrite: same entries, same version, nothing changed.
  EXPECT_EQ(repo.dir().run("git ls-files -s"), staged_listing(index));
  EXPECT_NO_THROW(repo.dir().run("git ls-files --debug >/dev/null"));
  EXPECT_EQ(repo.dir().run("git status --porcelain --untracked-files=no"), status_before);
  EXPECT_EQ(parse_index(written).version, static_cast<uint32_t>(GetParam()));
  // Parsing the written bytes and serializing them again must give the same bytes, so no entry
  // field is lost or changed on a round trip.
  EXPECT_EQ(serialize_index(parse_index(written)), written);
}

// Each version the reader and writer support; version 4 also compresses each path against the one
// before it.
INSTANTIATE_TEST_SUITE_P(Versions, IndexVersionTest, ::testing::Values(2, 3, 4));

// An extension whose signature starts with an upper-case letter is optional and is skipped, so
// "ZZZZ" leaves the entries as they were. A lower-case one such as "link" must be understood, so
// an unknown one fails the parse.
TEST(IndexFileTest, ExtensionsByTheCaseOfTheirSignature) {
  GitIndexFixture repo(2);
  std::string bytes = repo.index_bytes();
  EXPECT_EQ(parse_index(with_extension(bytes, "ZZZZ", "skipped")).entries.size(),
            parse_index(bytes).entries.size());
  EXPECT_EQ(error_of(with_extension(bytes, "link", std::string(20, '\0'))), "unknown extension");
}

TEST(IndexFileTest, MissingFileIsAnEmptyVersionTwoIndex) {
  ScratchDir dir;
  // The directory has no index file at all, which reads as an empty index of version 2.
  Index index = read_index(dir.path());
  EXPECT_EQ(index.version, 2u);
  EXPECT_TRUE(index.entries.empty());
  write_index(dir.path(), index);
  // The header is the signature DIRC, the version as 4 big-endian bytes (2) and the entry count as
  // 4 big-endian bytes (0).
  EXPECT_EQ(platform::read_file(dir / "index").substr(0, 12),
            std::string("DIRC\0\0\0\2\0\0\0\0", 12));
}

// An existing index.lock stops the write with an exclusive-create error, and no index file is
// created.
TEST(IndexFileTest, ExistingLockFileRefusesTheWrite) {
  ScratchDir dir;
  dir.run("touch index.lock");
  try {
    write_index(dir.path(), Index{});
    FAIL() << "write went ahead";
  } catch (const std::exception& error) {
    EXPECT_EQ(std::string(error.what()), "open " + (dir / "index.lock") + ": File exists");
  }
  EXPECT_FALSE(platform::lstat_if_exists(dir / "index"));
}

TEST(IndexFileTest, DamagedFilesFailWithTheirOwnText) {
  Index one;
  one.version = 4;
  IndexEntry entry;
  entry.path = "abc";
  entry.mode = 0100644;
  one.entries.push_back(entry);
  std::string v4 = serialize_index(one);
  std::string v2 = [&] {
    Index two = one;
    two.version = 2;
    return serialize_index(two);
  }();
  // The strip length of the first entry sits after its 62 fixed bytes.
  std::string bad_first = v4.substr(0, v4.size() - 20);
  // Offset 74 is the 12-byte header plus the 62 fixed bytes of the first entry. A non-zero strip
  // length there has no earlier name to strip from.
  bad_first[12 + 62] = 5;
  Index two_entries = one;
  IndexEntry second = entry;
  second.path = "abd";
  two_entries.entries.push_back(second);
  std::string bad_strip = serialize_index(two_entries);
  bad_strip = bad_strip.substr(0, bad_strip.size() - 20);
  // 12 header bytes, 62 fixed bytes of the first entry, its 1-byte strip length, "abc" with its
  // NUL (4 bytes), then the 62 fixed bytes of the second entry. Its strip length is 1, because
  // "abd" keeps "ab" of "abc" and adds "d".
  size_t second_strip = 12 + 62 + 1 + 4 + 62;
  ASSERT_EQ(bad_strip[second_strip], 1);
  // A strip length of 9 is longer than the 3-byte previous name, so it cannot be applied.
  bad_strip[second_strip] = 9;
  std::string flipped = v2;
  // Flipping one bit of the last checksum byte leaves the body intact, so only the checksum check
  // can fail.
  flipped[flipped.size() - 1] ^= 1;
  std::string bad_version = v2.substr(0, v2.size() - 20);
  // Byte 7 is the low byte of the big-endian version at bytes 4 to 7.
  bad_version[7] = 5;

  struct Case {
    std::string name;
    std::string data;
    std::string error;
  };
  // Input that stops right at the end of an entry or of the header reports "EOF", while input cut
  // inside a unit reports "unexpected EOF". The signature case keeps the body from byte 4 up to 20
  // bytes before the end and reseals it behind "DIRX".
  const Case cases[] = {
      {"empty", "", "EOF"},
      {"signature", with_checksum("DIRX" + v2.substr(4, v2.size() - 24)),
       "malformed index signature file"},
      {"version", with_checksum(bad_version), "unsupported version"},
      {"checksum", flipped, "invalid checksum"},
      {"cut in an entry", v2.substr(0, 42), "unexpected EOF"},
      {"cut after the header", v2.substr(0, 12), "EOF"},
      {"cut in the checksum", v2.substr(0, v2.size() - 5), "unexpected EOF"},
      {"first strip", with_checksum(bad_first),
       "index decoder: malformed index file: non-zero strip length 5 on first V4 entry"},
      {"strip too long", with_checksum(bad_strip),
       "index decoder: malformed index file: invalid V4 entry name strip length 9 (previous "
       "name length: 3)"},
  };
  // The case name is printed with a failure, so the message shows which case broke.
  for (const Case& c : cases) EXPECT_EQ(error_of(c.data), c.error) << c.name;
}

// Paths are compared byte by byte: "a" sorts before "a.b", and "a.b" before "a/b" because '.'
// (0x2E) is less than '/' (0x2F). Equal paths then sort by stage, so stage 1 comes before stage 2,
// and the joined paths read "aaa.ba/b".
TEST(IndexFileTest, EntriesSortByPathBytesThenStage) {
  std::vector<IndexEntry> entries(4);
  entries[0].path = "a/b";
  entries[1].path = "a.b";
  entries[2].path = "a";
  entries[2].stage = 2;
  entries[3].path = "a";
  entries[3].stage = 1;
  sort_index_entries(entries);
  EXPECT_EQ(entries[0].path + entries[1].path + entries[2].path + entries[3].path, "aaa.ba/b");
  EXPECT_EQ(entries[0].stage, 1);
}

// A modification time one second before the epoch is refused by set_file_data.
TEST(IndexFileTest, FileDataRefusesTimesBefore1970) {
  IndexEntry entry;
  platform::FileStatus status;
  status.modified.seconds = -1;
  EXPECT_THROW(
      {
        try {
          // The message is checked inside the catch, and the error is thrown again so that
          // EXPECT_THROW still sees its type.
          set_file_data(entry, status);
        } catch (const Error& error) {
          EXPECT_STREQ(error.what(), "negative timestamps are not allowed");
          throw;
        }
      },
      Error);
}

}  // namespace
}  // namespace gitclient
