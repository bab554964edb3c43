/*
 * Checks ChildProcess against programs found on the search path: text written with write_input
 * comes back on the child's output, arguments reach the program without a shell expanding them,
 * writing to a child that has exited raises OsError instead of ending the test process, and
 * find_executable returns nothing for unknown names or names with a slash. Where a test reads a
 * pipe, it first calls close_input so that cat sees the end of its input and the read loop ends.
 */
#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/os_error.h"

namespace platform {
namespace {

// Appends chunks of at most 256 bytes until read_output returns 0, which the loop takes as the end
// of the output.
std::string read_all_output(ChildProcess& child) {
  std::string out;
  std::array<char, 256> buffer;
  while (size_t n = child.read_output(buffer)) out.append(buffer.data(), n);
  return out;
}

TEST(ChildProcess, PipesArgumentsAndExitStatus) {
  std::optional<std::string> cat = find_executable("cat");
  ASSERT_TRUE(cat);
  ChildProcess echo = ChildProcess::start(*cat, {});
  echo.write_input("through the pipe\n");
  echo.close_input();
  EXPECT_EQ(read_all_output(echo), "through the pipe\n");
  EXPECT_EQ(echo.wait(), 0);

  // Arguments go to the program as they are, no shell in between.
  ChildProcess listing = ChildProcess::start(*cat, {"/nonexistent/$HOME; echo x"});
  listing.close_input();
  std::string error;
  std::array<char, 256> buffer;
  while (size_t n = listing.read_error(buffer)) error.append(buffer.data(), n);
  EXPECT_NE(error.find("/nonexistent/$HOME; echo x"), std::string::npos) << error;
  EXPECT_EQ(listing.wait(), 1);
}

TEST(ChildProcess, WritingToAChildThatIsGoneFailsInsteadOfEndingUs) {
  std::optional<std::string> truth = find_executable("true");
  ASSERT_TRUE(truth);
  ChildProcess child = ChildProcess::start(*truth, {});
  EXPECT_EQ(child.wait(), 0);
  // 1 << 20 is 1048576 bytes, more than a pipe buffers, so the write reaches a pipe whose reader
  // has exited and must throw OsError.
  std::string block(1 << 20, 'x');
  EXPECT_THROW(child.write_input(block), OsError);
}

TEST(ChildProcess, MissingProgramAndSearchPath) {
  EXPECT_THROW(ChildProcess::start("/nonexistent/program", {}), OsError);
  EXPECT_FALSE(find_executable("no-such-program-anywhere"));
  EXPECT_FALSE(find_executable("bin/cat"));  // names with a slash are no search
}

}  // namespace
}  // namespace platform
