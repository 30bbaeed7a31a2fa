// What is said of an error that ended a run or a look. The words of kinds, actions, places and
// counts are the vocabulary's (kelvane/types.h, kelvane/words.h), defined in words.cpp.
#pragma once

#include <optional>
#include <string>

#include "kelvane/types.h"
#include "kelvane/words.h"
#include "platform/exceptions.h"

namespace kelvane::extract {

// What is said of an error that ended a run or a look: its message, then for a picture that
// could not be inflated (`failed`) where it is and why, else the system's reason.
std::string ErrorText(const platform::Exception& error, const std::optional<Entry>& failed);

}  // namespace kelvane::extract
