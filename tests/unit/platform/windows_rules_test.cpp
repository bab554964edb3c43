// The Windows rules that are pure text (command-line quoting, path roots), on
// every build, and the Windows path resolution where it runs.
#include <gtest/gtest.h>

#include <cctype>

#include "platform/file_system.h"
#include "platform/os_error.h"
#include "platform/path_resolution.h"
#include "platform/windows/command_line.h"
#include "platform/windows/path_root.h"
#include "scratch_dir.h"

namespace {

// Each case is an argument and the exact text appended for it. An argument with no blank, tab or
// quote stays as it is, even with trailing backslashes, and an empty one becomes two quotes.
// Backslashes are doubled only when a quote follows them, including the closing quote. For example
// a, two backslashes, a quote and b becomes quote, a, five backslashes, quote, b, quote: the two
// become four, plus one to escape the quote.
TEST(WindowsCommandLine, QuotesOnlyWhatTheParserNeeds) {
  struct Case {
    const char* argument;
    const char* quoted;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir\\", "C:\\dir\\"},  // no blank: as it is
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"back\\slash x", "\"back\\slash x\""},
  };
  for (const Case& c : cases) {
    std::string command;
    platform::append_quoted_argument(command, c.argument);
    EXPECT_EQ(command, c.quoted) << c.argument;
  }
  // Only the program path has a blank, so only it is quoted; the arguments are joined with single
  // spaces.
  EXPECT_EQ(platform::command_line("C:\\Program Files\\Git\\git.exe", {"upload-pack", "C:\\repo"}),
            "\"C:\\Program Files\\Git\\git.exe\" upload-pack C:\\repo");
}

// path_root_length gives the length of the root prefix, or 0 for a relative or drive-relative
// path. canonical_root upper-cases the drive letter, turns "/" into a backslash and adds a missing
// trailing separator. For example "\\server\share\dir" has a root of 2+6+1+5+1 = 15 characters.
TEST(WindowsPathRoot, RootsAndTheirCanonicalForm) {
  struct Case {
    const char* path;
    size_t length;
    const char* root;
  };
  const Case cases[] = {
      {"c:\\dir\\file", 3, "C:\\"},
      {"D:/dir", 3, "D:\\"},
      {"\\\\server\\share\\dir", 15, "\\\\server\\share\\"},
      {"\\\\server\\share", 14, "\\\\server\\share\\"},
      {"\\\\?\\c:\\dir", 7, "\\\\?\\C:\\"},
      {"\\\\?\\UNC\\server\\share\\dir", 21, "\\\\?\\UNC\\server\\share\\"},
      {"relative\\dir", 0, ""},
      {"C:relative", 0, ""},
  };
  for (const Case& c : cases) {
    const size_t length = platform::path_root_length(c.path);
    EXPECT_EQ(length, c.length) << c.path;
    // The canonical form is checked only when there is a root, so the empty expected roots are
    // never compared.
    if (c.length > 0) {
      EXPECT_EQ(platform::canonical_root(std::string_view(c.path).substr(0, length)), c.root);
    }
  }
}

// Only the Windows build has the backslash as its separator, so these forms mean nothing
// elsewhere. A bare root keeps its trailing separator, a doubled separator is dropped, and a name
// without a directory gives ".".
TEST(WindowsPaths, DirectoryPartKeepsTheRoot) {
  if (!platform_test::on_windows()) GTEST_SKIP() << "Windows path forms";
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\a\\b\\exe", "C:\\a\\b"},
      {"C:\\exe", "C:\\"},
      {"C:\\a\\\\exe", "C:\\a"},
      {"\\\\server\\share\\exe", "\\\\server\\share\\"},
      {"\\\\?\\C:\\exe", "\\\\?\\C:\\"},
      {"\\\\?\\C:\\a\\exe", "\\\\?\\C:\\a"},
      {"exe", "."},
      {"a\\exe", "a"},
  };
  for (const auto& [path, expected] : cases)
    EXPECT_EQ(platform::directory_part(path), expected) << path;
}

TEST(WindowsPaths, ResolutionTakesStoredNamesAndUpperCaseDrive) {
  if (!platform_test::on_windows()) GTEST_SKIP() << "Windows path forms";
  platform_test::ScratchDir scratch;
  // Resolve the scratch path first so the expected results are built from the same stored form
  // that resolution returns.
  const std::string canonical = platform::resolve_symbolic_links(scratch.path());
  platform::create_directories(platform::join_path(canonical, "MixedCase"));
  platform::File::open(platform::join_path(canonical, "MixedCase\\Exe.Name"),
                       platform::File::Mode::kTruncateWrite)
      .close();

  std::string typed = platform::join_path(canonical, "mixedcase\\.\\..\\MIXEDCASE\\exe.name");
  // The char goes through unsigned char because tolower on a negative char value is undefined.
  typed[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(typed[0])));
  EXPECT_EQ(platform::resolve_symbolic_links(typed),
            platform::join_path(canonical, "MixedCase\\Exe.Name"));
  // The extended-length prefix is kept in the result.
  EXPECT_EQ(platform::resolve_symbolic_links("\\\\?\\" + typed),
            "\\\\?\\" + platform::join_path(canonical, "MixedCase\\Exe.Name"));

  // A file before the last component: the system message of "path not found" alone.
  try {
    platform::resolve_symbolic_links(platform::join_path(canonical, "MixedCase\\Exe.Name\\more"));
    ADD_FAILURE() << "resolved below a file";
  } catch (const platform::OsError& error) {
    // A file in the middle of the path yields the bare system text, with no call name or path in
    // front.
    EXPECT_EQ(error.what(), platform::system_message(3));
  }
  try {
    // A missing directory yields a message that begins with the FindFirstFile call and the first
    // missing component, not the full path; rfind at position 0 checks it as a prefix.
    platform::resolve_symbolic_links(platform::join_path(canonical, "missing\\exe"));
    ADD_FAILURE() << "resolved a missing directory";
  } catch (const platform::OsError& error) {
    EXPECT_EQ(std::string(error.what())
                  .rfind("FindFirstFile " + platform::join_path(canonical, "missing") + ": ", 0),
              0u)
        << error.what();
  }
}

}  // namespace
