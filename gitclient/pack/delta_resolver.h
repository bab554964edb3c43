// The second pass over a received pack: builds every delta from its base and
// computes its id, on all cores. A base and everything that depends on it is
// one unit of work; each thread takes the next base with dependants and walks
// down from it, holding a base's content only while dependants of it remain.
// Entry bytes are read back from the pack file.
//
// Failures throw Error: "reference delta not found" for a reference delta
// whose base is not in the pack, "malformed PACK file: delta chain depth
// exceeds 4095", the delta texts ("invalid delta", "wrong delta command",
// "variable-length integer overflow") and the inflate texts.
#pragma once

#include <atomic>
#include <vector>

#include "gitclient/pack/pack_scanner.h"
#include "platform/file_system.h"

namespace gitclient {

class DeltaResolver {
 public:
  DeltaResolver(platform::File& pack, std::vector<ScannedEntry>& entries,
                const std::vector<ObjectId>& ref_bases, uint64_t entries_end);

  // Fills in the id of every delta. `cancel` stops the work early (nothing
  // is then guaranteed but that the call returns).
  void resolve(unsigned threads, const std::atomic<bool>& cancel);

 private:
  struct Worker;
  void work(const std::atomic<bool>& cancel);

  platform::File& pack_;
  std::vector<ScannedEntry>& entries_;
  const std::vector<ObjectId>& ref_bases_;
  const uint64_t entries_end_;

  // Offset deltas by base: the dependants of entry i are
  // ofs_children_[ofs_start_[i] .. ofs_start_[i + 1]).
  std::vector<uint32_t> ofs_start_;
  std::vector<uint32_t> ofs_children_;
  // Reference deltas by the id of their base.
  std::vector<std::pair<ObjectId, uint32_t>> ref_children_;

  std::vector<std::atomic<uint8_t>> resolved_;
  std::atomic<size_t> next_root_{0};
  std::atomic<bool> failed_{false};
};

}  // namespace gitclient
