// Feeds a pack from standard input to PackReceiver, the way the fetch does
// with the data of the network, and prints the installed pack's name.
//
//   index_pack_driver <git-dir> < pack
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <vector>

#include "gitclient/objects/object_store.h"
#include "gitclient/pack/pack_receiver.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <git-dir> < pack\n", argv[0]);
    return 2;
  }
  try {
    gitclient::ObjectStore store(argv[1]);
    gitclient::PackReceiver receiver(argv[1], store);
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
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
