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

// The threads and what all their walks share: one lock over every pool's jobs and results, and
// the pools, in the order they first offered a picture.
struct WorkerThreads::State {
  explicit State(unsigned wanted) : count(std::max(wanted, 1u)) {}

  ~State() {
    {
      const std::lock_guard lock(mutex);
      stopping = true;
    }
    offered.notify_all();
    threads.clear();  // joins
  }

  // Starts the threads the first time: how many run (0: not one could be started). Under the lock.
  unsigned StartOnce() {
    if (!started) {
      started = true;
      threads.reserve(count);
      for (unsigned i = 0; i < count; ++i) {
        try {
          threads.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
          break;  // the system's limit of threads or memory: fewer threads
        } catch (const std::bad_alloc&) {
          break;
        }
      }
    }
    return static_cast<unsigned>(threads.size());
  }

  // The pool whose job a free thread takes next, or none.
  EncoderPool* NextPool();
  void Work();

  const unsigned count;
  std::mutex mutex;
  std::condition_variable offered;
  bool stopping = false;
  bool started = false;
  std::vector<EncoderPool*> pools;
  std::vector<std::jthread> threads;  // joined before the rest goes
};

WorkerThreads::WorkerThreads(unsigned count) : state_(std::make_unique<State>(count)) {}
WorkerThreads::~WorkerThreads() = default;
unsigned WorkerThreads::Count() const {
  return state_->count;
}

// The pictures of one walk, made on worker threads, at most `limit` at once; the walk takes each
// picture's result when its turn comes. Destroying the pool stops its pictures in the making,
// waits for them and lets go of the results never taken (a file under a temporary name is
// removed with its result); the threads stay for the other pools.
class EncoderPool {
 public:
  EncoderPool(MakePicture make, std::stop_token stop, unsigned limit, TakeOrder order,
              WorkerThreads& threads)
      : make_(std::move(make)),
        stop_(std::move(stop)),
        order_(order),
        limit_(std::max(limit, 1u)),
        shared_(*threads.state_),
        forwardStop_(stop_, [this] { abort_.request_stop(); }) {}

  ~EncoderPool() {
    abort_.request_stop();
    std::unique_lock lock(shared_.mutex);
    std::erase(shared_.pools, this);
    done_.wait(lock, [this] { return making_ == 0; });
    waiting_.clear();
    lock.unlock();
    // The results go after the lock is given back: removing their files takes a while.
  }

