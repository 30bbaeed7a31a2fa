/*
 * Lets one Pass at a time grow a block past the threshold; the others wait until its destructor
 * frees the gate.
 */
#include "platform/large_block_gate.h"

#include "platform/exceptions.h"

namespace kelvane::platform {

LargeBlockGate::Pass::~Pass() {
  if (!held_) return;
  {
    const std::lock_guard lock(gate_->mutex_);
    gate_->taken_ = false;
  }
  gate_->released_.notify_one();
}

void LargeBlockGate::Pass::BeforeGrowth(std::size_t size, std::stop_token stop) {
  // A Pass that already holds the gate returns at once; waiting again would block on itself.
  if (gate_ == nullptr || held_ || size <= gate_->threshold_) return;
  std::unique_lock lock(gate_->mutex_);
  if (!gate_->released_.wait(lock, stop, [this] { return !gate_->taken_; })) throw ECancelled();
  gate_->taken_ = true;
  held_ = true;
}

}  // namespace kelvane::platform
