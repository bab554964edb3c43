#include "gitclient/worktree/update_guard.h"

#include <exception>

#include "platform/os_error.h"

namespace gitclient {
namespace {

constexpr char kAreaName[] = "refresh-update";
constexpr char kLockName[] = "lock";
constexpr char kRecordName[] = "record";
// What "index.lock" holds while this program holds it. Git writes an index
// there, which begins with "DIRC".
constexpr std::string_view kLockText = "refresh: update under way\n";

void remove_if_exists(const platform::Directory& directory, std::string_view name) {
  if (directory.status_if_exists(name)) directory.remove_file(name);
}

// "base <hex or nothing>\ntarget <hex>\n"
std::optional<UpdateRecord> parse_record(std::string_view text) {
  constexpr std::string_view kBase = "base ";
  constexpr std::string_view kTarget = "target ";
  size_t end = text.find('\n');
  if (end == std::string_view::npos || text.substr(0, kBase.size()) != kBase) return std::nullopt;
  std::string_view base = text.substr(kBase.size(), end - kBase.size());
  std::string_view rest = text.substr(end + 1);
  if (rest.substr(0, kTarget.size()) != kTarget || rest.back() != '\n') return std::nullopt;
  std::optional<ObjectId> target =
      ObjectId::from_hex(rest.substr(kTarget.size(), rest.size() - kTarget.size() - 1));
  if (!target) return std::nullopt;
  UpdateRecord record{std::nullopt, *target};
  if (!base.empty()) {
    record.base = ObjectId::from_hex(base);
    if (!record.base) return std::nullopt;
  }
  return record;
}

}  // namespace

UpdateGuard::UpdateGuard(const std::string& git_dir)
    : git_dir_(git_dir),
      area_(platform::join_path(git_dir, kAreaName)),
      index_lock_path_(platform::join_path(git_dir, "index.lock")) {
  platform::create_directories(area_);
  lock_file_ = platform::File::open(platform::join_path(area_, kLockName),
                                    platform::File::Mode::kCreateReadWrite, 0666);
  lock_ = platform::FileLock::lock_exclusive(lock_file_);
  spool_ = platform::Directory::open(area_);
  take_index_lock();
  // What a stopped run was writing is of no use: it is written again whole.
  remove_if_exists(spool_, kSpoolName);
  std::optional<std::string> record =
      platform::read_file_if_exists(platform::join_path(area_, kRecordName));
  if (record) interrupted_ = parse_record(*record);
}

UpdateGuard::~UpdateGuard() {
  if (!holds_index_lock_) return;
  try {
    platform::remove_path(index_lock_path_);
  } catch (const std::exception&) {
    // It stays behind, and is known as this program's by its text.
  }
}

void UpdateGuard::take_index_lock() {
  std::string aside = platform::join_path(area_, "index.lock");
  {
    platform::File file = platform::File::open(aside, platform::File::Mode::kTruncateWrite, 0666);
    file.write_all(kLockText);
  }
  if (!platform::rename_if_absent(aside, index_lock_path_)) {
    // Only git's own, or one that a killed run of this program left behind
    // (no other run holds the first lock now), can be there.
    std::optional<std::string> there = platform::read_file_if_exists(index_lock_path_);
    if (!there || *there != kLockText) {
      platform::remove_path(aside);
      // Fails as git's lock-file convention has it: "open <path>: File exists".
      platform::File::open(index_lock_path_, platform::File::Mode::kCreateNew, 0666);
      // Gone in the meantime: the empty one just made is ours now.
      holds_index_lock_ = true;
      platform::File::open(index_lock_path_, platform::File::Mode::kTruncateWrite)
          .write_all(kLockText);
      return;
    }
    platform::rename_path(aside, index_lock_path_);
  }
  holds_index_lock_ = true;
}

void UpdateGuard::record(const UpdateRecord& record) const {
  std::string text = "base " + (record.base ? record.base->hex() : std::string()) + "\ntarget " +
                     record.target.hex() + "\n";
  std::string path = platform::join_path(area_, kRecordName);
  std::string aside = path + ".new";
  {
    platform::File file = platform::File::open(aside, platform::File::Mode::kTruncateWrite, 0666);
    file.write_all(text);
  }
  platform::rename_path(aside, path);
}

void UpdateGuard::clear_record() const { remove_if_exists(spool_, kRecordName); }

void UpdateGuard::write_index(const Index& index) {
  std::string aside = platform::join_path(area_, "index");
  {
    platform::File file = platform::File::open(aside, platform::File::Mode::kTruncateWrite, 0666);
    file.write_all(serialize_index(index));
  }
  platform::rename_path(aside, platform::join_path(git_dir_, "index"));
  platform::remove_path(index_lock_path_);
  holds_index_lock_ = false;
}

}  // namespace gitclient
