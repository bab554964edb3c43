// The value of an "Authorization" header of HTTP's basic scheme.
#pragma once

#include <string>
#include <string_view>

namespace gitclient {

// "Basic " and the base64 of "<username>:<password>".
std::string basic_authorization(std::string_view username, std::string_view password);

// Standard base64 with padding.
std::string base64_encode(std::string_view bytes);

}  // namespace gitclient
