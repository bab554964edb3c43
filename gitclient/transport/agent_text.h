// The agent text that the transports send as "User-Agent".
#pragma once

#include <string>

namespace gitclient {

// The client's product token, "refresh/<version>".
std::string transport_agent_text();

}  // namespace gitclient
