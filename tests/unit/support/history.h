// A generated history for git fast-import, with the shapes that reading and
// indexing packs must handle: an empty tree, nested trees, an executable, a
// symbolic link, a blob over 1 MiB that changes a little (a large delta), a
// file that grows by a line in every commit (a deep delta chain), a merge and
// an annotated tag.
#pragma once

#include <cstdint>
#include <string>

namespace gitclient::testing {

inline std::string fast_import_data(const std::string& bytes) {
  return "data " + std::to_string(bytes.size()) + "\n" + bytes + "\n";
}

inline std::string pseudo_random_bytes(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t state = seed;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

inline std::string history_stream(int commits) {
  std::string out;
  std::string chain;
  std::string big = pseudo_random_bytes(1536 * 1024, 7);
  auto header = [&](int mark, const std::string& ref, const std::string& message) {
    out += "commit " + ref + "\nmark :" + std::to_string(mark) + "\n";
    out += "committer Test <test@example.com> " + std::to_string(1700000000 + mark) + " +0000\n";
    out += fast_import_data(message);
  };
  header(1, "refs/heads/main", "empty tree");
  out += "deleteall\n\n";
  for (int i = 2; i <= commits; ++i) {
    header(i, "refs/heads/main", "commit " + std::to_string(i));
    out += "from :" + std::to_string(i - 1) + "\n";
    if (i == 6) out += "merge :1000\n";
    chain += "line " + std::to_string(i) + " of a file that grows by one line per commit\n";
    out += "M 100644 inline chain.txt\n" + fast_import_data(chain);
    if (i % 5 == 2) {
      out += "M 100644 inline dir/sub/file" + std::to_string(i % 3) + ".txt\n" +
             fast_import_data("nested " + std::to_string(i) + "\n");
    }
    if (i == 2 || i == 3) {
      big[1000 * i] ^= 0x55;
      out += "M 100644 inline big.bin\n" + fast_import_data(big);
      out += "M 100755 inline tool.sh\n" +
             fast_import_data("#!/bin/sh\necho " + std::to_string(i) + "\n");
      out += "M 120000 inline link\n" + fast_import_data("chain.txt");
    }
    out += "\n";
    if (i == 3) {
      header(1000, "refs/heads/side", "side branch");
      out += "from :3\nM 100644 inline side.txt\n" + fast_import_data("side\n") + "\n";
    }
  }
  out += "tag v1\nfrom :" + std::to_string(commits) + "\n";
  out += "tagger Test <test@example.com> 1700000000 +0000\n" + fast_import_data("release v1\n");
  return out;
}

}  // namespace gitclient::testing
