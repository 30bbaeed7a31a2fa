// SHA-256 digests, from the system's own cryptographic library (libcrypto on POSIX systems,
// CNG's BCrypt on Windows), written as sha256sum prints them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kelvane::platform {

inline constexpr std::size_t kSha256Bytes = 32;
using Sha256Value = std::array<std::uint8_t, kSha256Bytes>;

// A SHA-256 digest taken a piece at a time. Throws EOutOfMemory when the library cannot set one
// up.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void Update(std::span<const std::uint8_t> bytes);
  // The digest of everything given; the digest starts again afterwards.
  Sha256Value Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// 64 lowercase hexadecimal digits, as sha256sum prints a digest.
std::string HexText(const Sha256Value& digest);
// The digest of `bytes`, as text.
std::string Sha256Text(std::span<const std::uint8_t> bytes);
// Whether `text` is a digest as HexText writes it.
bool IsSha256Text(std::string_view text);

}  // namespace kelvane::platform
