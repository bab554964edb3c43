/*
 * Runs git-upload-pack on a local repository path as a child process and passes the exchange
 * through its standard input and output. start() launches the child and a thread that collects its
 * standard error. discover() reads standard output up to the advertisement's flush-pkt and keeps
 * any bytes past it in unread_. fetch() writes the request, forwards unread_ and then the rest of
 * the output, while close() sends a flush-pkt instead. finish() and stop() both wait for the child
 * and join the reader thread; finish() also turns a nonzero exit into an Error built from the
 * first error line.
 */
#include "gitclient/transport/local_transport.h"

#include <array>
#include <iterator>
#include <utility>

#include "gitclient/os_errors.h"
#include "gitclient/protocol/advertisement.h"
#include "gitclient/util/quote.h"
#include "platform/file_system.h"
#include "platform/os_error.h"

namespace gitclient {
namespace {

constexpr std::string_view kProgram = "git-upload-pack";
// The reader checks this cap before each append, so one more read of up to 4096 bytes can still
// land: 65535 bytes collected plus a full read gives 69631.
constexpr size_t kErrorLimit = 64 * 1024;
// The credentials serve HTTP alone: the program gets neither.
constexpr const char* kCredentialVariables[] = {"TOLVEN_GIT_USERNAME", "TOLVEN_GIT_PASSWORD"};

// The whole text when it has no newline; for example "fatal: x\r\nmore" gives "fatal: x".
std::string first_line(std::string_view text) {
  size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

// The first line of the error output that reports an error ("fatal: ...",
// "error: ..."); the first line when none does, since progress text may come
// before it.
std::string error_line(std::string_view text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    std::string line = first_line(rest);
    if (line.starts_with("fatal:") || line.starts_with("error:")) return line;
    size_t next = rest.find('\n');
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
  }
  return first_line(text);
}

}  // namespace

// A program found on the search path wins. Otherwise the first line that "git --exec-path" prints
// is taken as a directory, and the program there, with the platform's executable suffix, is
// accepted only when it is a regular file.
std::string find_upload_pack() {
  if (std::optional<std::string> found = platform::find_executable(kProgram)) return *found;
  if (std::optional<std::string> git = platform::find_executable("git")) {
    std::string printed;
    with_os_errors_as_errors([&] {
      // The child's input is closed at once because nothing is sent to it, and its output is read
      // to the end before waiting.
      platform::ChildProcess process = platform::ChildProcess::start(*git, {"--exec-path"});
      process.close_input();
      std::array<char, 4096> buffer;
      while (size_t n = process.read_output(buffer)) printed.append(buffer.data(), n);
      process.wait();
    });
    std::string directory = first_line(printed);
    if (!directory.empty()) {
      std::string candidate = platform::join_path(directory, kProgram);
      candidate += platform::executable_suffix();
      auto status = platform::stat_if_exists(candidate);
      if (status && status->type == platform::FileType::kRegular) return candidate;
    }
  }
  throw Error(std::string(kProgram) + ": executable file not found in PATH");
}

LocalTransport::LocalTransport(std::string repository_path)
    : repository_path_(std::move(repository_path)) {}

// Stops the child and joins the reader thread, since a std::thread that is still joinable when
// destroyed terminates the program.
LocalTransport::~LocalTransport() { stop(); }

void LocalTransport::start() {
  std::string program = find_upload_pack();
  process_ = with_os_errors_as_errors([&] {
    return platform::ChildProcess::start(
        program, {repository_path_},
        std::vector<std::string>(std::begin(kCredentialVariables), std::end(kCredentialVariables)));
  });
  // Standard error is drained on its own thread while the caller reads standard output, so a child
  // that writes much error text is not stalled on a full pipe; a read failure just ends the
  // thread.
  error_reader_ = std::thread([this] {
    std::array<char, 4096> buffer;
    try {
      while (size_t n = process_->read_error(buffer)) {
        if (error_text_.size() < kErrorLimit) error_text_.append(buffer.data(), n);
      }
    } catch (const platform::OsError&) {
    }
  });
}

std::optional<Error> LocalTransport::finish() {
  if (!process_) return std::nullopt;
  process_->close_input();
  int status = process_->wait();
  // The reader is joined only after the child has exited, so error_text_ is complete and no longer
  // being written when it is read below.
  if (error_reader_.joinable()) error_reader_.join();
  if (status == 0) return std::nullopt;
  std::string line = error_line(error_text_);
  if (line.find("does not appear to be a git repository") != std::string::npos ||
      line.find("not a git repository") != std::string::npos) {
    return Error("repository not found");
  }
  // With no error line at all, the exit status is reported instead, for example "unknown error:
  // exit status 128".
  if (line.empty()) line = "exit status " + std::to_string(status);
  return Error("unknown error: " + mask_control_characters(line));
}

void LocalTransport::stop() noexcept {
  if (!process_) return;
  process_->close_input();
  // Closing the output pipe too makes a child that is still writing get a write failure instead of
  // blocking, so wait() can return; wait errors are swallowed to keep stop() noexcept.
  process_->close_output();
  try {
    process_->wait();
  } catch (...) {
  }
  if (error_reader_.joinable()) error_reader_.join();
  process_.reset();
}

std::string LocalTransport::discover() {
  start();
  AdvertisementCollector collector;
  std::array<char, 4096> buffer;
  while (!collector.complete()) {
    size_t n = process_->read_output(buffer);
    // Output ended before the flush-pkt; the check below decides whether that is a failure.
    if (n == 0) break;
    std::string_view piece(buffer.data(), n);
    // The program waits for the request after the advertisement, so anything
    // past it is unexpected; it is kept for the answer all the same.
    unread_.append(piece.substr(collector.feed(piece)));
  }
  const std::string& advertisement = collector.bytes();
  // Complete means at least four bytes that end with the flush-pkt "0000".
  bool complete = advertisement.size() >= 4 && advertisement.ends_with("0000");
  if (!complete) {
    // The program ended early, or spoke something else: its own words decide.
    process_->close_output();
    // When the child exited with status 0, the incomplete advertisement is still returned as it
    // is.
    if (std::optional<Error> failure = finish()) throw *failure;
  }
  return advertisement;
}

void LocalTransport::fetch(std::string_view request_body, ByteSink& answer) {
  if (!process_) throw Error("fetch before discover");
  try {
    process_->write_input(request_body);
  } catch (const platform::OsError&) {
    // The program stopped reading; what it printed and its error line tell why.
  }
  process_->close_input();
  // Bytes read past the advertisement during discover() go first, so the sink gets the output in
  // order; the exchange leaves unread_ empty.
  if (!unread_.empty()) answer.write(std::exchange(unread_, {}));
  std::array<char, 64 * 1024> buffer;
  try {
    while (size_t n = process_->read_output(buffer))
      answer.write(std::string_view(buffer.data(), n));
  } catch (const platform::OsError& failure) {
    // Only the OS error's text is kept, so the answer's reader can frame it.
    throw AnswerReadError(failure.what());
  }
  // Once the output has ended, a nonzero exit still becomes an Error, even though the sink has
  // already received bytes.
  if (std::optional<Error> failure = finish()) throw *failure;
}

void LocalTransport::close() {
  if (!process_) return;
  try {
    // A flush-pkt in place of a request tells the child that no pack is wanted; write and read
    // failures are ignored because the exchange is being abandoned.
    process_->write_input("0000");
  } catch (const platform::OsError&) {
  }
  process_->close_input();
  std::array<char, 4096> buffer;
  try {
    // The output is drained to its end so the child is not left blocked on a write when stop()
    // waits for it.
    while (process_->read_output(buffer) > 0) {
    }
  } catch (const platform::OsError&) {
  }
  stop();
}

}  // namespace gitclient
