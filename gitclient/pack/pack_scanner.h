// The first pass over an incoming pack: reads the stream front to back as it
// arrives, finds where every entry starts and ends, takes its CRC-32, and
// computes the id of every whole (non-delta) object. Deltas are only located
// here; DeltaResolver builds them afterwards.
//
// Failures throw Error with the texts of a damaged or cut pack: "malformed
// pack file signature", "unsupported packfile version: N", "malformed PACK
// file: unexpected EOF", "malformed PACK file: delta chain depth exceeds
// 4095", "malformed PACK file: checksum mismatch: " with the quoted stored
// and computed checksums joined by " instead of ",
// "invalid git object", "zlib reading error", "invalid delta",
// "variable-length integer overflow" and "packfile: inflated object exceeds
// declared size".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gitclient/objects/object_id.h"
#include "gitclient/pack/pack_entry_header.h"
#include "gitclient/pack/pack_format.h"
#include "gitclient/util/inflate.h"
#include "platform/sha1.h"

namespace gitclient {

struct ScannedEntry {
  uint64_t offset = 0;
  uint64_t size = 0;   // inflated size of the entry's data
  uint32_t base = 0;   // offset delta: index of its base entry; reference delta: index in ref_bases
  ObjectId id;         // whole objects: set by the scan; deltas: by the resolver
  uint32_t crc = 0;    // CRC-32 of the entry's bytes in the pack
  uint16_t depth = 0;  // offset deltas: length of the chain of offset deltas below
  PackObjectType type = PackObjectType::kBlob;
  uint8_t header_length = 0;
};

class PackScanner {
 public:
  PackScanner();

  // Reads entries from the front of `available`, the bytes that follow those
  // consumed so far, and returns how many bytes it consumed; the caller hands
  // the rest again with more behind it. `at_end` says no more bytes follow.
  size_t scan(std::string_view available, bool at_end);

  // True once the trailing checksum has been read and verified.
  bool done() const { return state_ == State::kDone; }
  uint32_t object_count() const { return object_count_; }
  // The offset where the trailing checksum starts (the end of the last entry).
  uint64_t entries_end() const { return entries_end_; }
  const ObjectId& checksum() const { return checksum_; }

  std::vector<ScannedEntry>& entries() { return entries_; }
  const std::vector<ObjectId>& ref_bases() const { return ref_bases_; }

 private:
  enum class State { kHeader, kEntry, kStreaming, kTrailer, kDone };

  bool scan_header(std::string_view in, bool at_end, size_t& pos);
  bool scan_entry(std::string_view in, bool at_end, size_t& pos);
  bool scan_streaming(std::string_view in, bool at_end, size_t& pos);
  bool scan_trailer(std::string_view in, bool at_end, size_t& pos);
  void begin_entry(const PackEntryHeader& header);
  void finish_entry(uint64_t packed_end);
  void hash_consumed(std::string_view in, size_t pos);

  State state_ = State::kHeader;
  uint64_t consumed_ = 0;  // bytes of the stream consumed before the current call
  uint32_t object_count_ = 0;
  uint64_t entries_end_ = 0;
  ObjectId checksum_;

  std::vector<ScannedEntry> entries_;
  std::vector<ObjectId> ref_bases_;

  platform::Sha1 stream_hash_;
  size_t hashed_ = 0;  // bytes of the current call's input already in stream_hash_
  platform::Sha1 object_hash_;
  WholeInflater whole_;
  StreamInflater stream_;
  std::string scratch_;

  // The entry being streamed through zlib (large objects, or unusual streams).
  ScannedEntry current_;
  uint64_t produced_ = 0;
};

}  // namespace gitclient
