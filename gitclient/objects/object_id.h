// Object ids: the SHA-1 of an object, 20 bytes, written as 40 lower-case hex digits.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace gitclient {

class ObjectId {
 public:
  static constexpr size_t kSize = 20;
  static constexpr size_t kHexSize = 40;

  ObjectId() : bytes_{} {}
  explicit ObjectId(const std::array<uint8_t, kSize>& bytes) : bytes_(bytes) {}

  // From 20 raw bytes; the view must hold at least 20.
  static ObjectId from_raw(std::string_view raw) {
    ObjectId id;
    std::memcpy(id.bytes_.data(), raw.data(), kSize);
    return id;
  }
  // From exactly 40 hex digits (either case); nothing otherwise.
  static std::optional<ObjectId> from_hex(std::string_view hex);

  std::string hex() const;
  std::string_view raw() const {
    return std::string_view(reinterpret_cast<const char*>(bytes_.data()), kSize);
  }
  const std::array<uint8_t, kSize>& bytes() const { return bytes_; }
  bool is_zero() const;

  friend bool operator==(const ObjectId&, const ObjectId&) = default;
  friend auto operator<=>(const ObjectId&, const ObjectId&) = default;

 private:
  std::array<uint8_t, kSize> bytes_;
};

// True when the text is 40 hex digits.
bool is_hex_id(std::string_view text);

}  // namespace gitclient

template <>
struct std::hash<gitclient::ObjectId> {
  size_t operator()(const gitclient::ObjectId& id) const noexcept {
    size_t value;
    std::memcpy(&value, id.bytes().data(), sizeof value);
    return value;
  }
};

namespace gitclient {

using ObjectIdSet = std::unordered_set<ObjectId>;

}  // namespace gitclient
