// Memory for blocks that grow while they are filled (inflated pictures): each may grow freely up
// to a threshold, and past it only while it holds the gate, which one holder has at a time. So
// however many threads inflate at once, at most one of them holds a block past the threshold.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>

namespace kelvane::platform {

class LargeBlockGate {
 public:
  explicit LargeBlockGate(std::size_t threshold) : threshold_(threshold) {}

  // One holder's claim on the gate, given back when it goes.
  class Pass {
   public:
    explicit Pass(LargeBlockGate* gate) : gate_(gate) {}
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    // Call before a block grows to `size` bytes: past the threshold it waits for the gate.
    // Throws ECancelled when `stop` is requested while it waits.
    void BeforeGrowth(std::size_t size, std::stop_token stop);
    bool Held() const { return held_; }

   private:
    LargeBlockGate* gate_;
    bool held_ = false;
  };

 private:
  std::size_t threshold_;
  std::mutex mutex_;
  std::condition_variable_any released_;
  bool taken_ = false;
};

}  // namespace kelvane::platform
