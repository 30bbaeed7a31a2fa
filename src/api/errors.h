// The library's one error class for what the layers throw: for the library's own files.
#pragma once

#include <optional>

#include "kelvane/types.h"

namespace kelvane::api {

// The error of the API for the exception being handled; `failed` is the entry that ended a run,
// when one did. An exception that is no failure of kelvane's goes on as it is.
Error ErrorOf(const std::optional<Entry>& failed = {});

// Throws ErrorOf() for the exception being handled.
[[noreturn]] void ThrowAsError();

}  // namespace kelvane::api
