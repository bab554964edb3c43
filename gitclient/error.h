// The Git client's one failure type.
//
// Its text is exactly the message that reaches the user after the date and
// time on the failure line. Errors that wrap another are made by prefixing
// ("to: ", "unexpected client error: ").
// "already up-to-date" is not an error: it is a PullOutcome value.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace gitclient {

class Error : public std::runtime_error {
 public:
  explicit Error(std::string text) : std::runtime_error(std::move(text)) {}
  explicit Error(const char* text) : std::runtime_error(text) {}

  // This error with a prefix in front of its text.
  Error prefixed(std::string_view prefix) const {
    std::string text(prefix);
    text.append(what());
    return Error(std::move(text));
  }
};

}  // namespace gitclient
