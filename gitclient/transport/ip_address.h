// IP addresses and CIDR blocks as texts name them, for the proxy exceptions.
//
// Addresses are kept as 16 bytes; an IPv4 address is held in its IPv4-mapped
// IPv6 form (::ffff:a.b.c.d), so both families compare alike.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace gitclient {

struct IpAddress {
  std::array<uint8_t, 16> bytes{};
  bool is_v4 = false;

  bool is_loopback() const;
  friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// Parses "a.b.c.d" (decimal parts, no leading zeros) or an IPv6 address
// ("::" and a trailing dotted IPv4 part allowed; no zone); nothing otherwise.
std::optional<IpAddress> parse_ip_address(std::string_view text);

struct IpNetwork {
  IpAddress base;     // the address with the host bits cleared
  int prefix_bits{};  // counted over all 128 bits

  bool contains(const IpAddress& address) const;
};

// Parses "address/bits"; nothing when the text is no CIDR block.
std::optional<IpNetwork> parse_ip_network(std::string_view text);

}  // namespace gitclient
