/*
 * Waits for a file's lock by trying it again every 50 milliseconds.
 */
#include "platform/file_io.h"

#include <chrono>
#include <thread>

#include "platform/exceptions.h"

namespace kelvane::platform {

FileLock FileLock::Take(const InputFile& file, std::stop_token stop) {
  for (;;) {
    // Tried before the stop is looked at, so a free lock is taken even when a stop was already
    // requested.
    if (std::optional<FileLock> lock = TryTake(file)) return std::move(*lock);
    if (stop.stop_requested()) throw ECancelled();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace kelvane::platform
