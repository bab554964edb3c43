// The Git client's one failure type.
//
// Its text is exactly the message that reaches the user after the date and
// time on the failure line. The text is kept with its length: a server's text
// may hold NUL bytes, so read it with text(), not with what(), which ends at
// the first NUL. Errors that wrap another are made by prefixing ("to: ",
// "unexpected client error: ").
// "already up-to-date" is not an error: it is a PullOutcome value.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace gitclient {

class Error : public std::runtime_error {
 public:
  explicit Error(std::string text) : std::runtime_error(text), text_(std::move(text)) {}
  explicit Error(const char* text) : std::runtime_error(text), text_(text) {}

  // The whole text, NUL bytes included.
  const std::string& text() const { return text_; }

  // This error with a prefix in front of its text.
  Error prefixed(std::string_view prefix) const {
    std::string text(prefix);
    text.append(text_);
    return Error(std::move(text));
  }

 private:
  std::string text_;
};

// The text of any exception: the whole text of an Error, what() of others.
inline std::string_view error_text(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Error*>(&error)) return own->text();
  return error.what();
}

}  // namespace gitclient
