// A stream Explorer hands over, as the library reads bytes.
#pragma once

#include <objidl.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "kelvane/types.h"

namespace kelvane::explorer {

// The bytes of `stream`, read where they are asked for: it is moved to each place first. Holds
// the stream while it lives.
class StreamSource final : public ByteSource {
 public:
  // Throws Error (NotFound) when the stream tells no size.
  explicit StreamSource(IStream* stream);
  ~StreamSource() override;
  StreamSource(const StreamSource&) = delete;
  StreamSource& operator=(const StreamSource&) = delete;

  std::uint64_t Size() const override { return size_; }
  std::optional<std::size_t> ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes,
                                    std::string& reason) override;

 private:
  IStream* stream_;
  std::uint64_t size_ = 0;
};

}  // namespace kelvane::explorer
