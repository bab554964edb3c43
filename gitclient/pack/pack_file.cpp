/*
 * Reads objects out of a memory-mapped pack. The constructor checks the signature, the version,
 * and that the trailing checksum equals the index's copy, then keeps data_ as the file without
 * that checksum, so index offsets apply to it directly. read_at walks a delta chain down to a
 * cached or whole base, then applies the deltas upward and caches each intermediate result.
 * type_at follows the same chain through headers only, and stream_whole_at inflates a non-delta
 * entry piece by piece.
 */
#include "gitclient/pack/pack_file.h"

#include <cstring>
#include <vector>

#include "gitclient/error.h"
#include "gitclient/pack/delta.h"
#include "gitclient/pack/pack_entry_header.h"
#include "gitclient/pack/pack_format.h"
#include "gitclient/util/inflate.h"
#include "platform/memory.h"

namespace gitclient {
namespace {

constexpr size_t kPackHeaderSize = 12;

// A path without the ".pack" ending just gets ".idx" appended; for example, "p.pack" becomes
// "p.idx".
std::string index_path_of(const std::string& pack_path) {
  std::string stem = pack_path;
  if (stem.size() > 5 && stem.compare(stem.size() - 5, 5, ".pack") == 0)
    stem.resize(stem.size() - 5);
  return stem + ".idx";
}

}  // namespace

struct PackFile::Entry {
  uint64_t offset;
  PackEntryHeader header;
};

PackFile::PackFile(const std::string& pack_path, uint32_t serial, IndexCheck check)
    : path_(pack_path), serial_(serial), index_(PackIndex::open(index_path_of(pack_path))) {
  map_ = platform::MappedFile::open(pack_path);
  std::string_view all = map_.data();
  // The file must hold at least the fixed header and a trailing checksum.
  if (all.size() < kPackHeaderSize + ObjectId::kSize || all.substr(0, 4) != "PACK") {
    throw Error(kPackSignature);
  }
  const auto* p = reinterpret_cast<const uint8_t*>(all.data());
  // The version is the big-endian 32-bit word that follows the signature.
  uint32_t version = uint32_t{p[4]} << 24 | uint32_t{p[5]} << 16 | uint32_t{p[6]} << 8 | p[7];
  if (version != 2 && version != 3) {
    throw Error(kPackVersion + std::to_string(version));
  }
  if (all.substr(all.size() - ObjectId::kSize) != index_.pack_checksum()) {
    throw Error("malformed IDX file: does not match pack " + pack_path);
  }
  data_ = all.substr(0, all.size() - ObjectId::kSize);
  // Only a whole check needs the entries' length, to test the index against the pack.
  if (check == IndexCheck::kWhole) index_.verify(data_.size());
}

PackFile::Entry PackFile::entry_at(uint64_t offset) const {
  // An offset inside the fixed header, or past the entries, cannot start an entry.
  if (offset < kPackHeaderSize || offset >= data_.size()) {
    throw Error("malformed PACK file: object offset out of range");
  }
  Entry entry{offset, {}};
  if (!parse_pack_entry_header(data_.substr(offset), entry.header)) {
    throw Error(kPackEnd);
  }
  // A distance of zero would make the delta its own base, and one beyond the offset would reach
  // before the file's start. Rejecting both here lets callers subtract without checking.
  if (entry.header.type == PackObjectType::kOfsDelta &&
      (entry.header.base_distance == 0 || entry.header.base_distance > offset)) {
    throw Error(kInvalidDelta);
  }
  return entry;
}

std::string PackFile::inflate(const Entry& entry) const {
  std::string_view in = data_.substr(entry.offset + entry.header.length);
  // A claimed size far beyond what the remaining bytes could expand to is refused before anything
  // is allocated.
  if (entry.header.size > in.size() * 1032 + 64) throw Error(kZlibReadingError);
  std::string out(entry.header.size, '\0');
  WholeInflater inflater;
  size_t consumed = 0;
  inflater.inflate_exactly(in, out.data(), out.size(), consumed);
  return out;
}

bool PackFile::stream_whole_at(uint64_t offset, ObjectType type,
                               const std::function<void(std::string_view)>& consume) const {
  // Input handed to the inflater at a time; the pages behind it are let go after.
  constexpr size_t kInputPiece = 1 << 20;
  Entry entry = entry_at(offset);
  if (is_delta(entry.header.type)) return false;
  if (static_cast<ObjectType>(entry.header.type) != type) throw Error(kObjectNotFound);
  // The inflater pulls input through `more`, which releases the pages of the previous 1 MiB piece
  // before handing out the next.
  std::string_view rest = data_.substr(entry.offset + entry.header.length);
  std::string_view done;  // the last piece handed out
  auto more = [&] {
    if (!done.empty()) platform::release_mapped_pages(done.data(), done.size());
    done = rest.substr(0, kInputPiece);
    rest.remove_prefix(done.size());
    return done;
  };
  StreamInflater inflater;
  inflate_in_pieces(inflater, {}, more, entry.header.size, consume);
  return true;
}

std::optional<ObjectType> PackFile::type_at(uint64_t offset, const ExternalBase& external) const {
  // At most kMaxDeltaChainDepth + 1 headers are read; a longer chain fails as too deep.
  for (size_t depth = 0; depth <= kMaxDeltaChainDepth; ++depth) {
    Entry entry = entry_at(offset);
    switch (entry.header.type) {
      case PackObjectType::kOfsDelta:
        offset -= entry.header.base_distance;
        break;
      case PackObjectType::kRefDelta: {
        // A reference base inside this pack is followed by its offset. One outside is read whole
        // through `external`, and only its type is used.
        std::optional<uint64_t> base = index_.find(entry.header.base_id);
        if (base) {
          offset = *base;
          break;
        }
        std::optional<Object> object = external(entry.header.base_id);
        if (!object) throw Error(kBaseNotFound);
        return object->type;
      }
      default:
        return static_cast<ObjectType>(entry.header.type);
    }
  }
  throw Error(kChainTooDeep);
}

Object PackFile::read_at(uint64_t offset, DeltaBaseCache& cache,
                         const ExternalBase& external) const {
  // Walk down to a base that is cached or whole, remembering the deltas above it.
  std::vector<Entry> deltas;
  std::shared_ptr<const CachedObject> base;
  for (uint64_t at = offset;;) {
    // The requested offset itself is never looked up, so requested objects are never cached; only
    // bases and intermediate results are.
    if (!deltas.empty()) {
      base = cache.find(serial_, at);
      if (base) break;
    }
    Entry entry = entry_at(at);
    if (!is_delta(entry.header.type)) {
      const ObjectType type = static_cast<ObjectType>(entry.header.type);
      // A non-delta request is inflated and returned without touching the cache.
      if (deltas.empty()) return Object{type, inflate(entry)};
      auto whole = std::make_shared<CachedObject>();
      whole->type = type;
      whole->data = inflate(entry);
      base = std::move(whole);
      cache.insert(serial_, at, base);
      break;
    }
    // The chain may hold at most kMaxDeltaChainDepth deltas.
    if (deltas.size() >= kMaxDeltaChainDepth) throw Error(kChainTooDeep);
    deltas.push_back(entry);
    if (entry.header.type == PackObjectType::kOfsDelta) {
      at -= entry.header.base_distance;
      continue;
    }
    std::optional<uint64_t> in_pack = index_.find(entry.header.base_id);
    if (in_pack) {
      at = *in_pack;
      continue;
    }
    // A base from outside the pack is used but not cached, because it has no offset in this pack
    // to be keyed by.
    std::optional<Object> object = external(entry.header.base_id);
    if (!object) throw Error(kBaseNotFound);
    auto outside = std::make_shared<CachedObject>();
    outside->type = object->type;
    outside->data = std::move(object->data);
    base = std::move(outside);
    break;
  }
  // Apply the deltas from the bottom up; every result but the last is a base.
  for (size_t i = deltas.size(); i-- > 1;) {
    std::string delta = inflate(deltas[i]);
    auto result = std::make_shared<CachedObject>();
    result->type = base->type;
    apply_delta(base->data, delta, result->data);
    base = std::move(result);
    cache.insert(serial_, deltas[i].offset, base);
  }
  Object object{base->type, {}};
  apply_delta(base->data, inflate(deltas[0]), object.data);
  return object;
}

}  // namespace gitclient
