/*
 * Decodes an index file. A Reader walks the bytes with bounds checks, read_entry turns each
 * on-disk entry into an IndexEntry, and parse_index checks the header, reads the counted entries,
 * steps over extensions and compares the trailing SHA-1 with one computed over everything before
 * it. Version 4 entries build on the path of the entry before them, so entries must be read in
 * file order. read_index adds the file look-up and turns a missing file into an empty index.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "gitclient/error.h"
#include "gitclient/index/index.h"
#include "platform/file_system.h"
#include "platform/sha1.h"

namespace gitclient {
namespace {

constexpr size_t kChecksumSize = 20;
// Bits of the 16-bit flags field: assume-valid on top, then "a second flags field follows", then
// two stage bits, and the path length in the low 12 bits.
constexpr uint16_t kFlagAssumeValid = 0x8000;
constexpr uint16_t kFlagExtended = 0x4000;
constexpr uint16_t kFlagStageMask = 0x3000;
constexpr uint16_t kNameLengthMask = 0x0FFF;
constexpr uint16_t kExtendedSkipWorktree = 0x4000;
constexpr uint16_t kExtendedIntentToAdd = 0x2000;

[[noreturn]] void malformed(const std::string& detail) {
  throw Error("index decoder: malformed index file: " + detail);
}

// Reads big-endian fields from the bytes of the file. A read that finds no
// byte left fails with "EOF", one that finds some but not all with
// "unexpected EOF".
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}

  std::string_view take(size_t count) {
    // Comparing with the bytes left, rather than adding count to at_, keeps a huge count from
    // wrapping around.
    if (count > data_.size() - at_) {
      throw Error(at_ == data_.size() ? "EOF" : "unexpected EOF");
    }
    std::string_view bytes = data_.substr(at_, count);
    at_ += count;
    return bytes;
  }
  uint32_t u32() {
    auto b = reinterpret_cast<const uint8_t*>(take(4).data());
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  }
  uint16_t u16() {
    auto b = reinterpret_cast<const uint8_t*>(take(2).data());
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
  }
  uint8_t u8() { return static_cast<uint8_t>(take(1)[0]); }
  // Bytes up to a NUL, which is consumed.
  std::string_view until_nul() {
    size_t end = data_.find('\0', at_);
    if (end == std::string_view::npos) {
      throw Error(at_ == data_.size() ? "EOF" : "unexpected EOF");
    }
    std::string_view bytes = data_.substr(at_, end - at_);
    at_ = end + 1;
    return bytes;
  }
  // Git's variable-length offset encoding (as in pack offset deltas).
  uint64_t offset_varint() {
    uint8_t byte = u8();
    uint64_t value = byte & 0x7F;
    while (byte & 0x80) {
      // This check keeps (value + 1) << 7 within 64 bits, so a long run of continuation bytes
      // fails instead of wrapping.
      if (value > (UINT64_MAX >> 8)) malformed("V4 entry name strip length overflows");
      byte = u8();
      // Each continuation adds one before shifting, so no value has two encodings: bytes 0x80 0x48
      // give (0 + 1) << 7 | 0x48 = 200.
      value = ((value + 1) << 7) | (byte & 0x7F);
    }
    return value;
  }
  size_t position() const { return at_; }
  size_t remaining() const { return data_.size() - at_; }

 private:
  std::string_view data_;
  size_t at_ = 0;
};

// Reads one entry from the reader's position. previous_path is the path of the entry before it, or
// null for the first, and only version 4 uses it.
IndexEntry read_entry(Reader& reader, uint32_t version, const std::string* previous_path) {
  size_t start = reader.position();
  IndexEntry entry;
  entry.ctime_seconds = reader.u32();
  entry.ctime_nanoseconds = reader.u32();
  entry.mtime_seconds = reader.u32();
  entry.mtime_nanoseconds = reader.u32();
  entry.device = reader.u32();
  entry.inode = reader.u32();
  entry.mode = reader.u32();
  entry.user = reader.u32();
  entry.group = reader.u32();
  entry.size = reader.u32();
  entry.id = ObjectId::from_raw(reader.take(ObjectId::kSize));
  uint16_t flags = reader.u16();
  entry.assume_valid = (flags & kFlagAssumeValid) != 0;
  entry.stage = static_cast<uint8_t>((flags & kFlagStageMask) >> 12);
  if (version >= 3 && (flags & kFlagExtended)) {
    uint16_t extended = reader.u16();
    entry.skip_worktree = (extended & kExtendedSkipWorktree) != 0;
    entry.intent_to_add = (extended & kExtendedIntentToAdd) != 0;
  }
  size_t name_length = flags & kNameLengthMask;
  if (version == 4) {
    // Version 4 stores a count of bytes to drop from the end of the previous path and the
    // NUL-ended rest, with no padding: after "src/a.c", strip 3 and "b.h" give "src/b.h".
    uint64_t strip = reader.offset_varint();
    std::string_view suffix = reader.until_nul();
    if (previous_path == nullptr) {
      if (strip != 0)
        malformed("non-zero strip length " + std::to_string(strip) + " on first V4 entry");
      entry.path.assign(suffix);
    } else {
      if (strip > previous_path->size()) {
        malformed("invalid V4 entry name strip length " + std::to_string(strip) +
                  " (previous name length: " + std::to_string(previous_path->size()) + ")");
      }
      entry.path.reserve(previous_path->size() - strip + suffix.size());
      entry.path.assign(*previous_path, 0, previous_path->size() - strip);
      entry.path.append(suffix);
    }
    return entry;
  }
  size_t nul_read = 0;
  // A length of 0xFFF means the path is that long or longer, so its end is found by its NUL
  // instead.
  if (name_length < kNameLengthMask) {
    entry.path.assign(reader.take(name_length));
  } else {
    entry.path.assign(reader.until_nul());
    nul_read = 1;  // the first NUL of the padding is consumed already
  }
  // Entries are padded with 1 to 8 NUL bytes to a multiple of 8.
  size_t consumed = reader.position() - start;
  // Taking nul_read off counts a long path as if its NUL were still unread. Example: the 62 fixed
  // bytes plus a 5-byte path make 67, which rounds up to 72, so 5 NULs are taken; a 10-byte path
  // makes 72 and gets 8.
  size_t padded = (consumed - nul_read + 8) & ~size_t{7};
  if (padded > consumed) reader.take(padded - consumed);
  return entry;
}

bool is_read_extension(std::string_view signature) {
  return signature == "TREE" || signature == "REUC" || signature == "EOIE";
}

}  // namespace

Index parse_index(std::string_view data) {
  Reader reader(data);
  if (reader.take(4) != "DIRC") throw Error("malformed index signature file");
  Index index;
  index.version = reader.u32();
  if (index.version < 2 || index.version > 4) throw Error("unsupported version");
  uint32_t count = reader.u32();
  // Each entry takes at least 63 bytes on disk; a larger count is found out
  // by the reads below and must not reserve memory first.
  index.entries.reserve(std::min<size_t>(count, data.size() / 63));
  for (uint32_t i = 0; i < count; ++i) {
    // The pointer is taken anew on every pass, since push_back may reallocate the vector and move
    // the previous path.
    const std::string* previous = index.entries.empty() ? nullptr : &index.entries.back().path;
    index.entries.push_back(read_entry(reader, index.version, previous));
  }
  // Whatever lies between the last entry and the final 20 bytes is read as extensions, each a
  // 4-byte signature and a 32-bit size followed by that many bytes.
  while (reader.remaining() > kChecksumSize) {
    std::string_view signature = reader.take(4);
    uint32_t size = reader.u32();
    if (!is_read_extension(signature) && !(signature[0] >= 'A' && signature[0] <= 'Z')) {
      throw Error("unknown extension");
    }
    // A cache tree, resolve-undo data and the end-of-entries marker are read
    // and dropped: the index is written without them.
    reader.take(size);
  }
  size_t body = reader.position();
  std::string_view stored = reader.take(kChecksumSize);
  platform::Sha1Digest computed = platform::Sha1::of(data.substr(0, body));
  if (std::memcmp(stored.data(), computed.data(), kChecksumSize) != 0) {
    throw Error("invalid checksum");
  }
  return index;
}

Index read_index(const std::string& git_dir) {
  std::optional<std::string> data =
      platform::read_file_if_exists(platform::join_path(git_dir, "index"));
  if (!data) return Index{};
  return parse_index(*data);
}

}  // namespace gitclient
