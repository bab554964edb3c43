#include "gitclient/objects/loose_objects.h"

#include <charconv>

#include "gitclient/error.h"
#include "gitclient/objects/object_header.h"
#include "gitclient/util/inflate.h"
#include "platform/file_system.h"

namespace gitclient {

std::string LooseObjects::path_of(const ObjectId& id) const {
  std::string hex = id.hex();
  return platform::join_path(platform::join_path(objects_dir_, hex.substr(0, 2)), hex.substr(2));
}

bool LooseObjects::contains(const ObjectId& id) const {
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

std::optional<Object> LooseObjects::read_object(const ObjectId& id, bool header_only) const {
  std::optional<std::string> file = platform::read_file_if_exists(path_of(id));
  if (!file) return std::nullopt;
  std::string_view in = *file;

  // The header is at most "commit " plus 20 digits and its NUL.
  StreamInflater inflater;
  char head[32];
  StreamInflater::Step step = inflater.inflate(in, head, sizeof head);
  std::string_view inflated(head, step.produced);
  size_t space = inflated.find(' ');
  size_t nul = inflated.find('\0');
  if (space == std::string_view::npos || nul == std::string_view::npos || nul < space) {
    throw Error(kInvalidObject);
  }
  std::optional<ObjectType> type = type_from_name(inflated.substr(0, space));
  uint64_t size = 0;
  auto [end, error] = std::from_chars(head + space + 1, head + nul, size);
  if (!type || error != std::errc() || end != head + nul || nul == space + 1) {
    throw Error(kInvalidObject);
  }
  Object object{*type, {}};
  if (header_only) return object;

  if (size > in.size() * 1032 + 64) throw Error(kZlibReadingError);
  object.data.resize(size);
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
  if (have != size) throw Error(kZlibReadingError);
  return object;
}

}  // namespace gitclient
