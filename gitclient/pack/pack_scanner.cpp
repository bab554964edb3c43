/*
 * Parses a pack stream piece by piece. scan() takes the bytes left unconsumed last time plus the
 * new ones, steps through header, entries, streamed entries and trailer, and returns how many
 * bytes it consumed. For each entry it records offset, type, size, the CRC-32 of the packed bytes
 * and the delta base and depth; for whole objects it also hashes the object header and the
 * inflated content into an id. All consumed bytes before the trailer feed a running hash that the
 * trailer must match. consumed_ keeps the absolute offset of each input's first byte across calls.
 */
#include "gitclient/pack/pack_scanner.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

#include "gitclient/error.h"
#include "gitclient/objects/object_header.h"
#include "gitclient/pack/delta.h"
#include "gitclient/pack/pack_format.h"
#include "gitclient/util/inflate.h"
#include "gitclient/util/quote.h"

namespace gitclient {
namespace {

constexpr size_t kPackHeaderSize = 12;
// Entries up to this size are inflated in one call once all their bytes are
// at hand; larger ones stream through zlib in pieces.
constexpr uint64_t kWholeLimit = 1u << 20;
constexpr size_t kStreamChunk = 64u << 10;

[[noreturn]] void unexpected_eof() { throw Error(kPackEnd); }

uint32_t be32(const char* p) {
  const auto* u = reinterpret_cast<const uint8_t*>(p);
  return uint32_t{u[0]} << 24 | uint32_t{u[1]} << 16 | uint32_t{u[2]} << 8 | u[3];
}

// The most bytes that a zlib stream of `size` bytes takes when made by zlib
// itself, with some room to spare.
uint64_t deflate_bound(uint64_t size) {
  // E.g. a 1 MiB entry needs 1048576 + 256 + 64 + 0 + 77 = 1048973 bytes at hand before it is
  // inflated in one call.
  return size + (size >> 12) + (size >> 14) + (size >> 25) + 13 + 64;
}

uint32_t crc32(uint32_t crc, std::string_view bytes) {
  return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

}  // namespace

PackScanner::PackScanner() = default;

size_t PackScanner::scan(std::string_view in, bool at_end) {
  size_t pos = 0;
  hashed_ = 0;
  // Each step reports whether it advanced; the loop stops when one needs more input or the pack is
  // done.
  for (bool progress = true; progress;) {
    switch (state_) {
      case State::kHeader:
        progress = scan_header(in, at_end, pos);
        break;
      case State::kEntry:
        progress = scan_entry(in, at_end, pos);
        break;
      case State::kStreaming:
        progress = scan_streaming(in, at_end, pos);
        break;
      case State::kTrailer:
        progress = scan_trailer(in, at_end, pos);
        break;
      case State::kDone:
        progress = false;
        break;
    }
  }
  // Bytes consumed since the last hashing go into the pack hash; after the trailer they were
  // already handled there.
  if (state_ != State::kDone) hash_consumed(in, pos);
  consumed_ += pos;
  return pos;
}

void PackScanner::hash_consumed(std::string_view in, size_t pos) {
  stream_hash_.update(in.substr(hashed_, pos - hashed_));
  hashed_ = pos;
}

bool PackScanner::scan_header(std::string_view in, bool at_end, size_t& pos) {
  std::string_view rest = in.substr(pos);
  size_t signature = std::min<size_t>(rest.size(), 4);
  // Only as many bytes as have arrived are compared, so a wrong first byte fails without waiting
  // for all four.
  if (rest.substr(0, signature) != std::string_view("PACK", signature)) {
    throw Error(kPackSignature);
  }
  if (rest.size() < kPackHeaderSize) {
    if (at_end) unexpected_eof();
    return false;
  }
  uint32_t version = be32(rest.data() + 4);
  if (version != 2 && version != 3) {
    throw Error(kPackVersion + std::to_string(version));
  }
  object_count_ = be32(rest.data() + 8);
  // Capped so that a large count in the header does not reserve memory before any entries arrive.
  entries_.reserve(std::min<uint32_t>(object_count_, 1u << 20));
  pos += kPackHeaderSize;
  entries_end_ = kPackHeaderSize;
  state_ = object_count_ == 0 ? State::kTrailer : State::kEntry;
  return true;
}

void PackScanner::begin_entry(const PackEntryHeader& header) {
  current_.size = header.size;
  current_.type = header.type;
  current_.header_length = static_cast<uint8_t>(header.length);
  current_.depth = 0;
  current_.crc = 0;
  current_.id = ObjectId();
  if (header.type == PackObjectType::kOfsDelta) {
    // The distance must not reach before the pack's start; e.g. an entry at 500 with distance 300
    // has its base at 200.
    if (header.base_distance == 0 || header.base_distance > current_.offset)
      throw Error(kInvalidDelta);
    uint64_t base_offset = current_.offset - header.base_distance;
    // entries_ is in stream order, hence sorted by offset; the base must start exactly at a
    // recorded entry.
    auto base = std::lower_bound(entries_.begin(), entries_.end(), base_offset,
                                 [](const ScannedEntry& e, uint64_t at) { return e.offset < at; });
    if (base == entries_.end() || base->offset != base_offset) throw Error(kInvalidDelta);
    // A base at depth 4095 is refused, so no chain exceeds kMaxDeltaChainDepth.
    if (base->depth >= kMaxDeltaChainDepth) {
      throw Error(kChainTooDeep);
    }
    current_.base = static_cast<uint32_t>(base - entries_.begin());
    current_.depth = static_cast<uint16_t>(base->depth + 1);
  } else if (header.type == PackObjectType::kRefDelta) {
    // For a reference delta, `base` indexes ref_bases_, not entries_.
    current_.base = static_cast<uint32_t>(ref_bases_.size());
    ref_bases_.push_back(header.base_id);
  } else {
    // A whole object's id is the hash of its header followed by its inflated content.
    object_hash_.update(object_header(static_cast<ObjectType>(header.type), header.size));
  }
}

void PackScanner::finish_entry(uint64_t packed_end) {
  if (!is_delta(current_.type)) current_.id = ObjectId(object_hash_.finish());
  entries_.push_back(current_);
  entries_end_ = packed_end;
  state_ = entries_.size() == object_count_ ? State::kTrailer : State::kEntry;
}

bool PackScanner::scan_entry(std::string_view in, bool at_end, size_t& pos) {
  PackEntryHeader header;
  if (!parse_pack_entry_header(in.substr(pos), header)) {
    if (at_end) unexpected_eof();
    return false;
  }
  const size_t data_start = pos + header.length;
  const std::string_view data = in.substr(data_start);
  if (header.size <= kWholeLimit) {
    // Waits until the largest zlib form of this size could be present, unless the stream has
    // ended.
    if (data.size() < deflate_bound(header.size) && !at_end) return false;
    if (scratch_.size() < header.size) scratch_.resize(header.size);
    size_t used = 0;
    WholeInflater::Result result = whole_.inflate(data, scratch_.data(), header.size, used);
    if (result == WholeInflater::Result::kTooLarge) {
      throw Error(kInflatedTooLarge);
    }
    // Any other result restarts the entry on the streaming path from its header; nothing has been
    // recorded yet.
    if (result == WholeInflater::Result::kOk) {
      current_.offset = consumed_ + pos;
      begin_entry(header);
      if (!is_delta(header.type))
        object_hash_.update(std::string_view(scratch_.data(), header.size));
      // The CRC covers the entry header and the compressed bytes.
      current_.crc = crc32(0, in.substr(pos, header.length + used));
      pos = data_start + used;
      finish_entry(consumed_ + pos);
      return true;
    }
    // Cut short or unusual: zlib decides, piece by piece.
  }
  current_.offset = consumed_ + pos;
  begin_entry(header);
  // Streaming extends this CRC with each piece of compressed input.
  current_.crc = crc32(0, in.substr(pos, header.length));
  stream_.reset();
  produced_ = 0;
  pos = data_start;
  state_ = State::kStreaming;
  return true;
}

bool PackScanner::scan_streaming(std::string_view in, bool at_end, size_t& pos) {
  if (scratch_.size() < kStreamChunk) scratch_.resize(kStreamChunk);
  const bool whole = !is_delta(current_.type);
  for (;;) {
    StreamInflater::Step step = stream_.inflate(in.substr(pos), scratch_.data(), kStreamChunk);
    current_.crc = crc32(current_.crc, in.substr(pos, step.consumed));
    pos += step.consumed;
    produced_ += step.produced;
    // Output beyond the declared size fails at once, not at the end of the stream.
    if (produced_ > current_.size) throw Error(kInflatedTooLarge);
    if (whole) object_hash_.update(std::string_view(scratch_.data(), step.produced));
    if (step.finished) {
      // A stream that ends short of the declared size is rejected too.
      if (produced_ != current_.size) throw Error(kZlibReadingError);
      finish_entry(consumed_ + pos);
      return true;
    }
    // No input taken and no output made: more bytes are needed.
    if (step.consumed == 0 && step.produced == 0) {
      if (at_end) unexpected_eof();
      return false;
    }
  }
}

bool PackScanner::scan_trailer(std::string_view in, bool at_end, size_t& pos) {
  if (in.size() - pos < ObjectId::kSize) {
    if (at_end) unexpected_eof();
    return false;
  }
  // Hashes up to the trailer's start; the trailer itself is not hashed.
  hash_consumed(in, pos);
  ObjectId computed(stream_hash_.finish());
  ObjectId stored = ObjectId::from_raw(in.substr(pos, ObjectId::kSize));
  if (stored != computed) {
    throw Error("malformed PACK file: checksum mismatch: " + quote(stored.hex()) + " instead of " +
                quote(computed.hex()));
  }
  checksum_ = stored;
  // Bytes after the trailer are left unconsumed.
  pos += ObjectId::kSize;
  hashed_ = pos;
  state_ = State::kDone;
  return true;
}

}  // namespace gitclient
