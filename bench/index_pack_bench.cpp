// Drives the pack receiver and the object store for bench/index-pack.
//
//   index_pack_bench <git-dir> < pack      feeds the pack to PackReceiver the
//                                          way the fetch does with network data
//                                          and prints the installed pack's name
//   index_pack_bench --read-all <git-dir>  reads every object of every pack
//                                          through ObjectStore, in id order
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "gitclient/odb/object_store.h"
#include "gitclient/pack/pack_index.h"
#include "gitclient/pack/pack_receiver.h"
#include "platform/file_system.h"

namespace {

int receive(const std::string& git_dir) {
  gitclient::ObjectStore store(git_dir);
  gitclient::PackReceiver receiver(git_dir, store);
  std::vector<char> buffer(64 << 10);
  for (;;) {
    ssize_t n = ::read(0, buffer.data(), buffer.size());
    if (n < 0) {
      std::perror("read");
      return 1;
    }
    if (n == 0) break;
    receiver.write(std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
  std::printf("%s\n", receiver.finish().c_str());
  return 0;
}

int read_all(const std::string& git_dir) {
  gitclient::ObjectStore store(git_dir);
  const std::string pack_dir = platform::join_path(git_dir, "objects/pack");
  uint64_t objects = 0;
  uint64_t bytes = 0;
  for (const std::string& name : platform::list_directory(pack_dir)) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".idx") != 0) continue;
    gitclient::PackIndex index = gitclient::PackIndex::open(platform::join_path(pack_dir, name));
    for (uint32_t i = 0; i < index.count(); ++i) {
      bytes += store.read(index.id_at(i)).data.size();
      ++objects;
    }
  }
  std::printf("%llu objects, %llu bytes\n", static_cast<unsigned long long>(objects),
              static_cast<unsigned long long>(bytes));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 2) return receive(argv[1]);
    if (argc == 3 && std::string(argv[1]) == "--read-all") return read_all(argv[2]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  std::fprintf(stderr, "usage: %s <git-dir> < pack | --read-all <git-dir>\n", argv[0]);
  return 2;
}
