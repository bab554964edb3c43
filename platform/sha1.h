// SHA-1 hashing (libcrypto here; the system hash API on Windows).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace platform {

using Sha1Digest = std::array<uint8_t, 20>;

// An incremental SHA-1 computation. Not copyable; reusable after finish().
class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(Sha1&&) noexcept;
  Sha1& operator=(Sha1&&) noexcept;

  void update(std::string_view data);
  // The digest of everything given since construction or the last finish(); starts anew.
  Sha1Digest finish();

  static Sha1Digest of(std::string_view data);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
