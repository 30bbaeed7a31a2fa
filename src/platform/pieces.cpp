/*
 * Runs numbered calls on several threads, each drawing its next number from one atomic counter
 * until the numbers run out. The byte-range form only turns a number into an offset and a size and
 * leaves the rest to that loop. An exception is caught on the thread where it arises and rethrown
 * on the joining thread, after the join that makes the stored pointer safe to read.
 */
#include "platform/pieces.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kelvane::platform {

void InPieces(std::size_t bytes, unsigned threads,
              const std::function<void(std::size_t at, std::size_t size)>& work) {
  // Rounds up: 40 MiB gives 3 pieces, the last of 8 MiB. With 0 bytes there are none and `work` is
  // not called.
  const std::size_t pieces = (bytes + kPieceBytes - 1) / kPieceBytes;
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  OnThreads(pieces, std::min(threads, kMostPieceThreads), [&](std::size_t i) {
    const std::size_t at = i * kPieceBytes;
    work(at, std::min(kPieceBytes, bytes - at));
  });
}

void OnThreads(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<std::size_t>(count, threads));
  std::atomic<std::size_t> next{0};
  std::exception_ptr error;
  std::mutex errorMutex;
  const auto take = [&] {
    try {
      for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
    } catch (...) {
      next = count;  // the others stop at their next call
      const std::lock_guard lock(errorMutex);
      if (!error) error = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  // Starts at 1 because the caller's own `take` below is one of the threads.
  for (unsigned t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(take);
    } catch (const std::system_error&) {
      break;  // fewer threads: the caller's takes what is left
    }
  }
  take();
  for (std::thread& helper : helpers) helper.join();
  if (error) std::rethrow_exception(error);
}

// `failed_` is declared before `thread_`, so it is initialized before the thread that may set it
// starts.
BesideThread::BesideThread(std::function<void()> work)
    : thread_([this, work = std::move(work)] {
        try {
          work();
        } catch (...) {
          failed_ = std::current_exception();
        }
      }) {}

BesideThread::~BesideThread() {
  if (thread_.joinable()) thread_.join();
}

void BesideThread::Join() {
  if (thread_.joinable()) thread_.join();
  // The exchange empties `failed_`, so a second Join does not throw the same exception again.
  if (failed_) std::rethrow_exception(std::exchange(failed_, nullptr));
}

}  // namespace kelvane::platform
