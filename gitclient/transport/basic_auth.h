// HTTP basic authentication: the credentials and the value of the
// "Authorization" header they give.
#pragma once

#include <string>
#include <string_view>

namespace gitclient {

struct BasicAuth {
  std::string username;
  std::string password;
};

// "Basic " and the base64 of "<username>:<password>".
std::string basic_authorization(std::string_view username, std::string_view password);

// Standard base64 with padding.
std::string base64_encode(std::string_view bytes);

}  // namespace gitclient
