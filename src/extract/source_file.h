// Loading a source container whole into memory.
#pragma once

#include <filesystem>
#include <optional>

#include "extract/run_host.h"
#include "platform/byte_buffer.h"
#include "platform/file_io.h"

namespace kelvane::extract {

// Reads the whole file at `path`. When the file cannot be opened, or is no file to read (a
// folder, a device, a pipe), shows "file not found!" through `host` (with the reason for the
// latter) and gives nothing. Throws what ReadSourceFile throws.
std::optional<platform::ByteBuffer> LoadSourceFile(const std::filesystem::path& path,
                                                   RunHost& host);

// Reads the whole of an opened source. Throws platform::Exception when it is not a regular
// file ("file not found!" with its reason), is larger than 2147483647 bytes, or cannot be read
// whole.
platform::ByteBuffer ReadSourceFile(platform::InputFile& file);

}  // namespace kelvane::extract
