// The text of the failure that a piece of code throws, for tests that compare
// failure texts.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "gitclient/error.h"

namespace gitclient::testing {

// What error_text() gives when nothing is thrown.
inline constexpr char kNoError[] = "no error";

// The text of the exception that `action` throws, or kNoError.
template <class Action>
std::string error_text(Action&& action) {
  try {
    std::forward<Action>(action)();
  } catch (const std::exception& error) {
    return std::string(gitclient::error_text(error));  // whole, past any NUL byte
  }
  return kNoError;
}

}  // namespace gitclient::testing
