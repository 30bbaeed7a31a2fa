#include "extract/encoder_slot.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <queue>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/exceptions.h"
#include "platform/zlib_memory.h"

namespace kelvane::extract {

// Worker threads that make the pictures offered to them; the walk takes each picture's result
// when its turn comes. Destroying the pool stops the workers and lets go of the results never
// taken (a file under a temporary name is removed with its result).
class EncoderPool {
 public:
  EncoderPool(MakePicture make, std::stop_token stop, unsigned workers, TakeOrder order)
      : make_(std::move(make)),
        stop_(std::move(stop)),
        order_(order),
        workerCount_(workers),
        forwardStop_(stop_, [this] { abort_.request_stop(); }) {}

  ~EncoderPool() {
    abort_.request_stop();
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    offered_.notify_all();
    workers_.clear();  // joins; files of results never taken are removed with them
  }

  // Offers `job` to the workers, starting them with the first picture (a directory without one
  // costs none). Threads that cannot be started are done without; false, and the job is not
  // taken, when not one could be.
  bool Offer(PictureJob job) {
    if (workers_.empty()) {
      workers_.reserve(workerCount_);
      for (unsigned i = 0; i < workerCount_; ++i) {
        try {
          workers_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
          break;  // the system's limit of threads or memory: fewer threads
        } catch (const std::bad_alloc&) {
          break;
        }
      }
      if (workers_.empty()) return false;
    }
    {
      // The job's result has its place from now on, so that a worker that made it needs no
      // memory to hand it over, however little is left by then.
      const std::lock_guard lock(mutex_);
      const auto [result, added] = results_.try_emplace(job.index);
      try {
        const std::size_t size = job.picture.data.size();
        waiting_.push_back({std::move(job), false});
        if (order_ == TakeOrder::LargestFirst) {
          try {
            largest_.emplace(size, -(firstPlace_ + static_cast<std::int64_t>(waiting_.size()) - 1));
          } catch (...) {
            waiting_.pop_back();
            throw;
          }
        }
        ++waitingCount_;
      } catch (...) {
        results_.erase(result);
        throw;
      }
    }
    offered_.notify_one();
    return true;
  }

  unsigned Started() const { return static_cast<unsigned>(workers_.size()); }

  output::EncodedPicture Take(std::int64_t index) {
    std::unique_lock lock(mutex_);
    wanted_ = index;
    const auto place = results_.find(index);
    assert(place != results_.end() && "a picture is taken only once offered");
    if (!done_.wait(lock, stop_, [&] { return place->second.ready; })) {
      throw platform::ECancelled();
    }
    auto node = results_.extract(place);
    lock.unlock();
    Result& result = node.mapped();
    if (result.error) std::rethrow_exception(result.error);
    return std::move(result.encoded);
  }

 private:
  struct Result {
    bool ready = false;
    output::EncodedPicture encoded;
    std::exception_ptr error;
  };

  // The next job to take: the first offered; or, largest first, the one the run waits for when
  // it is the first still waiting, and else the one with the longest picture data (the first
  // offered of those on a tie). In logarithmic time, one job moved: the jobs stay where they
  // were offered, and the largest are found by a heap of their sizes.
  PictureJob TakeWaiting() {
    while (waiting_.front().taken) {
      waiting_.pop_front();
      ++firstPlace_;
    }
    Waiting* next = &waiting_.front();
    if (order_ == TakeOrder::LargestFirst && next->job.index != wanted_) {
      for (;;) {
        const std::int64_t place = -largest_.top().second;
        largest_.pop();
        // A job taken already (as the one waited for) leaves its size behind in the heap.
        if (place >= firstPlace_ && !waiting_[Offset(place)].taken) {
          next = &waiting_[Offset(place)];
          break;
        }
      }
    }
    next->taken = true;
    --waitingCount_;
    return std::move(next->job);
  }

  std::size_t Offset(std::int64_t place) const {
    return static_cast<std::size_t>(place - firstPlace_);
  }

  void Work() {
    const platform::ZlibMemoryCache zlibMemory;  // this thread's, for every picture it makes
    for (;;) {
      PictureJob job;
      {
        std::unique_lock lock(mutex_);
        offered_.wait(lock, [this] { return stopping_ || waitingCount_ > 0; });
        if (stopping_) return;
        job = TakeWaiting();
      }
      Result result = [&]() -> Result {
        try {
          return {true, make_(job, abort_.get_token()), nullptr};
        } catch (...) {
          return {true, {}, std::current_exception()};
        }
      }();
      {
        const std::lock_guard lock(mutex_);
        results_.find(job.index)->second = std::move(result);
      }
      done_.notify_all();
    }
  }

  MakePicture make_;
  std::stop_token stop_;
  TakeOrder order_;
  unsigned workerCount_;
  // Stops the workers: when the run is stopped, and when the pool goes (after an error, say).
  std::stop_source abort_;
  std::stop_callback<std::function<void()>> forwardStop_;

