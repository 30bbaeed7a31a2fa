// The graphic base class: any picture that can write itself into an output stream can be
// saved to a file.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/stream.h"

namespace kelvane::platform {

class TGraphic {
 public:
  virtual ~TGraphic() = default;

  virtual std::int32_t Height() const = 0;
  virtual std::int32_t Width() const = 0;

  // Creates the file at `path` (an existing file is replaced and emptied), writes the picture
  // with WriteToStream and closes the file, also when writing fails. Throws EFCreateError when
  // the file cannot be created (nothing is written then) and EWriteError when its bytes do not
  // all reach it; a file that fails part way keeps what was written before the failure.
  void SaveToPath(const std::filesystem::path& path);

  // Writes the whole picture at the stream's current position.
  virtual void WriteToStream(OutputStream& stream) = 0;
};

}  // namespace kelvane::platform
