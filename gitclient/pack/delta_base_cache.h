// A bounded cache of inflated objects from packs, by pack and offset, so that
// reading along a delta chain does not inflate and apply the same bases again.
// Least recently used entries leave first. Safe to use from several threads.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "gitclient/objects/object.h"

namespace gitclient {

struct CachedObject {
  ObjectType type;
  std::string data;
};

class DeltaBaseCache {
 public:
  explicit DeltaBaseCache(size_t byte_limit) : byte_limit_(byte_limit) {}

  std::shared_ptr<const CachedObject> find(uint32_t pack, uint64_t offset);
  void insert(uint32_t pack, uint64_t offset, std::shared_ptr<const CachedObject> object);

 private:
  struct Key {
    uint32_t pack;
    uint64_t offset;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const noexcept {
      return std::hash<uint64_t>()(key.offset * 31 + key.pack);
    }
  };
  struct Slot {
    std::shared_ptr<const CachedObject> object;
    std::list<Key>::iterator age;
  };

  const size_t byte_limit_;
  std::mutex mutex_;
  size_t bytes_ = 0;
  std::list<Key> ages_;  // most recently used first
  std::unordered_map<Key, Slot, KeyHash> slots_;
};

}  // namespace gitclient
