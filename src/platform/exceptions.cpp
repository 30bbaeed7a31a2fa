/*
 * Builds the message texts of the error classes from the shared message constants, filling in
 * paths, reasons and budgets, and passes each class's error code to the base.
 */
#include "platform/exceptions.h"

#include "platform/messages.h"
#include "platform/text.h"

namespace kelvane::platform {

EOutOfMemory::EOutOfMemory()
    : Exception(Error::Code::OutOfMemory, std::string(kOutOfMemoryMessage)) {}

EFCreateError::EFCreateError(const std::filesystem::path& path, std::string reason)
    : EStreamError(FormatText(kCannotCreateFileMessage, {PathText(path)}), std::move(reason)) {}

// The reason goes into the message itself and Reason() stays empty, so TextWithReason does not add
// it a second time.
EWriteError::EWriteError(const std::filesystem::path& path, std::string_view reason)
    : EStreamError(FormatText(kCannotWriteFileMessage, {PathText(path), reason})) {}

ECancelled::ECancelled() : Exception(Error::Code::Cancelled, std::string(kCancelledMessage)) {}

EOutputBudget::EOutputBudget(std::uint64_t budget)
    : Exception(Error::Code::OutputBudget,
                FormatText(kOutputBudgetMessage, {std::to_string(budget)})) {}

EInflateBudget::EInflateBudget(std::uint64_t budget)
    : Exception(Error::Code::InflateBudget,
                FormatText(kInflateBudgetMessage, {std::to_string(budget)})) {}

}  // namespace kelvane::platform
