// Receives a pack from the network and installs it under objects/pack.
//
// The bytes go to a temporary file "tmp_pack_<digits>" and are parsed by a
// task of the receiver's own while they arrive: each entry's offset, CRC-32
// and (for whole objects) id. Once the stream is complete the deltas are
// resolved on all cores and the index is built, so that finish() only has
// to wait and then move the files into place.
//
// Failures carry the parser's text (see PackScanner and DeltaResolver), or
// "empty packfile" when not a single byte came. A pack that breaks off or
// fails to parse installs nothing and leaves the temporary file; an empty
// one removes it. A receiver destroyed without finish() stops its task and
// leaves the temporary file by the same rules.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "gitclient/objects/object_id.h"
#include "gitclient/pack/pack_registry.h"
#include "gitclient/util/byte_sink.h"
#include "platform/file_system.h"

namespace gitclient {

class PackReceiver : public ByteSink {
 public:
  // Creates objects/pack when missing and the temporary file in it.
  // `installed` learns of the pack once it is installed. Deltas are resolved on
  // `threads` threads, 0 meaning one per core.
  PackReceiver(const std::string& git_dir, PackRegistry& installed, unsigned threads = 0);
  ~PackReceiver() override;
  PackReceiver(const PackReceiver&) = delete;
  PackReceiver& operator=(const PackReceiver&) = delete;

  // Hands over the next bytes of the pack stream. Blocks while the task is
  // far behind; throws the parser's Error once the stream has failed.
  void write(std::string_view bytes) override;

  // Ends the stream, waits for the task, installs the pack and returns its
  // name, "pack-<40 hex digits of its checksum>".
  std::string finish();

  const std::string& temporary_path() const { return temporary_path_; }

 private:
  void run() noexcept;
  void parse_and_index();

  const std::string pack_dir_;
  PackRegistry& installed_;
  const unsigned threads_;
  platform::File temporary_;
  std::string temporary_path_;

  std::mutex mutex_;
  std::condition_variable arrived_;  // bytes or the end for the task
  std::condition_variable drained_;  // room for write()
  std::string incoming_;
  uint64_t received_ = 0;
  bool ended_ = false;
  bool complete_ = false;  // the whole pack has been read; later bytes are ignored
  bool failed_ = false;
  std::exception_ptr error_;
  std::atomic<bool> cancelled_{false};
  bool finished_ = false;

  ObjectId checksum_;
  std::string index_bytes_;

  std::thread task_;
};

}  // namespace gitclient
