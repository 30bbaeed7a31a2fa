/*
 * Computes SHA-256 through CNG, with an algorithm provider kept for the object's life and a hash
 * object replaced for each digest. Update feeds the current hash, and Finish reads it out and
 * starts the next. Failed CNG calls that are checked are thrown as EOutOfMemory.
 */
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <limits>

#include "platform/digest.h"
#include "platform/exceptions.h"

namespace kelvane::platform {

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;

  State() {
    if (!BCRYPT_SUCCESS(
            BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      algorithm = nullptr;
      throw EOutOfMemory();
    }
    try {
      Start();
    } catch (...) {
      BCryptCloseAlgorithmProvider(algorithm, 0);  // the destructor of a State not made runs not
      throw;
    }
  }
  // The hash goes before the provider it was made from.
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Serves the first digest and each later one. The handle is null whenever no hash exists, so the
  // destructor does not destroy one twice.
  void Start() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    hash = nullptr;
    if (!BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
      hash = nullptr;
      throw EOutOfMemory();
    }
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Update(std::span<const std::uint8_t> bytes) {
  // BCrypt takes at most a ULONG of bytes a call.
  constexpr std::size_t kMost = std::size_t{1} << 30;
  // 2.5 GiB goes in as two calls of 1 GiB and one of half a GiB; empty input makes no call.
  while (!bytes.empty()) {
    const std::size_t size = std::min(bytes.size(), kMost);
    if (!BCRYPT_SUCCESS(BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes.data()),
                                       static_cast<ULONG>(size), 0))) {
      throw EOutOfMemory();
    }
    bytes = bytes.subspan(size);
  }
}

Sha256Value Sha256::Finish() {
  Sha256Value value{};
  if (!BCRYPT_SUCCESS(
          BCryptFinishHash(state_->hash, value.data(), static_cast<ULONG>(value.size()), 0))) {
    throw EOutOfMemory();
  }
  // A finished hash takes no more data, so a new one replaces it.
  state_->Start();
  return value;
}

}  // namespace kelvane::platform
