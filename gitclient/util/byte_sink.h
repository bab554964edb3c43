// A receiver of a byte stream that arrives in pieces.
#pragma once

#include <string_view>

namespace gitclient {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes the next piece of the stream; throws Error to end the exchange.
  virtual void write(std::string_view bytes) = 0;
};

}  // namespace gitclient
