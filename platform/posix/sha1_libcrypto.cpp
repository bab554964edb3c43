#include <openssl/evp.h>

#include <stdexcept>

#include "platform/sha1.h"

namespace platform {

struct Sha1::State {
  EVP_MD_CTX* context = nullptr;
  ~State() { EVP_MD_CTX_free(context); }
};

namespace {
void start(EVP_MD_CTX* context) {
  if (EVP_DigestInit_ex(context, EVP_sha1(), nullptr) != 1)
    throw std::runtime_error("sha1: init failed");
}
}  // namespace

Sha1::Sha1() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  if (state_->context == nullptr) throw std::bad_alloc();
  start(state_->context);
}

Sha1::~Sha1() = default;
Sha1::Sha1(Sha1&&) noexcept = default;
Sha1& Sha1::operator=(Sha1&&) noexcept = default;

void Sha1::update(std::string_view data) {
  EVP_DigestUpdate(state_->context, data.data(), data.size());
}

Sha1Digest Sha1::finish() {
  Sha1Digest digest;
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context, digest.data(), &length);
  // Starting again with the digest the context already holds skips the
  // algorithm look-up (and its lock) that naming SHA-1 costs on every init.
  if (EVP_DigestInit_ex(state_->context, nullptr, nullptr) != 1) start(state_->context);
  return digest;
}

Sha1Digest Sha1::of(std::string_view data) {
  Sha1 hasher;
  hasher.update(data);
  return hasher.finish();
}

}  // namespace platform
