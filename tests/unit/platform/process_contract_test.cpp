// What every implementation of platform/child_process.h, environment.h,
// process.h and sha1.h does alike. The child is the pipe_child test tool.
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/sha1.h"
#include "scratch_dir.h"

namespace {

using platform::ChildProcess;

// Reads standard error when error is true and standard output otherwise, until the read returns 0.
std::string drain(ChildProcess& child, bool error) {
  std::string text;
  std::array<char, 512> buffer;
  while (size_t n = error ? child.read_error(buffer) : child.read_output(buffer))
    text.append(buffer.data(), n);
  return text;
}

TEST(ChildProcessContract, PipesArgumentsAndExitStatus) {
  // Spaces, quotes, trailing backslashes, an empty string and shell characters must all reach the
  // child unchanged; the wait checks below expect exit status 3.
  const std::vector<std::string> arguments = {
      "3", "two words", "quote\"inside", "trailing\\", "back\\\\\"slash", "", "$HOME; echo x"};
  ChildProcess child = ChildProcess::start(REFRESH_PIPE_CHILD, arguments);
  std::string block(300000, 'b');  // more than a pipe holds
  block += "\n";
  std::string output;
  // Output is drained on a second thread while this one writes. With 300001 bytes, writing alone
  // could stall once the child's output pipe filled and the child stopped reading its input.
  std::thread reader([&] { output = drain(child, false); });
  child.write_input(block);
  child.close_input();
  reader.join();
  EXPECT_EQ(output, block);
  std::string expected;
  for (const std::string& argument : arguments) expected += "[" + argument + "]\n";
  // The child's error stream holds each argument in brackets on its own line, such as "[two
  // words]\n", so the empty argument shows as "[]".
  EXPECT_EQ(drain(child, true), expected);
  EXPECT_EQ(child.wait(), 3);
  // A second wait returns the same status.
  EXPECT_EQ(child.wait(), 3);
}

TEST(ChildProcessContract, FailuresOfTheChild) {
  // An absolute path inside a directory that does not exist; the message must begin "start <path>:
  // ".
  const std::string missing =
      platform::join_path(platform::absolute_path("no-such-dir"), "program");
  try {
    ChildProcess::start(missing, {});
    ADD_FAILURE() << "started a missing program";
  } catch (const platform::OsError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("start " + missing + ": ", 0), 0u) << error.what();
  }
  // The child is started with "exit" and has finished before 1048576 bytes are written to it, so
  // the write must throw OsError.
  ChildProcess gone = ChildProcess::start(REFRESH_PIPE_CHILD, {"exit"});
  EXPECT_EQ(gone.wait(), 0);
  std::string block(1 << 20, 'x');
  EXPECT_THROW(gone.write_input(block), platform::OsError);
}

TEST(SearchPathContract, AbsoluteDirectoriesInOrder) {
  const char sep = platform::search_path_separator();
  const std::string first = platform::absolute_path("first"),
                    second = platform::absolute_path("second");
  // The empty entries, including the one after the trailing separator, and the relative entry are
  // dropped, leaving first and second in order.
  const std::string value = first + sep + sep + "relative" + sep + second + sep;
  EXPECT_EQ(platform::search_path_directories(value), (std::vector<std::string>{first, second}));
  EXPECT_FALSE(platform::find_executable("no-such-program-anywhere"));
  // A name that contains a path separator is not looked up on the search path.
  EXPECT_FALSE(
      platform::find_executable(std::string("dir") + platform::path_separator() + "program"));
}

TEST(EnvironmentContract, UnsetEmptyAndLetterCase) {
  EXPECT_FALSE(platform::find_env("REFRESH_SURELY_UNSET_VARIABLE"));
  // get_env gives an empty string for an unset variable; only find_env tells unset apart from
  // empty.
  EXPECT_EQ(platform::get_env("REFRESH_SURELY_UNSET_VARIABLE"), "");
  ASSERT_TRUE(platform::find_env("PATH"));
  // Windows compares names without regard to letter case.
  if (platform_test::on_windows()) {
    EXPECT_EQ(platform::find_env("pAtH"), platform::find_env("PATH"));
  }
}

TEST(ProcessContract, ExecutablePathIsAbsolute) {
  const std::string path = platform::executable_path();
  EXPECT_TRUE(platform::is_absolute_path(path)) << path;
  // executable_path gives an absolute path to a file that exists.
  EXPECT_TRUE(platform::stat_if_exists(path)) << path;
}

// Two lowercase hex digits per byte, high nibble first, so byte 0xa9 gives "a9".
std::string hex(const platform::Sha1Digest& digest) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : digest) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 15]);
  }
  return text;
}

TEST(Sha1Contract, KnownDigestsInPiecesAndReuse) {
  EXPECT_EQ(hex(platform::Sha1::of("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(hex(platform::Sha1::of("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  platform::Sha1 sha1;
  std::string million(1000000, 'a');
  // A million 'a' bytes are fed in two pieces of 333 and 999667 bytes; the digest must be that of
  // the whole input.
  sha1.update(std::string_view(million).substr(0, 333));
  sha1.update(std::string_view(million).substr(333));
  EXPECT_EQ(hex(sha1.finish()), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  sha1.update("abc");  // starts anew after finish()
  EXPECT_EQ(hex(sha1.finish()), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