  // Offers `job` to the threads, starting them with the first picture of the first pool (a
  // directory without one costs none): how many of them make this pool's pictures at once. 0,
  // and the job is not taken, when not one thread could be started.
  unsigned Offer(PictureJob job) {
    unsigned started = 0;
    {
      // The job's result has its place from now on, so that a worker that made it needs no
      // memory to hand it over, however little is left by then.
      const std::lock_guard lock(shared_.mutex);
      started = std::min(limit_, shared_.StartOnce());
      if (started == 0) return 0;
      if (!joined_) {
        shared_.pools.push_back(this);
        joined_ = true;
      }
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
    shared_.offered.notify_one();
    return started;
  }

  output::EncodedPicture Take(std::int64_t index) {
    std::unique_lock lock(shared_.mutex);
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

  // Under the lock: whether a free thread may take a job of this pool, and whether that job is
  // the one the walk waits for.
  bool CanTake() const { return waitingCount_ > 0 && making_ < limit_; }
  bool WaitedFor() {
    DropTakenFront();
    return waiting_.front().job.index == wanted_;
  }

  // Takes the next job and makes it, without the lock meanwhile; `lock` holds it before and after.
  void MakeNext(std::unique_lock<std::mutex>& lock) {
    std::int64_t index = 0;
    Result result;
    {
      PictureJob job = TakeWaiting();
      index = job.index;
      ++making_;
      lock.unlock();
      try {
        result = {true, make_(job, abort_.get_token()), nullptr};
      } catch (...) {
        result = {true, {}, std::current_exception()};
      }
    }  // the job goes before the lock is taken again
    lock.lock();
    results_.find(index)->second = std::move(result);
    --making_;
    done_.notify_all();
  }

 private:
  struct Result {
    bool ready = false;
    output::EncodedPicture encoded;
    std::exception_ptr error;
  };

  void DropTakenFront() {
    while (waiting_.front().taken) {
      waiting_.pop_front();
      ++firstPlace_;
    }
  }

  // The next job to take: the first offered; or, largest first, the one the run waits for when
  // it is the first still waiting, and else the one with the longest picture data (the first
  // offered of those on a tie). In logarithmic time, one job moved: the jobs stay where they
  // were offered, and the largest are found by a heap of their sizes.
  PictureJob TakeWaiting() {
    DropTakenFront();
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

  MakePicture make_;
  std::stop_token stop_;
  TakeOrder order_;
  unsigned limit_;
  WorkerThreads::State& shared_;
  // Stops the pictures in the making: when the run is stopped, and when the pool goes (after an
  // error, say).
  std::stop_source abort_;
  std::stop_callback<std::function<void()>> forwardStop_;

  // All of what follows is under the shared lock.
  std::condition_variable_any done_;
  bool joined_ = false;
  unsigned making_ = 0;       // jobs being made now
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
};

// The first pool (in the order they came) whose walk waits for a job not yet taken, else the
// first with a job to take.
EncoderPool* WorkerThreads::State::NextPool() {
  EncoderPool* first = nullptr;
  for (EncoderPool* pool : pools) {
    if (!pool->CanTake()) continue;
    if (pool->WaitedFor()) return pool;
    if (first == nullptr) first = pool;
  }
  return first;
}

void WorkerThreads::State::Work() {
  const platform::ZlibMemoryCache zlibMemory;  // this thread's, for every picture it makes
  std::unique_lock lock(mutex);
  for (;;) {
    EncoderPool* pool = nullptr;
    offered.wait(lock, [&] { return stopping || (pool = NextPool()) != nullptr; });
    if (stopping) return;
    pool->MakeNext(lock);
  }
}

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

EncoderSlot::EncoderSlot(MakePicture make, unsigned workers, TakeOrder order, std::stop_token stop,
                         WorkerThreads* shared, LightPicture light)
    : make_(std::move(make)),
      light_(std::move(light)),
      workers_(std::max(workers, 1u)),
      order_(order),
      stop_(std::move(stop)),
      shared_(shared) {
  StartPool();
}

EncoderSlot::~EncoderSlot() = default;

void EncoderSlot::StartPool() {
  pool_.reset();
  own_.reset();  // fresh threads of its own, as many as the workers now
  if (workers_ <= 1) return;
  if (shared_ == nullptr) own_ = std::make_unique<WorkerThreads>(workers_);
  pool_ = std::make_unique<EncoderPool>(make_, stop_, workers_, order_,
                                        shared_ != nullptr ? *shared_ : *own_);
}

bool EncoderSlot::HasRoom() const {
  const std::int64_t window = pool_ ? kJobsAheadPerWorker * workers_ : 1;
  return static_cast<std::int64_t>(offered_.size()) < window;
}

void EncoderSlot::Offer(PictureJob job) {
  job.light = light_ && light_(job);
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
  if (!pool_ || job.light) return;
  const unsigned started = pool_->Offer(job);
  if (started == 0) {
    // Not one thread could be started: the walk's own thread makes the pictures.
    pool_.reset();
    own_.reset();
    workers_ = 1;
    return;
  }
  workers_ = started;
}

bool EncoderSlot::LetWorkersGo(std::exception_ptr error) {
  if (!pool_ || WantOf(error) != Want::Memory) return false;
  pool_.reset();  // stops the threads and lets go of what they made
  own_.reset();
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
  if (!pool_ || taken.light) return make_(taken, stop_);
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
  own_.reset();
  output::EncodedPicture made = make_(job, stop_);
  if (wantOfMemory) workers_ = std::max(workers_ / 2, 1u);
  OfferAllAgain();
  return made;
}

}  // namespace kelvane::extract
