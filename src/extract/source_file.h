// Loading a source container whole into memory.
#pragma once

#include <filesystem>
#include <optional>

#include "extract/run_host.h"
#include "platform/byte_buffer.h"
#include "platform/file_io.h"

namespace kelvane::extract {

// Opens the file at `path` to read it. When it cannot be opened, or is no file to read (a
// folder, a device, a pipe), shows "file not found!" through `host` (with the reason for the
// latter) and gives nothing.
std::optional<platform::InputFile> OpenSourceFile(const std::filesystem::path& path, RunHost& host);

// Reads the whole file at `path`, opened as OpenSourceFile opens it (nothing when it cannot
// be). Throws what ReadSourceFile throws.
std::optional<platform::ByteBuffer> LoadSourceFile(const std::filesystem::path& path, RunHost& host,
                                                   unsigned threads = 0);

// Reads the whole of an opened source, into a buffer that may grow by `room` bytes in place; a
// large one in pieces on up to `threads` threads (0: one a hardware thread).
// Throws platform::Exception when it is not a regular file ("file not found!" with its reason),
// is larger than 2147483647 bytes, or cannot be read whole.
platform::ByteBuffer ReadSourceFile(platform::InputFile& file, std::size_t room = 0,
                                    unsigned threads = 0);

}  // namespace kelvane::extract
