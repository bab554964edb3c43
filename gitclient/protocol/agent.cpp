/*
 * Builds the agent text from the build's name and version macros, plus a blank and the variable's
 * value when the variable is set, and rewrites a text into a form allowed as a capability value.
 */
#include "gitclient/protocol/agent.h"

#include "platform/environment.h"

namespace gitclient {

std::string make_agent_text(const std::optional<std::string>& extra) {
  std::string text = REFRESH_AGENT_NAME "/" REFRESH_VERSION;
  if (extra) {
    text.push_back(' ');
    text.append(*extra);
  }
  return text;
}

std::string agent_text() { return make_agent_text(platform::find_env(kExtraAgentVariable)); }

std::string agent_capability_value(std::string_view agent) {
  std::string value(agent);
  for (char& c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // For example "a b\tc" becomes "a.b.c"; bytes above 126, as in UTF-8 text, become dots too.
    if (byte <= 32 || byte >= 127) c = '.';
  }
  return value;
}

}  // namespace gitclient
