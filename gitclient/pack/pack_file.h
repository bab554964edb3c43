// A pack (".pack") with its index, mapped from disk, from which objects are
// read by id: delta chains are followed and applied, with their bases kept in
// a shared DeltaBaseCache.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gitclient/objects/object.h"
#include "gitclient/pack/delta_base_cache.h"
#include "gitclient/pack/pack_index.h"
#include "platform/mapped_file.h"

namespace gitclient {

class PackFile {
 public:
  // Looks up a reference-delta base that lies outside this pack.
  using ExternalBase = std::function<std::optional<Object>(const ObjectId&)>;

  // How much of the index is checked when it is opened (see PackIndex).
  enum class IndexCheck { kLookup, kWhole };

  // Opens "<stem>.pack" with "<stem>.idx". `serial` tells this pack apart in the cache.
  PackFile(const std::string& pack_path, uint32_t serial, IndexCheck check);

  const std::string& path() const { return path_; }
  const PackIndex& index() const { return index_; }
  std::optional<uint64_t> find(const ObjectId& id) const { return index_.find(id); }

  // The type of the object at an offset, reading only entry headers.
  std::optional<ObjectType> type_at(uint64_t offset, const ExternalBase& external) const;
  // The object at an offset. Bases met on the way are left in `cache`.
  Object read_at(uint64_t offset, DeltaBaseCache& cache, const ExternalBase& external) const;
  // When the object at an offset is stored whole, passes its content to
  // `consume` in pieces and returns true, holding only a piece at a time
  // (pages of the pack already inflated leave memory as it goes); false, reading
  // nothing, when it is a delta. Another type than `type` fails with
  // Error("object not found").
  bool stream_whole_at(uint64_t offset, ObjectType type,
                       const std::function<void(std::string_view)>& consume) const;

 private:
  struct Entry;
  Entry entry_at(uint64_t offset) const;
  std::string inflate(const Entry& entry) const;

  std::string path_;
  uint32_t serial_;
  platform::MappedFile map_;
  std::string_view data_;  // the entries, without header and trailer
  PackIndex index_;
};

}  // namespace gitclient
