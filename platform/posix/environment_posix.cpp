/*
 * Reads environment variables: find_env tells an unset variable (nullopt) from one set to empty
 * text, while get_env turns both into an empty string.
 */
#include <cstdlib>

#include "platform/environment.h"

namespace platform {

std::optional<std::string> find_env(std::string_view name) {
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string get_env(std::string_view name) { return find_env(name).value_or(std::string()); }

}  // namespace platform
