/*
 * Parses textual IPv4 and IPv6 addresses and CIDR networks into one 16-byte form. An IPv4 address
 * is stored mapped as ::ffff:a.b.c.d with is_v4 set, so the loopback test and network containment
 * compare bytes the same way for both. parse_ip_network adds 96 to an IPv4 prefix length to fit
 * that form.
 */
#include "gitclient/transport/ip_address.h"

#include <vector>

#include "gitclient/util/ascii.h"

namespace gitclient {
namespace {

std::optional<std::array<uint8_t, 4>> parse_v4(std::string_view text) {
  std::array<uint8_t, 4> out{};
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text[0] != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    size_t digits = 0;
    int value = 0;
    // At most three digits are read per part, so "1234.0.0.0" fails on the leftover digit instead
    // of overflowing.
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 3) {
      value = value * 10 + (text[digits] - '0');
      ++digits;
    }
    if (digits == 0 || value > 255 || (digits > 1 && text[0] == '0')) return std::nullopt;
    out[part] = static_cast<uint8_t>(value);
    text.remove_prefix(digits);
  }
  if (!text.empty()) return std::nullopt;
  return out;
}

std::optional<std::array<uint8_t, 16>> parse_v6(std::string_view text) {
  std::array<uint8_t, 16> out{};
  std::vector<uint8_t> head, tail;
  bool compressed = false;
  if (text.starts_with("::")) {
    compressed = true;
    text.remove_prefix(2);
  }
  // Groups before "::" go to head and groups after it to tail; a leading "::" starts in tail.
  auto* current = compressed ? &tail : &head;
  while (!text.empty()) {
    // A dotted IPv4 part may end the address.
    size_t end = text.find(':');
    std::string_view group = text.substr(0, end);
    if (group.find('.') != std::string_view::npos) {
      if (end != std::string_view::npos) return std::nullopt;
      auto v4 = parse_v4(group);
      if (!v4) return std::nullopt;
      current->insert(current->end(), v4->begin(), v4->end());
      text = {};
      break;
    }
    if (group.empty() || group.size() > 4) return std::nullopt;
    int value = 0;
    for (char c : group) {
      int digit = hex_digit_value(c);
      if (digit < 0) return std::nullopt;
      value = value << 4 | digit;
    }
    current->push_back(static_cast<uint8_t>(value >> 8));
    current->push_back(static_cast<uint8_t>(value & 0xFF));
    if (end == std::string_view::npos) {
      text = {};
      break;
    }
    text.remove_prefix(end + 1);
    // A second "::" fails; "1::" ends here with an empty tail.
    if (text.starts_with(':')) {
      if (compressed) return std::nullopt;
      compressed = true;
      current = &tail;
      text.remove_prefix(1);
    } else if (text.empty()) {
      return std::nullopt;  // a single trailing colon
    }
  }
  size_t total = head.size() + tail.size();
  // Without "::" the groups must fill all 16 bytes; with it they must leave at least two bytes for
  // the "::" to stand for.
  if (total > 16 || (!compressed && total != 16) || (compressed && total == 16))
    return std::nullopt;
  std::copy(head.begin(), head.end(), out.begin());
  // The tail is right-aligned and the gap stays zero, so "1::2" gives 00 01, then zeros, then 00
  // 02.
  std::copy(tail.begin(), tail.end(), out.end() - static_cast<long>(tail.size()));
  return out;
}

}  // namespace

bool IpAddress::is_loopback() const {
  bool mapped = true;
  // In the mapped form any 127.x.x.x is loopback; otherwise only ::1 is.
  for (int i = 0; i < 10; ++i) mapped = mapped && bytes[i] == 0;
  mapped = mapped && bytes[10] == 0xFF && bytes[11] == 0xFF;
  if (mapped) return bytes[12] == 127;
  for (int i = 0; i < 15; ++i) {
    if (bytes[i] != 0) return false;
  }
  return bytes[15] == 1;
}

std::optional<IpAddress> parse_ip_address(std::string_view text) {
  IpAddress address;
  if (auto v4 = parse_v4(text)) {
    address.is_v4 = true;
    address.bytes[10] = address.bytes[11] = 0xFF;
    std::copy(v4->begin(), v4->end(), address.bytes.begin() + 12);
    return address;
  }
  // Text that is neither dotted IPv4 nor holds a colon, such as a host name, is not an address.
  if (text.find(':') == std::string_view::npos) return std::nullopt;
  auto v6 = parse_v6(text);
  if (!v6) return std::nullopt;
  address.bytes = *v6;
  return address;
}

bool IpNetwork::contains(const IpAddress& address) const {
  for (int bit = 0; bit < prefix_bits; ++bit) {
    // Bits are counted from the most significant bit of byte 0; prefix_bits of 0 contains every
    // address.
    int mask = 0x80 >> (bit % 8);
    if ((address.bytes[bit / 8] & mask) != (base.bytes[bit / 8] & mask)) return false;
  }
  return true;
}

std::optional<IpNetwork> parse_ip_network(std::string_view text) {
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto address = parse_ip_address(text.substr(0, slash));
  std::string_view bits_text = text.substr(slash + 1);
  if (!address || bits_text.empty() || bits_text.size() > 3) return std::nullopt;
  int bits = 0;
  for (char c : bits_text) {
    if (c < '0' || c > '9') return std::nullopt;
    bits = bits * 10 + (c - '0');
  }
  if (bits_text.size() > 1 && bits_text[0] == '0') return std::nullopt;
  int width = address->is_v4 ? 32 : 128;
  if (bits > width) return std::nullopt;
  IpNetwork network;
  network.prefix_bits = bits + (128 - width);
  network.base = *address;
  for (int bit = network.prefix_bits; bit < 128; ++bit) {
    network.base.bytes[bit / 8] &= static_cast<uint8_t>(~(0x80 >> (bit % 8)));
  }
  return network;
}

}  // namespace gitclient
