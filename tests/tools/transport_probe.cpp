// transport_probe: runs one exchange with a remote through the transport layer,
// for the end-to-end tests.
//
//   transport_probe URL [--advertisement FILE] [--request FILE --answer FILE]
//
// Discovers the remote's references and writes the advertisement to FILE;
// with --request, sends that file as the pack request body and writes the
// answer; without it, closes the exchange. Credentials come from
// TOLVEN_GIT_USERNAME and TOLVEN_GIT_PASSWORD when both are set. A failure is
// printed as "error: <text>" on standard error, with exit status 1.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: transport_probe URL [--advertisement FILE] [--request FILE --answer FILE]\n",
               stderr);
    return 2;
  }
  std::string url = argv[1];
  std::string advertisement_path, request_path, answer_path;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--advertisement") advertisement_path = argv[i + 1];
    if (flag == "--request") request_path = argv[i + 1];
    if (flag == "--answer") answer_path = argv[i + 1];
  }
  try {
    std::optional<gitclient::BasicAuth> auth;
    std::string user = platform::get_env("TOLVEN_GIT_USERNAME");
    std::string password = platform::get_env("TOLVEN_GIT_PASSWORD");
    if (!user.empty() && !password.empty()) auth = gitclient::BasicAuth{user, password};
    std::unique_ptr<gitclient::Transport> transport = gitclient::open_transport(url, auth);
    std::string advertisement = transport->discover();
    if (!advertisement_path.empty()) write_file(advertisement_path, advertisement);
    std::printf("advertisement %zu bytes\nflush after haves: %s\n", advertisement.size(),
                transport->needs_flush_after_haves() ? "yes" : "no");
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
    std::fprintf(stderr, "error: %s\n", failure.what());
    return 1;
  }
}
