// The agent text that identifies us to servers: in the "User-Agent" header of
// every HTTP request and as the value of the "agent" capability.
//
// It is the product token "refresh/<version>" from the build; when the
// variable TOLVEN_GIT_EXTRA_AGENT is set, even to the empty text, a blank and
// its value follow.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gitclient {

inline constexpr std::string_view kExtraAgentVariable = "TOLVEN_GIT_EXTRA_AGENT";

// The agent text for the current environment.
std::string agent_text();

// The agent text with the given extra text (nothing: the variable is unset).
std::string make_agent_text(const std::optional<std::string>& extra);

// The agent text as a capability value: a capability cannot hold blanks, so
// every byte outside the printable ASCII range 33 to 126 becomes '.'.
std::string agent_capability_value(std::string_view agent);

}  // namespace gitclient
