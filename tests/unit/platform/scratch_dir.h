// A fresh directory under the system's temporary directory for one test,
// removed with everything in it afterwards; the same on every platform.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "platform/file_system.h"

namespace platform_test {

class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = platform::join_path(
        std::filesystem::temp_directory_path().string(),
        "refresh-platform-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    platform::create_directories(path_);
  }
  ~ScratchDir() {
    try {
      platform::remove_tree(path_);
    } catch (...) {
    }
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return platform::join_path(path_, name); }

 private:
  std::string path_;
};

// Whether this build is the Windows one (its separator is the backslash).
inline bool on_windows() { return platform::path_separator() == '\\'; }

// Whether the Windows program runs under wine, which lacks some facilities.
inline bool under_wine() {
  const char* marker = std::getenv("WINEPREFIX");
  return on_windows() && marker != nullptr;
}

}  // namespace platform_test
