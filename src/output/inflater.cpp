/*
 * Decompresses a zlib stream held in memory, under an output limit, an optional budget and a stop
 * request. An Inflater keeps zlib's state between calls, and each Fill continues where the last
 * one stopped until the end of the stream is seen. InflateBlock and InflateHolding drive that loop
 * with a growing buffer; the second stops keeping data past a given size and only counts the rest.
 * zlib reads the input in place, so it must outlive the Inflater.
 */
#include "output/inflater.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "platform/text.h"
#include "platform/zlib_memory.h"

namespace kelvane::output {
namespace {

// Why zlib stopped, in words.
std::string ZlibReason(int result, const z_stream& stream) {
  if (result == Z_NEED_DICT) return std::string(kStreamNeedsDictionary);
  // zlib leaves msg null for some errors; zError then gives the general text for the code.
  const char* said = stream.msg != nullptr ? stream.msg : zError(result);
  return platform::FormatText(kStreamDamaged, {said});
}

}  // namespace

struct Inflater::Stream {
  Stream() {
    // Must come before inflateInit, which allocates its state through the fields of z.
    platform::UseZlibMemoryCache(z);
    const int result = inflateInit(&z);
    if (result == Z_MEM_ERROR) throw platform::EOutOfMemory();
    if (result != Z_OK) throw EDecompressionError(ZlibReason(result, z));
  }
  ~Stream() { inflateEnd(&z); }
  // zlib's state points back to its z_stream, so the stream must stay at one address and can't be
  // copied.
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  z_stream z{};
};

Inflater::Inflater(std::span<const std::uint8_t> input, const InflateLimits& limits)
    : input_(input), limits_(limits), stream_(std::make_unique<Stream>()) {
  z_stream& z = stream_->z;
  z.next_in = const_cast<Bytef*>(input_.data());
  // avail_in is a uInt, so at most UINT_MAX bytes are offered.
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(input_.size(), UINT_MAX));
}

Inflater::~Inflater() = default;

std::int64_t Inflater::Produced() const {
  return static_cast<std::int64_t>(stream_->z.total_out);
}

std::int64_t Inflater::Consumed() const {
  return static_cast<std::int64_t>(stream_->z.total_in);
}

void Inflater::Fail(std::string reason, EDecompressionError::Where where) const {
  throw EDecompressionError(std::move(reason), where, Consumed(), Produced());
}

// Returns the bytes written. Unless the stream ends, that is the whole room after the cut below,
// never a partial piece.
std::size_t Inflater::Fill(std::span<std::uint8_t> room) {
  if (ended_) return 0;
  if (limits_.stop.stop_requested()) throw platform::ECancelled();
  const std::int64_t left = limits_.limit - Produced();
  if (left <= 0) {
    Fail(platform::FormatText(kStreamTooLong, {std::to_string(limits_.limit)}),
         EDecompressionError::Where::FailsWithin);
  }
  // With a limit of 100 and 60 bytes produced, a room of 64 is cut to 40.
  room = room.first(static_cast<std::size_t>(
      std::min<std::int64_t>({static_cast<std::int64_t>(room.size()), left, UINT_MAX})));
  z_stream& z = stream_->z;
  z.next_out = room.data();
  z.avail_out = static_cast<uInt>(room.size());
  for (;;) {
    const int result = inflate(&z, Z_NO_FLUSH);
    if (limits_.budget != nullptr) limits_.budget->CheckFits(z.total_out);
    if (result == Z_STREAM_END) {
      ended_ = true;
      break;
    }
    if (result == Z_MEM_ERROR) throw platform::EOutOfMemory();
    // Z_BUF_ERROR only says that no progress was possible, which is normal when the room is full;
    // the tests below tell the cases apart.
    if (result != Z_OK && result != Z_BUF_ERROR) {
      Fail(ZlibReason(result, z), EDecompressionError::Where::FailsWithin);
    }
    // Comes before the test for used-up input: a filled room is a success even if the last input
    // byte is gone.
    if (z.avail_out == 0) break;
    // Room for output, yet no end of stream: the input ran out (or zlib could not move on).
    if (z.avail_in == 0 || result == Z_BUF_ERROR) {
      const bool tookAll = z.avail_in == 0 && z.total_in == input_.size();
      Fail(std::string(kStreamEndsEarly),
           tookAll ? EDecompressionError::Where::EndsEarly : EDecompressionError::Where::Other);
    }
  }
  return room.size() - z.avail_out;
}

platform::ByteBuffer InflateBlock(std::span<const std::uint8_t> input, std::int32_t estimate,
                                  const InflateLimits& limits, std::int64_t* consumed) {
  // Rounds the input's size up to a multiple of 256: 1000 becomes 1255 & ~255 = 1024.
  const auto increment = (static_cast<std::int64_t>(input.size()) + 255) & ~std::int64_t{255};
  const std::int64_t initial = estimate != 0 ? estimate : increment;
  if (initial < 0 || initial > limits.limit) {
    throw EDecompressionError(std::string(kNoSizeForBlock));
  }
  // zlib writes every byte of the block before anything reads it, and the block ends at the
  // last byte written: no byte of it needs clearing first.
  platform::ByteBuffer block =
      platform::ByteBuffer::ForOverwrite(static_cast<std::size_t>(initial));
  Inflater inflater(input, limits);
  std::size_t produced = 0;
  for (;;) {
    produced += inflater.Fill({block.data() + produced, block.size() - produced});
    if (inflater.Ended()) break;
    // Full before the end of the stream: grow by the increment, never past the limit. At the
    // limit the next piece fails.
    const auto grown = static_cast<std::size_t>(
        std::min(static_cast<std::int64_t>(produced) + increment, limits.limit));
    if (grown > produced) block.ResizeForOverwrite(grown);
  }
  block.Resize(produced);
  block.ShrinkToFit();
  // Set only on success; less than the input's size when other bytes follow the stream.
  if (consumed != nullptr) *consumed = inflater.Consumed();
  return block;
}

HeldInflation InflateHolding(std::span<const std::uint8_t> input, std::int64_t hold,
                             const InflateLimits& limits) {
  // If hold reaches the limit, whole is the limit itself; counting on is then skipped below and
  // the next Fill fails instead.
  const std::int64_t whole = std::min(hold, limits.limit);
  const auto increment = (static_cast<std::int64_t>(input.size()) + 255) & ~std::int64_t{255};
  platform::ByteBuffer block = platform::ByteBuffer::ForOverwrite(
      static_cast<std::size_t>(std::min<std::int64_t>(kInflateEstimate, whole)));
  Inflater inflater(input, limits);
  std::size_t produced = 0;
  bool held = true;
  for (;;) {
    produced += inflater.Fill({block.data() + produced, block.size() - produced});
    if (inflater.Ended()) break;
    if (static_cast<std::int64_t>(produced) == whole && whole < limits.limit) {
      // Too large to hold: the rest is counted over what was held.
      while (!inflater.Ended()) inflater.Fill({block.data(), block.size()});
      held = false;
      break;
    }
    const auto grown =
        static_cast<std::size_t>(std::min(static_cast<std::int64_t>(produced) + increment, whole));
    if (grown > produced) block.ResizeForOverwrite(grown);
  }
  // Taken from the inflater because produced stops at the hold: for 5000 bytes with a hold of 1000
  // it stays at 1000.
  HeldInflation inflated{inflater.Produced(), inflater.Consumed(), std::nullopt};
  if (held) {
    block.Resize(produced);
    inflated.block = std::move(block);
  }
  return inflated;
}

}  // namespace kelvane::output
