/*
 * Keeps the map and the recency list in step under one mutex. Each slot holds its iterator into
 * ages_, so a hit moves to the front in constant time and eviction takes from the back.
 */
#include "gitclient/pack/delta_base_cache.h"

namespace gitclient {

std::shared_ptr<const CachedObject> DeltaBaseCache::find(uint32_t pack, uint64_t offset) {
  std::lock_guard lock(mutex_);
  auto it = slots_.find(Key{pack, offset});
  if (it == slots_.end()) return nullptr;
  ages_.splice(ages_.begin(), ages_, it->second.age);
  return it->second.object;
}

void DeltaBaseCache::insert(uint32_t pack, uint64_t offset,
                            std::shared_ptr<const CachedObject> object) {
  const size_t size = object->data.size();
  if (size > byte_limit_) return;
  std::lock_guard lock(mutex_);
  Key key{pack, offset};
  // A key already present keeps its first object.
  if (slots_.count(key) != 0) return;
  while (bytes_ + size > byte_limit_ && !ages_.empty()) {
    auto oldest = slots_.find(ages_.back());
    bytes_ -= oldest->second.object->data.size();
    slots_.erase(oldest);
    ages_.pop_back();
  }
  ages_.push_front(key);
  slots_.emplace(key, Slot{std::move(object), ages_.begin()});
  bytes_ += size;
}

}  // namespace gitclient
