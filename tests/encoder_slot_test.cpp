// The encoder's threads and the walk's own thread running short of memory. This program replaces
// the global allocation functions so that a test can fail one chosen allocation of its thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "extract/encoder_slot.h"

namespace {

// Allocations of this thread to let pass before one fails; none fails while it is 0.
thread_local int allocationsBeforeFailure = 0;

void* Allocate(std::size_t size) {
  if (allocationsBeforeFailure > 0 && --allocationsBeforeFailure == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace kelvane::extract {
namespace {

constexpr int kPictures = 12;

// A picture "made" by a worker: no file, its data start standing in for what the stream took.
output::EncodedPicture MakeStandIn(const PictureJob& job, std::stop_token) {
  output::EncodedPicture made;
  made.consumed = job.index * 10;
  return made;
}

PictureJob JobFor(int index) {
  // A name longer than any short-string buffer, so that offering the job allocates.
  return {index, {}, "picture-with-a-long-name-" + std::to_string(index) + ".png"};
}

// Offers every picture, the `failing`-th allocation of this thread failing on the way, and takes
// them all in order. False when the offers made fewer allocations than that.
bool OfferAndTakeAll(EncoderSlot& slot, int failing) {
  std::vector<PictureJob> jobs;
  for (int i = 0; i < kPictures; ++i) jobs.push_back(JobFor(i));
  allocationsBeforeFailure = failing;
  for (PictureJob& job : jobs) slot.Offer(std::move(job));
  const bool failed = allocationsBeforeFailure == 0;
  allocationsBeforeFailure = 0;
  for (int i = 0; i < kPictures; ++i) EXPECT_EQ(slot.Take(i).consumed, i * 10) << "picture " << i;
  return failed;
}

// Memory that runs out on the walk's thread while threads work ahead is theirs: whichever of
// the walk's allocations fails while it offers pictures to them (its own list, the threads'
// start, their queue, the place of a result), every picture is made all the same.
TEST(EncoderSlot, WantOfMemoryWhileOfferingToThreadsLetsThemGo) {
  for (const TakeOrder order : {TakeOrder::DirectoryOrder, TakeOrder::LargestFirst}) {
    int failing = 1;
    for (;; ++failing) {
      SCOPED_TRACE("allocation " + std::to_string(failing));
      std::stop_source stop;
      EncoderSlot slot(MakeStandIn, 8, order, stop.get_token());
      bool failed = false;
      ASSERT_NO_THROW(failed = OfferAndTakeAll(slot, failing));
      if (!failed) break;
    }
    // The threads' start alone makes eight.
    EXPECT_GT(failing, 8 + kPictures);
  }
}

// With no threads at all, a want of memory on the walk's thread is the walk's own.
TEST(EncoderSlot, WantOfMemoryWithoutThreadsIsTheWalks) {
  std::stop_source stop;
  EncoderSlot slot(MakeStandIn, 1, TakeOrder::DirectoryOrder, stop.get_token());
  allocationsBeforeFailure = 1;
  EXPECT_THROW(slot.Offer(JobFor(0)), std::bad_alloc);
  allocationsBeforeFailure = 0;
}

}  // namespace
}  // namespace kelvane::extract
