/*
 * Converts object ids between 20 raw bytes and 40 hex digits, and tests for an id of all-zero
 * bytes.
 */
#include "gitclient/objects/object_id.h"

#include "gitclient/util/ascii.h"

namespace gitclient {
std::optional<ObjectId> ObjectId::from_hex(std::string_view hex) {
  if (hex.size() != kHexSize) return std::nullopt;
  std::array<uint8_t, kSize> bytes;
  for (size_t i = 0; i < kSize; ++i) {
    // Each pair of digits makes one byte, high half first: "a0" gives 160. A negative digit value
    // rejects the whole text.
    int high = hex_digit_value(hex[2 * i]);
    int low = hex_digit_value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return ObjectId(bytes);
}

std::string ObjectId::hex() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  // The output is always lower case, whichever case from_hex accepted.
  std::string text(kHexSize, '0');
  for (size_t i = 0; i < kSize; ++i) {
    text[2 * i] = kDigits[bytes_[i] >> 4];
    text[2 * i + 1] = kDigits[bytes_[i] & 0xf];
  }
  return text;
}

bool ObjectId::is_zero() const {
  for (uint8_t b : bytes_) {
    if (b != 0) return false;
  }
  return true;
}

// Applies the same digit test as from_hex, without building an id.
bool is_hex_id(std::string_view text) {
  if (text.size() != ObjectId::kHexSize) return false;
  for (char c : text) {
    if (hex_digit_value(c) < 0) return false;
  }
  return true;
}

}  // namespace gitclient
