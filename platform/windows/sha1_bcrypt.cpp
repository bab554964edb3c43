/*
 * Computes SHA-1 digests with Windows CNG. One algorithm provider is shared by the whole process,
 * and each Sha1 owns a hash object that update feeds and finish completes.
 * BCRYPT_HASH_REUSABLE_FLAG lets that object start a new digest after finish.
 */
#include <windows.h>
// windows.h first
#include <bcrypt.h>

#include <stdexcept>

#include "platform/sha1.h"

namespace platform {
namespace {

// The algorithm provider, opened once for the process and kept: opening it
// costs far more than hashing a small object.
BCRYPT_ALG_HANDLE sha1_provider() {
  // A function-local static is initialised once even with many threads. If the open throws, the
  // next call tries again.
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA1_ALGORITHM, nullptr, 0) < 0) {
      throw std::runtime_error("cannot open the SHA-1 provider");
    }
    return handle;
  }();
  return provider;
}

// NTSTATUS values below zero are failures.
void check(NTSTATUS status) {
  if (status < 0) throw std::runtime_error("SHA-1 failed");
}

}  // namespace

// Destroying State destroys the hash object, so Sha1 needs no other cleanup.
struct Sha1::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
  }
};

Sha1::Sha1() : state_(std::make_unique<State>()) {
  check(BCryptCreateHash(sha1_provider(), &state_->hash, nullptr, 0, nullptr, 0,
                         BCRYPT_HASH_REUSABLE_FLAG));
}
Sha1::~Sha1() = default;
Sha1::Sha1(Sha1&&) noexcept = default;
Sha1& Sha1::operator=(Sha1&&) noexcept = default;

void Sha1::update(std::string_view data) {
  while (!data.empty()) {
    // BCryptHashData takes a ULONG length, so data goes in chunks of at most 1 GiB.
    ULONG n = data.size() > 0x40000000 ? 0x40000000 : static_cast<ULONG>(data.size());
    check(BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), n,
                         0));
    data.remove_prefix(n);
  }
}

Sha1Digest Sha1::finish() {
  Sha1Digest digest;
  check(BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
  return digest;
}

// Hashes data in one go with a fresh Sha1.
Sha1Digest Sha1::of(std::string_view data) {
  Sha1 sha1;
  sha1.update(data);
  return sha1.finish();
}

}  // namespace platform
