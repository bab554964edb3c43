/*
 * Feeds a pack stream from write() to a background task through a buffer guarded by mutex_.
 * write() appends and signals arrived_; the task takes everything at once and signals drained_ so
 * writers can go on. The task scans, writes the consumed bytes to the temporary file, then
 * resolves deltas and builds the index. finish() marks the end, joins the task and installs the
 * files. A failure of the task is stored in error_ and rethrown by write() or finish().
 */
#include "gitclient/pack/pack_receiver.h"

#include <algorithm>

#include "gitclient/error.h"
#include "gitclient/pack/delta_resolver.h"
#include "gitclient/pack/pack_format.h"
#include "gitclient/pack/pack_index_writer.h"
#include "gitclient/pack/pack_install.h"
#include "gitclient/pack/pack_scanner.h"
#include "platform/os_error.h"

namespace gitclient {
namespace {

// How far write() may run ahead of the parse before it waits.
constexpr size_t kMaxPending = 1u << 20;

std::string make_pack_dir(const std::string& git_dir) {
  std::string dir = platform::join_path(platform::join_path(git_dir, "objects"), "pack");
  platform::create_directories(dir);
  return dir;
}

}  // namespace

PackReceiver::PackReceiver(const std::string& git_dir, PackRegistry& installed, unsigned threads)
    : pack_dir_(make_pack_dir(git_dir)),
      installed_(installed),
      threads_(threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency())) {
  temporary_ = create_unique_file(pack_dir_, "tmp_pack_");
  temporary_path_ = temporary_.path();
  task_ = std::thread([this] { run(); });
}

PackReceiver::~PackReceiver() {
  if (task_.joinable()) {
    // Set before waking the task so that it stops at its next wait or inside the resolver.
    cancelled_ = true;
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    arrived_.notify_all();
    task_.join();
  }
  // Only a stream that never received a byte has its temporary file removed here; a failed or
  // broken one keeps it.
  if (!finished_ && received_ == 0) {
    temporary_ = platform::File();
    try {
      platform::remove_path(temporary_path_);
    } catch (const platform::OsError&) {
    }
  }
}

void PackReceiver::write(std::string_view bytes) {
  if (bytes.empty()) return;
  std::unique_lock lock(mutex_);
  // Blocks while 1 MiB or more is waiting, unless the task has failed or has read the whole pack.
  drained_.wait(lock, [&] { return failed_ || complete_ || incoming_.size() < kMaxPending; });
  if (failed_) std::rethrow_exception(error_);
  // Bytes after the pack's end are dropped and not counted.
  if (complete_) return;
  incoming_.append(bytes);
  received_ += bytes.size();
  lock.unlock();
  arrived_.notify_one();
}

void PackReceiver::run() noexcept {
  try {
    parse_and_index();
  } catch (...) {
    std::lock_guard lock(mutex_);
    failed_ = true;
    error_ = std::current_exception();
  }
  // Wakes a write() blocked on a full buffer so that it sees failed_.
  drained_.notify_all();
}

void PackReceiver::parse_and_index() {
  PackScanner scanner;
  std::string window;
  std::string taken;
  while (!scanner.done()) {
    bool at_end;
    {
      std::unique_lock lock(mutex_);
      arrived_.wait(lock, [&] { return !incoming_.empty() || ended_; });
      if (cancelled_) return;
      // Swapping hands the task the whole buffer and gives incoming_ the old, cleared one, so no
      // bytes are copied under the lock.
      taken.swap(incoming_);
      incoming_.clear();
      at_end = ended_;
    }
    drained_.notify_all();
    if (window.empty()) {
      window.swap(taken);
    } else {
      window.append(taken);
    }
    taken.clear();
    // The scanner returns how many leading bytes it consumed; the rest stays in window and is
    // passed again with the next bytes.
    size_t used = scanner.scan(window, at_end);
    temporary_.write_all(std::string_view(window).substr(0, used));
    window.erase(0, used);
    // At the end, with the pack still unfinished, the stream was cut off.
    if (at_end && !scanner.done()) throw Error(kPackEnd);
  }
  {
    std::lock_guard lock(mutex_);
    complete_ = true;
    // Releases the buffer; later writes are dropped since complete_ is set.
    incoming_ = std::string();
  }
  drained_.notify_all();
  window = std::string();
  taken = std::string();

  {
    DeltaResolver resolver(temporary_, scanner.entries(), scanner.ref_bases(),
                           scanner.entries_end());
    resolver.resolve(threads_, cancelled_);
  }
  if (cancelled_) return;
  checksum_ = scanner.checksum();
  index_bytes_ = build_pack_index_of(scanner.entries(), checksum_);
}

std::string PackReceiver::finish() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  arrived_.notify_all();
  if (task_.joinable()) task_.join();
  // No lock is needed here: the task has been joined.
  if (received_ == 0) {
    // The handle is replaced by an empty one before the file is removed.
    temporary_ = platform::File();
    platform::remove_path(temporary_path_);
    finished_ = true;
    throw Error("empty packfile");
  }
  if (error_) std::rethrow_exception(error_);
  temporary_.close();
  std::string pack_path = install_pack(pack_dir_, temporary_path_, checksum_, index_bytes_);
  finished_ = true;
  index_bytes_ = std::string();
  installed_.add_pack(pack_path);
  return "pack-" + checksum_.hex();
}

}  // namespace gitclient
