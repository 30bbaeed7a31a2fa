// Work over a large span of bytes done in pieces side by side: reading a file into fresh memory,
// or copying into it, costs most in readying that memory, which each thread does for its own
// pieces.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <thread>

namespace kelvane::platform {

// The piece of such work, and the most threads it takes.
inline constexpr std::size_t kPieceBytes = std::size_t{16} << 20;
inline constexpr unsigned kMostPieceThreads = 8;

// Calls `work(at, size)` for each piece of `bytes` bytes, on up to `threads` threads, the
// caller's among them (0: one a hardware thread), and never more than kMostPieceThreads; fewer
// when no more can be started. Throws the first exception a piece threw, once every thread has
// ended.
void InPieces(std::size_t bytes, unsigned threads,
              const std::function<void(std::size_t at, std::size_t size)>& work);

// Calls `work(i)` for each i below `count` on up to `threads` threads, the caller's among them
// (0: one a hardware thread); fewer when no more can be started. Once a call threw, no more are
// begun; the first exception is thrown once every thread has ended.
void OnThreads(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work);

// Work on a thread of its own beside the caller's, always joined: by Join, which throws what
// the work threw, or when it goes.
class BesideThread {
 public:
  explicit BesideThread(std::function<void()> work);
  ~BesideThread();
  BesideThread(const BesideThread&) = delete;
  BesideThread& operator=(const BesideThread&) = delete;

  void Join();

 private:
  std::exception_ptr failed_;
  std::thread thread_;
};

}  // namespace kelvane::platform
