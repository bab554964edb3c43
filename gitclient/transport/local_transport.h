// A local repository as a remote: "git-upload-pack <path>" run as a child
// process, spoken to over its standard input and output.
//
// The program is looked for on the executable search path, else in the
// directory that "git --exec-path" names. Its failures are reported as
// "repository not found" when its first error line says the repository is
// missing, else as "unknown error: <that line>".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "gitclient/transport/transport.h"
#include "platform/child_process.h"

namespace gitclient {

class LocalTransport final : public Transport {
 public:
  explicit LocalTransport(std::string repository_path);
  ~LocalTransport() override;

  std::string discover() override;
  void fetch(std::string_view request_body, ByteSink& answer) override;
  bool needs_flush_after_haves() const override { return true; }
  void close() override;

 private:
  void start();
  // Waits for the child and its error output; the mapped failure, if it failed.
  std::optional<Error> finish();
  void stop() noexcept;

  std::string repository_path_;
  std::optional<platform::ChildProcess> process_;
  std::thread error_reader_;
  std::string error_text_;  // the child's standard error, written by error_reader_
  std::string unread_;      // output read past the advertisement, not yet passed on
};

// The path of "git-upload-pack"; throws Error when it is nowhere to be found.
std::string find_upload_pack();

}  // namespace gitclient