  std::mutex mutex_;
  std::condition_variable offered_;
  std::condition_variable_any done_;
  bool stopping_ = false;
  std::int64_t wanted_ = -1;  // the job the run waits for
  struct Waiting {
    PictureJob job;
    bool taken = false;
  };
  // Every job offered from the first one not yet taken on, in the order offered: the job offered
  // at `place` (counted from the pool's first) is waiting_[place - firstPlace_].
  std::deque<Waiting> waiting_;
  std::int64_t firstPlace_ = 0;
  std::size_t waitingCount_ = 0;  // of those, the ones not yet taken
  // Largest first: the data size and the place (negated: the first offered wins a tie) of every
  // job offered, those taken already too until they come to the top.
  std::priority_queue<std::pair<std::size_t, std::int64_t>> largest_;
  std::map<std::int64_t, Result> results_;
  std::vector<std::jthread> workers_;  // last: joined before the rest goes
};

// ---- EncoderSlot ----

namespace {

// Pictures offered to the workers ahead of the one the walk waits for, per worker.
constexpr std::int64_t kJobsAheadPerWorker = 4096;

// Whether `error` tells of a want of memory or of room, which threads working ahead may have
// caused: a file that could not be made or written, memory or a thread that could not be had.
enum class Want { None, Room, Memory };
Want WantOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const platform::EStreamError&) {
    return Want::Room;
  } catch (const platform::EOutOfMemory&) {
    return Want::Memory;
  } catch (const std::bad_alloc&) {
    return Want::Memory;
  } catch (const std::system_error& e) {
    const bool memory = e.code() == std::errc::not_enough_memory ||
                        e.code() == std::errc::resource_unavailable_try_again;
    return memory ? Want::Memory : Want::None;
  } catch (...) {
    return Want::None;
  }
}

}  // namespace

EncoderSlot::EncoderSlot(MakePicture make, unsigned workers, TakeOrder order, std::stop_token stop)
    : make_(std::move(make)),
      workers_(std::max(workers, 1u)),
      order_(order),
      stop_(std::move(stop)) {
  StartPool();
}

EncoderSlot::~EncoderSlot() = default;

void EncoderSlot::StartPool() {
  pool_.reset();
  if (workers_ > 1) pool_ = std::make_unique<EncoderPool>(make_, stop_, workers_, order_);
}

bool EncoderSlot::HasRoom() const {
  const std::int64_t window = pool_ ? kJobsAheadPerWorker * workers_ : 1;
  return static_cast<std::int64_t>(offered_.size()) < window;
}

void EncoderSlot::Offer(PictureJob job) {
  try {
    offered_.push_back(std::move(job));
  } catch (...) {
    if (!LetWorkersGo(std::current_exception())) throw;
    offered_.push_back(std::move(job));  // with the workers gone, a want of memory is the walk's
    OfferAllAgain();
    return;
  }
  try {
    OfferToPool(offered_.back());
  } catch (...) {
    if (!LetWorkersGo(std::current_exception())) throw;
    OfferAllAgain();
  }
}

void EncoderSlot::OfferToPool(const PictureJob& job) {
  if (!pool_) return;
  if (!pool_->Offer(job)) {
    // Not one thread could be started: the walk's own thread makes the pictures.
    pool_.reset();
    workers_ = 1;
    return;
  }
  workers_ = pool_->Started();
}

bool EncoderSlot::LetWorkersGo(std::exception_ptr error) {
  if (!pool_ || WantOf(error) != Want::Memory) return false;
  pool_.reset();  // stops the threads and lets go of what they made
  workers_ = std::max(workers_ / 2, 1u);
  return true;
}

void EncoderSlot::OfferAllAgain() {
  for (;;) {
    StartPool();
    try {
      for (const PictureJob& waiting : offered_) OfferToPool(waiting);
      return;
    } catch (...) {
      if (!LetWorkersGo(std::current_exception())) throw;
    }
  }
}

output::EncodedPicture EncoderSlot::Take(std::int64_t index) {
  const auto job = std::find_if(offered_.begin(), offered_.end(),
                                [index](const PictureJob& j) { return j.index == index; });
  assert(job != offered_.end() && "a picture is taken only once offered");
  const PictureJob taken = std::move(*job);
  offered_.erase(job);
  if (!pool_) return make_(taken, stop_);
  std::exception_ptr error;
  try {
    return pool_->Take(index);
  } catch (const platform::ECancelled&) {
    throw;
  } catch (...) {
    error = std::current_exception();
  }
  const Want want = WantOf(error);
  if (want == Want::None) std::rethrow_exception(error);
  return TakeAgainAlone(taken, want == Want::Memory);
}

output::EncodedPicture EncoderSlot::TakeAgainAlone(const PictureJob& job, bool wantOfMemory) {
  pool_.reset();  // stops the threads and lets go of what they made
  output::EncodedPicture made = make_(job, stop_);
  if (wantOfMemory) workers_ = std::max(workers_ / 2, 1u);
  OfferAllAgain();
  return made;
}

}  // namespace kelvane::extract
