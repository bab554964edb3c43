// transport_probe: runs one exchange with a remote through the transport layer,
// for the end-to-end tests.
//
//   transport_probe URL [--advertisement FILE] [--request FILE --answer FILE]
//   transport_probe URL --install GIT_DIR
//   ... [--time-bounds SECONDS]
//
// Discovers the remote's references and writes the advertisement to FILE;
// with --request, sends that file as the pack request body and writes the
// answer; without it, closes the exchange. With --install, asks for the
// remote's HEAD as the fetch does, reads the answer and installs the pack in
// GIT_DIR, then prints "installed <pack name>". Credentials come from
// TOLVEN_GIT_USERNAME and TOLVEN_GIT_PASSWORD when both are set. A relative
// local URL is taken relative to the current directory. --time-bounds sets
// the HTTP client's connect, TLS handshake and proxy tunnel bounds, so that a
// test need not wait out the real ones. A failure is printed as
// "error: <text>" on standard error, with exit status 1.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "gitclient/odb/object_store.h"
#include "gitclient/pack/pack_receiver.h"
#include "gitclient/protocol/advertisement.h"
#include "gitclient/protocol/agent.h"
#include "gitclient/protocol/answer_reader.h"
#include "gitclient/protocol/pack_request.h"
#include "gitclient/transport/transport.h"
#include "platform/environment.h"
#include "platform/file_system.h"

namespace {

class FileSink final : public gitclient::ByteSink {
 public:
  explicit FileSink(const std::string& path)
      : file_(platform::File::open(path, platform::File::Mode::kTruncateWrite)) {}
  void write(std::string_view bytes) override { file_.write_all(bytes); }

 private:
  platform::File file_;
};

void write_file(const std::string& path, std::string_view bytes) {
  platform::File file = platform::File::open(path, platform::File::Mode::kTruncateWrite);
  file.write_all(bytes);
}

// Feeds the answer to the reader, which hands the pack data on.
class ReaderSink final : public gitclient::ByteSink {
 public:
  explicit ReaderSink(gitclient::AnswerReader& reader) : reader_(reader) {}
  void write(std::string_view bytes) override { reader_.feed(bytes); }

 private:
  gitclient::AnswerReader& reader_;
};

// The fetch of the remote's HEAD into `git_dir`, the way the pull does it.
std::string install_head(gitclient::Transport& transport, std::string_view advertisement_bytes,
                         const std::string& git_dir) {
  gitclient::Advertisement advertisement = gitclient::parse_advertisement(advertisement_bytes);
  if (!advertisement.head) throw gitclient::Error("the remote advertised no HEAD");
  gitclient::PackRequestOptions options;
  options.wants = {*advertisement.head};
  options.flush_after_haves = transport.needs_flush_after_haves();
  gitclient::PackRequest request =
      gitclient::build_pack_request(options, advertisement.capabilities, gitclient::agent_text());
  gitclient::ObjectStore store(git_dir);
  gitclient::PackReceiver receiver(git_dir, store);
  gitclient::AnswerReader reader(request.side_band, receiver);
  ReaderSink sink(reader);
  try {
    transport.fetch(request.body, sink);
  } catch (const gitclient::AnswerReadError& broken) {
    throw reader.read_failure(broken.text());
  }
  if (!reader.finish()) return "nothing";
  return receiver.finish();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: transport_probe URL [--advertisement FILE] [--request FILE --answer FILE]\n",
               stderr);
    return 2;
  }
  std::string url = argv[1];
  std::string advertisement_path, request_path, answer_path, install_dir;
  platform::HttpTimeouts timeouts;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--advertisement") advertisement_path = argv[i + 1];
    if (flag == "--request") request_path = argv[i + 1];
    if (flag == "--answer") answer_path = argv[i + 1];
    if (flag == "--install") install_dir = argv[i + 1];
    if (flag == "--time-bounds") {
      timeouts.connect = timeouts.handshake = timeouts.tunnel = std::stol(argv[i + 1]);
    }
  }
  try {
    std::optional<gitclient::BasicAuth> auth;
    std::string user = platform::get_env("TOLVEN_GIT_USERNAME");
    std::string password = platform::get_env("TOLVEN_GIT_PASSWORD");
    if (!user.empty() && !password.empty()) auth = gitclient::BasicAuth{user, password};
    std::unique_ptr<gitclient::Transport> transport =
        gitclient::open_transport(url, auth, platform::absolute_path("."), timeouts);
    std::string advertisement = transport->discover();
    if (!advertisement_path.empty()) write_file(advertisement_path, advertisement);
    std::printf("advertisement %zu bytes\nflush after haves: %s\n", advertisement.size(),
                transport->needs_flush_after_haves() ? "yes" : "no");
    if (!install_dir.empty()) {
      std::printf("installed %s\n", install_head(*transport, advertisement, install_dir).c_str());
      return 0;
    }
    if (request_path.empty()) {
      transport->close();
      return 0;
    }
    std::string request = platform::read_file(request_path);
    FileSink sink(answer_path);
    transport->fetch(request, sink);
    std::puts("answer written");
    return 0;
  } catch (const std::exception& failure) {
    std::string line = "error: " + std::string(gitclient::error_text(failure)) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return 1;
  }
}
