// Times the reference and history walks on an existing repository and prints
// the figures: listing and resolving every reference, a full ancestry search
// from the tip to the root commit, and the haves collection.
//
// Usage: refs_bench <git-dir> <root-commit> <tip-commit>
#include <chrono>
#include <cstdio>
#include <string>

#include "gitclient/odb/object_store.h"
#include "gitclient/refs/history.h"
#include "gitclient/refs/ref_store.h"
#include "gitclient/refs/shallow.h"

namespace {

using Clock = std::chrono::steady_clock;

// Gives fractional milliseconds, so short steps such as the root-to-tip search still show with the
// %.3f format.
double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <git-dir> <root-commit> <tip-commit>\n", argv[0]);
    return 2;
  }
  const std::string git_dir = argv[1];
  // Both ids are parsed from hex before any repository file is opened.
  const gitclient::ObjectId root = *gitclient::ObjectId::from_hex(argv[2]);
  const gitclient::ObjectId tip = *gitclient::ObjectId::from_hex(argv[3]);
  try {
    gitclient::RefStore refs(git_dir);
    auto start = Clock::now();
    std::vector<gitclient::Reference> listed = refs.list();
    double list_ms = milliseconds_since(start);
    start = Clock::now();
    // Resolves each listed name once and discards the result, so this span times follow alone;
    // list was timed above.
    for (const gitclient::Reference& ref : listed) refs.follow(ref.name);
    double resolve_ms = milliseconds_since(start);
    std::printf("references: %zu\n", listed.size());
    std::printf("list all references: %.1f ms\n", list_ms);
    // Prints microseconds per reference as 1000 × resolve_ms / count; for example, 50 ms over
    // 10,000 references prints 5.0 us each.
    std::printf("resolve each reference: %.1f ms (%.1f us each)\n", resolve_ms,
                1000.0 * resolve_ms / static_cast<double>(listed.size()));

    // The shallow commits of the Git directory are passed, as a set, to both ancestry searches and
    // to the haves collection.
    std::vector<gitclient::ObjectId> shallow_list = gitclient::read_shallow_commits(git_dir);
    gitclient::ObjectIdSet shallow(shallow_list.begin(), shallow_list.end());
    {
      // Each timed walk gets its own ObjectStore in its own block, so no state an earlier store
      // gathered reaches the next walk. Construction stays outside the timed span.
      gitclient::ObjectStore store(git_dir);
      start = Clock::now();
      bool found = gitclient::is_ancestor(store, root, tip, shallow);
      double walk_ms = milliseconds_since(start);
      std::printf("ancestry tip -> root (found=%d): %.1f ms\n", found ? 1 : 0, walk_ms);
    }
    {
      gitclient::ObjectStore store(git_dir);
      start = Clock::now();
      // Same search with the two ids swapped, printed as root to tip.
      bool found = gitclient::is_ancestor(store, tip, root, shallow);
      std::printf("ancestry root -> tip (found=%d): %.3f ms\n", found ? 1 : 0,
                  milliseconds_since(start));
    }
    {
      gitclient::ObjectStore store(git_dir);
      start = Clock::now();
      // Collects haves from every listed reference, passing an empty braced second argument.
      std::vector<gitclient::ObjectId> haves = gitclient::collect_haves(store, listed, {}, shallow);
      double haves_ms = milliseconds_since(start);
      std::printf("haves: %zu in %.1f ms\n", haves.size(), haves_ms);
    }
  } catch (const std::exception& error) {
    // Any std::exception from the stores or walks exits with 1, apart from the usage exit of 2.
    std::fprintf(stderr, "refs_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
