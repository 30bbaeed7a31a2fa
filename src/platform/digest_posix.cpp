/*
 * Computes SHA-256 through one libcrypto context that is set up on construction and set up again
 * after each Finish, so one object can take digest after digest. Any libcrypto failure is thrown
 * as EOutOfMemory.
 */
#include <openssl/evp.h>

#include "platform/digest.h"
#include "platform/exceptions.h"

namespace kelvane::platform {

struct Sha256::State {
  struct Free {
    void operator()(EVP_MD_CTX* held) const { EVP_MD_CTX_free(held); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context{EVP_MD_CTX_new()};

  // Also catches a context that could not be allocated, as the member initializer does not check
  // it.
  void Start() {
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
      throw EOutOfMemory();
    }
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->Start();
}
Sha256::~Sha256() = default;
// A moved-from digest has no State, so it may only be assigned to or destroyed.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Update(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  // Only a context that cannot hold more fails here: no digest of these bytes can be given.
  if (EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1) {
    throw EOutOfMemory();
  }
}

Sha256Value Sha256::Finish() {
  Sha256Value value{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(state_->context.get(), value.data(), &size) != 1 || size != value.size()) {
    throw EOutOfMemory();
  }
  state_->Start();
  return value;
}

}  // namespace kelvane::platform
