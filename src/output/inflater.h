// Inflating the zlib stream of a compressed picture: into a block that grows as the stream asks
// (InflateBlock), or a piece at a time into room the caller gives (Inflater), so that a picture
// can be counted or written without ever being held whole.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "output/messages.h"
#include "platform/byte_budget.h"
#include "platform/byte_buffer.h"
#include "platform/exceptions.h"

namespace kelvane::output {

inline constexpr std::int32_t kInflateEstimate = 100000;
// The most bytes an inflated block may hold: what its signed 32-bit length can count. Fuzzing
// builds lower it to 256 KiB, room for the largest square picture (255 x 255 x 4 bytes), so
// that a decompression bomb costs a fuzzer no more than an ordinary input.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
inline constexpr std::int64_t kMaxBlockLength = std::int64_t{1} << 18;
#else
inline constexpr std::int64_t kMaxBlockLength = std::numeric_limits<std::int32_t>::max();
#endif

// A zlib stream could not be inflated. Its message is always "error"; its reason says why in
// words ("the compressed data ends early"). Where the inflation got to tells what the same
// stream does under other lengths of data:
// - EndsEarly: all of the data was taken and the stream had not ended. Data that is the same
//   bytes cut shorter ends early too.
// - FailsWithin: the stream failed within the first Consumed() bytes of the data (damaged, or
//   past the most a block may hold). Data that begins with those bytes fails the same way,
//   however long it is.
// - Other: nothing is known beyond this inflation.
class EDecompressionError : public platform::EZlibError {
 public:
  enum class Where : std::uint8_t { Other, EndsEarly, FailsWithin };
  explicit EDecompressionError(std::string reason = {}, Where where = Where::Other,
                               std::int64_t consumed = 0, std::int64_t inflated = 0)
      : EZlibError(std::string(kDecompressionErrorMessage), std::move(reason)),
        where_(where),
        consumed_(consumed),
        inflated_(inflated) {}

  Where Failure() const { return where_; }
  // The bytes of the data the stream took, and the bytes it had given, when it failed.
  std::int64_t Consumed() const { return consumed_; }
  std::int64_t Inflated() const { return inflated_; }

 private:
  Where where_;
  std::int64_t consumed_;
  std::int64_t inflated_;
};

// What bounds one inflation.
struct InflateLimits {
  std::int64_t limit = kMaxBlockLength;  // the most bytes the stream may give
  std::stop_token stop;                  // once requested: ECancelled at the next piece
  // When given, the run's budget of inflated bytes: the stream may give no more than is left.
  const platform::ByteBudget* budget = nullptr;
};

// One inflation of the one complete zlib stream at the start of `input` (bytes after its end are
// ignored), a piece at a time.
class Inflater {
 public:
  // `input` must outlive the inflater. Throws EOutOfMemory, and EDecompressionError when zlib
  // cannot start.
  Inflater(std::span<const std::uint8_t> input, const InflateLimits& limits);
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates into `room` (not empty) until it is full or the stream ends, and returns the bytes
  // written. Throws EDecompressionError when zlib reports an error, when the input ends before
  // the stream does, or when the stream would give more than limits.limit bytes (called with
  // all of them given and the stream not ended); EOutOfMemory; ECancelled when a stop is
  // requested before the piece; EInflateBudget when the stream gives more than the budget has
  // left.
  std::size_t Fill(std::span<std::uint8_t> room);
  // Whether the stream has ended.
  bool Ended() const { return ended_; }
  // The bytes the stream gave so far, and the bytes of the input it took.
  std::int64_t Produced() const;
  std::int64_t Consumed() const;

 private:
  [[noreturn]] void Fail(std::string reason, EDecompressionError::Where where) const;

  std::span<const std::uint8_t> input_;
  InflateLimits limits_;
  struct Stream;  // zlib's, ended on every path
  std::unique_ptr<Stream> stream_;
  bool ended_ = false;
};

// Inflates the one complete zlib stream at the start of `input` into a block of exactly the
// inflated size. The block starts at `estimate` bytes (the input length rounded up to 256 when
// `estimate` is 0) and grows by that rounded length whenever it fills, up to limits.limit
// bytes. Throws what Inflater::Fill throws, and EDecompressionError when no block of the first
// size can be made. `consumed`, when given, receives the input bytes the stream took.
platform::ByteBuffer InflateBlock(std::span<const std::uint8_t> input, std::int32_t estimate,
                                  const InflateLimits& limits = {},
                                  std::int64_t* consumed = nullptr);

// One inflation of the stream at the start of `input` to its end: the bytes it gave and took,
// and the block itself when it gave no more than `hold` bytes (the rest is counted a piece at a
// time and let go). Throws what Inflater::Fill throws.
struct HeldInflation {
  std::int64_t produced = 0;
  std::int64_t consumed = 0;
  std::optional<platform::ByteBuffer> block;
};
HeldInflation InflateHolding(std::span<const std::uint8_t> input, std::int64_t hold,
                             const InflateLimits& limits = {});

}  // namespace kelvane::output
