// kelvane-extract --ico: the chosen pictures of a container as one Windows icon file.
#pragma once

#include <filesystem>
#include <stop_token>
#include <string>

#include "cli/args.h"

namespace kelvane::cli {

// Writes the library's icon (MakeIcon) of the pictures of `source` that `args` chooses as the
// icon file args.icon, the way the pictures of a run are written: whole, under a temporary
// name, then put in place. Returns the line that says what it holds. Throws the library's Error
// for what it cannot read or make (Cancelled once `stop` is requested), and platform::Exception
// for an icon file that cannot be written; and writes nothing then.
std::string WriteIcon(const std::filesystem::path& source, const Arguments& args,
                      std::stop_token stop);

}  // namespace kelvane::cli
