/*
 * Reads loose objects, each a zlib stream of "<type> <size>\0" and the content, in a file named
 * after the object's hex id. read and type_of go through read_object, which reads the whole file
 * and inflates the header into a small buffer. Unless only the type is wanted, it then inflates
 * the rest straight into a string of the declared size and insists on exactly that many bytes.
 * stream_blob instead reads the file in kReadPiece pieces and hands the content on as it inflates.
 */
#include "gitclient/objects/loose_objects.h"

#include <charconv>
#include <memory>
#include <span>

#include "gitclient/error.h"
#include "gitclient/objects/object_header.h"
#include "gitclient/util/inflate.h"
#include "platform/file_system.h"

namespace gitclient {

// Bytes of a loose object's file read at a time when it is streamed.
constexpr size_t kReadPiece = 64 * 1024;

std::string LooseObjects::path_of(const ObjectId& id) const {
  std::string hex = id.hex();
  // The first two hex digits name the directory and the other 38 name the file.
  return platform::join_path(platform::join_path(objects_dir_, hex.substr(0, 2)), hex.substr(2));
}

bool LooseObjects::contains(const ObjectId& id) const {
  // This only looks up the file's status, so a present but damaged file still counts as contained.
  std::optional<platform::FileStatus> status = platform::stat_if_exists(path_of(id));
  return status && status->type == platform::FileType::kRegular;
}

std::optional<ObjectType> LooseObjects::type_of(const ObjectId& id) const {
  std::optional<Object> object = read_object(id, true);
  if (!object) return std::nullopt;
  return object->type;
}

std::optional<Object> LooseObjects::read(const ObjectId& id) const {
  return read_object(id, false);
}

namespace {

struct ParsedHeader {
  ObjectType type;
  uint64_t size;
  size_t length;  // of the header with its NUL
};

// The "<type> <size>\0" at the front of the inflated bytes.
ParsedHeader parse_header(std::string_view inflated) {
  // For "blob 12\0...", space is 4, the NUL is at 7, the size is 12 and the length is 8. The size
  // must be decimal digits that fill the gap, with at least one digit.
  size_t space = inflated.find(' ');
  size_t nul = inflated.find('\0');
  if (space == std::string_view::npos || nul == std::string_view::npos || nul < space) {
    throw Error(kInvalidObject);
  }
  std::optional<ObjectType> type = type_from_name(inflated.substr(0, space));
  uint64_t size = 0;
  auto [end, error] = std::from_chars(inflated.data() + space + 1, inflated.data() + nul, size);
  if (!type || error != std::errc() || end != inflated.data() + nul || nul == space + 1) {
    throw Error(kInvalidObject);
  }
  return ParsedHeader{*type, size, nul + 1};
}

}  // namespace

bool LooseObjects::stream_blob(const ObjectId& id,
                               const std::function<void(std::string_view)>& consume) const {
  std::optional<platform::File> file =
      platform::File::open_if_exists(path_of(id), platform::File::Mode::kRead);
  if (!file) return false;
  std::unique_ptr<char[]> buffer(new char[kReadPiece]);
  auto more = [&] {
    // Every call reads into the same buffer, replacing the previous piece's bytes.
    return std::string_view(buffer.get(), file->read(std::span<char>(buffer.get(), kReadPiece)));
  };
  std::string_view in = more();
  StreamInflater inflater;
  char head[32];
  // The first inflate yields at most 32 bytes: room for the longest header, plus any content bytes
  // that fit after it.
  StreamInflater::Step step = inflater.inflate(in, head, sizeof head);
  in.remove_prefix(step.consumed);
  ParsedHeader header = parse_header(std::string_view(head, step.produced));
  // A non-blob is reported as not found, the same error a wrong type gets in the object store.
  if (header.type != ObjectType::kBlob) throw Error(kObjectNotFound);
  std::string_view first(head + header.length, step.produced - header.length);
  if (first.size() > header.size) throw Error(kInflatedTooLarge);
  if (!first.empty()) consume(first);
  if (step.finished) {
    if (first.size() != header.size) throw Error(kZlibReadingError);
    return true;
  }
  // What is passed is the count of content bytes still owed: the declared size minus those already
  // consumed.
  inflate_in_pieces(inflater, in, more, header.size - first.size(), consume);
  return true;
}

std::optional<Object> LooseObjects::read_object(const ObjectId& id, bool header_only) const {
  std::optional<std::string> file = platform::read_file_if_exists(path_of(id));
  if (!file) return std::nullopt;
  std::string_view in = *file;

  // The header is at most "commit " plus 20 digits and its NUL.
  StreamInflater inflater;
  char head[32];
  StreamInflater::Step step = inflater.inflate(in, head, sizeof head);
  ParsedHeader header = parse_header(std::string_view(head, step.produced));
  const uint64_t size = header.size;
  const size_t nul = header.length - 1;
  Object object{header.type, {}};
  if (header_only) return object;

  // This bounds the allocation by what the file could inflate to, at most 1032 output bytes per
  // input byte. A 100-byte file may declare up to 103,264 bytes.
  if (size > in.size() * 1032 + 64) throw Error(kZlibReadingError);
  object.data.resize(size);
  // These are the content bytes already inflated into head behind the header.
  size_t have = step.produced - nul - 1;
  if (have > size) throw Error(kInflatedTooLarge);
  object.data.replace(0, have, head + nul + 1, have);
  size_t consumed = step.consumed;
  bool finished = step.finished;
  while (!finished) {
    step = inflater.inflate(in.substr(consumed), object.data.data() + have, size - have);
    consumed += step.consumed;
    have += step.produced;
    finished = step.finished;
    if (!finished && have == size) {
      // Full: the stream must end now, without a further byte.
      char extra;
      step = inflater.inflate(in.substr(consumed), &extra, 1);
      if (step.produced != 0) throw Error(kInflatedTooLarge);
      consumed += step.consumed;
      finished = step.finished;
      if (!finished) throw Error(kZlibReadingError);
    } else if (!finished && step.consumed == 0 && step.produced == 0) {
      throw Error(kZlibReadingError);
    }
  }
  // A stream that ends early leaves have below size.
  if (have != size) throw Error(kZlibReadingError);
  return object;
}

}  // namespace gitclient
