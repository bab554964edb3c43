/*
 * Joins the build's agent name and version macros with a slash.
 */
#include "gitclient/transport/agent_text.h"

namespace gitclient {

std::string transport_agent_text() { return std::string(REFRESH_AGENT_NAME "/" REFRESH_VERSION); }

}  // namespace gitclient
