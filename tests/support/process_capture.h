// What the two implementations of ChildProcess share: where a child's output is caught.
#pragma once

#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/process.h"

namespace kelvane::testing {

struct ChildProcess::Capture {
  TempDir folder;  // "out" and "err"
};

// The whole content of a file as text; "" when it cannot be read.
std::string Slurp(const std::filesystem::path& path);

}  // namespace kelvane::testing
