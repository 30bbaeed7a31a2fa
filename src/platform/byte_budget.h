// A number of bytes that what one run makes may take in all. The run charges each picture's
// bytes when it puts the picture in place, in directory order, so that where a run passes its
// budget never depends on how many threads worked ahead; a picture made ahead may take at most
// what is left when it is made, for what is charged only grows.
#pragma once

#include <atomic>
#include <cstdint>

namespace kelvane::platform {

class ByteBudget {
 public:
  enum class Kind {
    Output,    // the bytes of the files a run writes: EOutputBudget past it
    Inflated,  // the bytes its pixel blocks inflate to: EInflateBudget past it
  };
  // `limit` bytes in all; 0 means no limit.
  explicit ByteBudget(std::uint64_t limit, Kind kind = Kind::Output) : limit_(limit), kind_(kind) {}
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  std::uint64_t Limit() const { return limit_; }
  std::uint64_t Charged() const { return charged_.load(std::memory_order_acquire); }
  // Whether `size` more bytes fit beside what is charged now.
  bool Fits(std::uint64_t size) const;
  // Throws the kind's error naming the limit unless `size` more bytes fit.
  void CheckFits(std::uint64_t size) const;
  // Charges `size` bytes; throws as CheckFits, charging nothing, when they do not fit. Called
  // by one thread, the run's, in directory order.
  void Charge(std::uint64_t size);

 private:
  std::uint64_t limit_;
  Kind kind_;
  std::atomic<std::uint64_t> charged_{0};
};

}  // namespace kelvane::platform
