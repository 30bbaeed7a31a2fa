// Encoding the pictures of a run, one at a time on the run's own thread or on worker threads.
// Either way the run offers the pictures in directory order and takes their results in that
// order; a worker may make a picture's file under its temporary name as soon as it is encoded,
// and the run puts it in place.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>

#include "output/picture_output.h"
#include "platform/large_block_gate.h"
#include "platform/output_folder.h"

namespace kelvane::extract {

// What every picture of a run is encoded under.
struct EncodeSettings {
  platform::OutputFolder* folder = nullptr;
  std::stop_token stop;      // the run's stop
  std::uint64_t budget = 0;  // bytes the run's pictures may take in all; 0: no limit
  // Bytes of the pictures already in place; a picture may take at most budget - committed.
  const std::atomic<std::uint64_t>* committed = nullptr;
  platform::LargeBlockGate* largeBlocks = nullptr;
};

// The order in which workers take the pictures offered to them.
enum class TakeOrder {
  DirectoryOrder,  // first offered, first taken
  // The picture the run waits for when nobody has taken it yet, else the one with the longest
  // data: large pictures start early instead of being left to the end, and the run still puts
  // pictures in place as fast as they come.
  LargestFirst,
};

class PictureEncoder {
 public:
  struct Job {
    std::int64_t index = 0;  // 0, 1, 2, ... in directory order
    std::span<const std::uint8_t> picture;
    std::uint8_t width = 0;
    std::string name;
  };

  virtual ~PictureEncoder() = default;
  // How many offered jobs may wait for Take at once.
  virtual std::int64_t Window() const = 0;
  virtual void Offer(Job job) = 0;
  // The picture of job `index` made into its file, once it is: waits for it. Throws what
  // encoding it threw, and ECancelled when the run's stop is requested meanwhile.
  virtual output::EncodedPicture Take(std::int64_t index) = 0;
};

// One picture at a time, encoded by Take on the calling thread.
std::unique_ptr<PictureEncoder> MakeInlineEncoder(const EncodeSettings& settings);

// `workers` threads, at most `window` jobs offered ahead. Destroying it stops the workers and
// removes the files of the pictures that were never taken.
std::unique_ptr<PictureEncoder> MakeEncoderPool(const EncodeSettings& settings, unsigned workers,
                                                std::int64_t window, TakeOrder order);

}  // namespace kelvane::extract
