/*
 * Tracks charged bytes against a limit and throws the error its kind selects.
 */
#include "platform/byte_budget.h"

#include "platform/exceptions.h"

namespace kelvane::platform {

bool ByteBudget::Fits(std::uint64_t size) const {
  const std::uint64_t charged = Charged();
  // Subtracting avoids the overflow of charged plus size: limit 100 with 90 charged leaves 10, so
  // 11 is refused.
  return limit_ == 0 || (charged <= limit_ && size <= limit_ - charged);
}

void ByteBudget::CheckFits(std::uint64_t size) const {
  if (Fits(size)) return;
  if (kind_ == Kind::Inflated) throw EInflateBudget(limit_);
  throw EOutputBudget(limit_);
}

void ByteBudget::Charge(std::uint64_t size) {
  CheckFits(size);
  charged_.fetch_add(size, std::memory_order_release);
}

}  // namespace kelvane::platform
