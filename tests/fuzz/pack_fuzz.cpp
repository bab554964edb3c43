// Feeds arbitrary bytes to the pack receiver as a pack stream. When the
// first byte is even, the rest gets a correct trailing checksum, so that
// mutations reach the entries and the deltas rather than stopping at the
// checksum.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "gitclient/error.h"
#include "gitclient/odb/object_store.h"
#include "gitclient/pack/pack_receiver.h"
#include "platform/sha1.h"

namespace {

const std::string& scratch_git_dir() {
  static const std::string dir = [] {
    std::string path = (std::filesystem::temp_directory_path() / "pack_fuzz_XXXXXX").string();
    if (mkdtemp(path.data()) == nullptr) abort();
    return path;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string pack(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 1) == 0 && pack.size() >= 32) {
    platform::Sha1Digest digest =
        platform::Sha1::of(std::string_view(pack).substr(0, pack.size() - 20));
    pack.replace(pack.size() - 20, 20, reinterpret_cast<const char*>(digest.data()), 20);
  }
  const std::string& git_dir = scratch_git_dir();
  try {
    gitclient::ObjectStore store(git_dir);
    gitclient::PackReceiver receiver(git_dir, store, 1);
    size_t chunk = 1 + data[0] % 97;
    for (size_t at = 0; at < pack.size(); at += chunk) {
      receiver.write(std::string_view(pack).substr(at, chunk));
    }
    receiver.finish();
  } catch (const gitclient::Error&) {
  }
  std::error_code ignored;
  for (const auto& entry :
       std::filesystem::directory_iterator(git_dir + "/objects/pack", ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove(entry.path(), ignored);
  }
  return 0;
}
