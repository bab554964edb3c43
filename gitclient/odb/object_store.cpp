/*
 * Looks up objects by id across the repository's packs and loose objects, trying packs first.
 * ObjectStore forwards to Impl, which keeps the pack list and one delta base cache shared by all
 * pack reads. The list is scanned from objects/pack on first use and extended by add_pack under a
 * mutex. Objects read through find are rehashed against the requested id, and reference-delta
 * bases that a pack lacks are looked up again through find, with a depth limit. The typed readers
 * fail with kObjectNotFound both when nothing is found and when the object has another type.
 */
#include "gitclient/odb/object_store.h"

#include <algorithm>
#include <mutex>

#include "gitclient/error.h"
#include "gitclient/objects/loose_objects.h"
#include "gitclient/objects/object_header.h"
#include "gitclient/objects/object_parse.h"
#include "gitclient/pack/delta_base_cache.h"
#include "gitclient/pack/pack_file.h"
#include "platform/file_system.h"

namespace gitclient {
namespace {

// Inflated delta bases kept between reads. Trees along long delta chains
// filled a larger cache in a small pull without being read again.
constexpr size_t kDeltaBaseCacheBytes = 16u << 20;

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

struct ObjectStore::Impl {
  explicit Impl(std::string git_dir)
      : objects_dir(platform::join_path(git_dir, "objects")),
        pack_dir(platform::join_path(objects_dir, "pack")),
        loose(objects_dir),
        cache(kDeltaBaseCacheBytes) {}

  // Marks where a packed object starts: the pack that holds it and its offset in that pack.
  struct Location {
    std::shared_ptr<const PackFile> pack;
    uint64_t offset = 0;
  };

  // The packs, opened on first use; later packs arrive through add_pack.
  std::vector<std::shared_ptr<const PackFile>> packs_snapshot() {
    std::lock_guard lock(mutex);
    if (!scanned) {
      // A pack that cannot be opened fails this and every later look-up alike.
      std::vector<std::string> names;
      if (platform::stat_if_exists(pack_dir)) names = platform::list_directory(pack_dir);
      // Sorting the names fixes the search order, and so which pack answers first.
      std::sort(names.begin(), names.end());
      for (const std::string& name : names) {
        if (!ends_with(name, ".pack")) continue;
        std::string path = platform::join_path(pack_dir, name);
        std::string stem = path.substr(0, path.size() - 5);
        // A pack without its .idx beside it is left out.
        if (!platform::stat_if_exists(stem + ".idx")) continue;
        open_pack_locked(path, PackFile::IndexCheck::kLookup);
      }
      scanned = true;
    }
    // Returns a copy of the pointers, so callers iterate without the lock while add_pack may
    // extend the list.
    return packs;
  }

  void open_pack_locked(const std::string& path, PackFile::IndexCheck check) {
    // Packs are keyed by path, so the scan and add_pack never open the same file twice.
    for (const auto& pack : packs) {
      if (pack->path() == path) return;
    }
    // Serial numbers count up in opening order, one per pack.
    packs.push_back(std::make_shared<const PackFile>(path, next_serial++, check));
  }

  std::optional<Location> locate(const ObjectId& id) {
    for (const auto& pack : packs_snapshot()) {
      // The first pack in list order whose index holds the id answers.
      if (std::optional<uint64_t> offset = pack->find(id)) return Location{pack, *offset};
    }
    return std::nullopt;
  }

  std::optional<Object> find(const ObjectId& id, int depth) {
    if (std::optional<Location> at = locate(id)) {
      Object object = at->pack->read_at(at->offset, cache, external(depth));
      // An index is not checked whole when it is opened: a damaged entry
      // must not pass another object off as this one.
      if (hash_object(object.type, object.data) != id) {
        throw Error("malformed IDX file: the entry of " + id.hex() + " in " + at->pack->path() +
                    " leads to another object");
      }
      return object;
    }
    // Loose objects are tried only when no pack indexes the id; a failing pack read is not retried
    // from them.
    return loose.read(id);
  }

  // Reference-delta bases outside their pack; the depth guards against loops.
  PackFile::ExternalBase external(int depth) {
    return [this, depth](const ObjectId& id) -> std::optional<Object> {
      // After eight nested look-ups the base is reported missing, which ends a chain of packs
      // whose bases point at each other.
      if (depth >= 8) return std::nullopt;
      return find(id, depth + 1);
    };
  }

  std::string objects_dir;
  std::string pack_dir;
  LooseObjects loose;
  DeltaBaseCache cache;

  std::mutex mutex;  // guards the pack list
  bool scanned = false;
  uint32_t next_serial = 0;
  std::vector<std::shared_ptr<const PackFile>> packs;
};

ObjectStore::ObjectStore(std::string git_dir) : impl_(std::make_unique<Impl>(std::move(git_dir))) {}
ObjectStore::~ObjectStore() = default;

bool ObjectStore::contains(const ObjectId& id) {
  // Checks the pack indexes first, then the status of the loose file.
  return impl_->locate(id).has_value() || impl_->loose.contains(id);
}

std::optional<ObjectType> ObjectStore::type_of(const ObjectId& id) {
  if (std::optional<Impl::Location> at = impl_->locate(id)) {
    // Only the type is read here, without the hash check that find applies.
    return at->pack->type_at(at->offset, impl_->external(0));
  }
  return impl_->loose.type_of(id);
}

Object ObjectStore::read(const ObjectId& id) {
  std::optional<Object> object = impl_->find(id, 0);
  if (!object) throw Error(kObjectNotFound);
  return std::move(*object);
}

void ObjectStore::read_blob(const ObjectId& id,
                            const std::function<void(std::string_view)>& consume) {
  if (std::optional<Impl::Location> at = impl_->locate(id)) {
    // stream_whole_at may return false, and the object is then read whole through the cache.
    if (at->pack->stream_whole_at(at->offset, ObjectType::kBlob, consume)) return;
    Object object = at->pack->read_at(at->offset, impl_->cache, impl_->external(0));
    if (object.type != ObjectType::kBlob) throw Error(kObjectNotFound);
    consume(object.data);
    return;
  }
  if (!impl_->loose.stream_blob(id, consume)) throw Error(kObjectNotFound);
}

Commit ObjectStore::commit(const ObjectId& id) {
  std::optional<Object> object = impl_->find(id, 0);
  if (!object || object->type != ObjectType::kCommit) throw Error(kObjectNotFound);
  return parse_commit(object->data);
}

std::vector<TreeEntry> ObjectStore::tree(const ObjectId& id) {
  std::optional<Object> object = impl_->find(id, 0);
  if (!object || object->type != ObjectType::kTree) throw Error(kObjectNotFound);
  return parse_tree(object->data);
}

Tag ObjectStore::tag(const ObjectId& id) {
  std::optional<Object> object = impl_->find(id, 0);
  if (!object || object->type != ObjectType::kTag) throw Error(kObjectNotFound);
  return parse_tag(object->data);
}

void ObjectStore::add_pack(const std::string& pack_path) {
  // Scanning first means the directory is listed before the new pack goes in, so a pack found
  // there is not added a second time with a different check.
  impl_->packs_snapshot();
  std::lock_guard lock(impl_->mutex);
  impl_->open_pack_locked(pack_path, PackFile::IndexCheck::kWhole);
}

}  // namespace gitclient
