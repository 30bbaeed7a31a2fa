// The error of packing: what cannot be packed, or what differed, in words (pack/messages.h).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/byte_budget.h"
#include "platform/exceptions.h"

namespace kelvane::pack {

class EPackError : public platform::Exception {
 public:
  explicit EPackError(const std::string& message, std::string reason = {})
      : Exception(Error::Code::Refused, message, std::move(reason)) {}
  // A refusal because of a budget: its message names the file, then the budget's own words.
  EPackError(const std::string& message, platform::ByteBudget::Kind budget)
      : Exception(Error::Code::Refused, message), budget_(budget) {}

  // The budget that the pack passed, when that is why it was refused.
  std::optional<platform::ByteBudget::Kind> Budget() const { return budget_; }

  // Every refusal of the files of one pack, in directory order (this error's own message is the
  // first): a pack names every file it cannot take, not the first alone.
  const std::vector<EPackError>& Refusals() const { return refusals_; }
  void SetRefusals(std::vector<EPackError> refusals) { refusals_ = std::move(refusals); }

 private:
  std::optional<platform::ByteBudget::Kind> budget_;
  std::vector<EPackError> refusals_;
};

}  // namespace kelvane::pack
