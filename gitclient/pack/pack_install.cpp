/*
 * Installs a pack under its checksum name. The index bytes go to a uniquely named temporary file,
 * which is renamed into place; then the temporary pack is renamed, or removed when a pack of that
 * name exists. Entries at the final names are checked with lstat so that only regular files are
 * accepted, and file_mode_text() supplies the mode text of the failure.
 */
#include "gitclient/pack/pack_install.h"

#include <random>

#include "gitclient/error.h"
#include "gitclient/util/quote.h"
#include "platform/os_error.h"

namespace gitclient {
namespace {

// Refuses anything but a regular file at `path`; true when a file is there.
bool regular_file_exists(const std::string& path) {
  // lstat does not follow a symbolic link, so a link at the path counts as a link, not as its
  // target.
  std::optional<platform::FileStatus> status = platform::lstat_if_exists(path);
  if (!status) return false;
  if (status->type != platform::FileType::kRegular) {
    throw Error("unexpected file type for " + quote(path) + ": " + file_mode_text(*status));
  }
  return true;
}

}  // namespace

std::string file_mode_text(const platform::FileStatus& status) {
  std::string text;
  if (status.type == platform::FileType::kDirectory) text += 'd';
  if (status.type == platform::FileType::kSymlink) text += 'L';
  if (status.permissions & 04000) text += 'u';
  if (status.permissions & 02000) text += 'g';
  if (status.permissions & 01000) text += 't';
  if (status.type == platform::FileType::kOther) text += '?';
  // A regular file without special bits gets "-"; e.g. mode 04755 gives "urwxr-xr-x".
  if (text.empty()) text += '-';
  static constexpr char kLetters[] = "rwxrwxrwx";
  for (int bit = 0; bit < 9; ++bit) {
    // Bit 0 tests 0400 (owner read) and bit 8 tests 0001 (others execute).
    text += (status.permissions & (0400u >> bit)) ? kLetters[bit] : '-';
  }
  return text;
}

platform::File create_unique_file(const std::string& dir, std::string_view prefix) {
  std::random_device seed;
  std::mt19937_64 random(static_cast<uint64_t>(seed()) << 32 | seed());
  for (int attempt = 0;; ++attempt) {
    std::string path =
        platform::join_path(dir, std::string(prefix) + std::to_string(random() % 1000000000000ull));
    try {
      // Only a new file may be created, so a taken name raises an error and another name is drawn;
      // any other error, or a clash on the 101st try, is passed on.
      return platform::File::open(path, platform::File::Mode::kCreateNew, 0644);
    } catch (const platform::OsError& error) {
      if (!platform::is_already_exists(error.code()) || attempt >= 100) throw;
    }
  }
}

std::string install_pack(const std::string& pack_dir, const std::string& temporary_pack,
                         const ObjectId& checksum, std::string_view index_bytes) {
  const std::string stem = platform::join_path(pack_dir, "pack-" + checksum.hex());
  const std::string index_path = stem + ".idx";
  const std::string pack_path = stem + ".pack";

  // An existing index is kept as it is and the given bytes are not written.
  if (!regular_file_exists(index_path)) {
    platform::File index = create_unique_file(pack_dir, "tmp_idx_");
    std::string temporary_index = index.path();
    try {
      index.write_all(index_bytes);
      index.close();
      platform::rename_path(temporary_index, index_path);
    } catch (...) {
      // The temporary index is removed on any failure; an error while removing it is dropped so
      // that the first error propagates.
      try {
        platform::remove_path(temporary_index);
      } catch (const platform::OsError&) {
      }
      throw;
    }
  }
  platform::make_read_only(index_path);

  // The existing pack carries the same checksum in its name, so the received copy is removed.
  if (regular_file_exists(pack_path)) {
    platform::remove_path(temporary_pack);
  } else {
    platform::rename_path(temporary_pack, pack_path);
  }
  platform::make_read_only(pack_path);
  return pack_path;
}

}  // namespace gitclient
