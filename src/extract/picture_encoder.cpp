#include "extract/picture_encoder.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/exceptions.h"
#include "platform/zlib_memory.h"

namespace kelvane::extract {
namespace {

// Pictures offered to the workers ahead of the one the walk waits for, per worker.
constexpr std::int64_t kJobsAheadPerWorker = 4096;

class InlineEncoder final : public PictureEncoder {
 public:
  InlineEncoder(MakePicture make, std::stop_token stop)
      : make_(std::move(make)), stop_(std::move(stop)) {}

  std::int64_t Window() const override { return 1; }
  void Offer(PictureJob job) override { job_ = std::move(job); }
  output::EncodedPicture Take(std::int64_t index) override {
    assert(job_ && job_->index == index && "a picture is taken only once offered");
    static_cast<void>(index);
    PictureJob job = std::move(*job_);
    job_.reset();
    return make_(job, stop_);
  }

 private:
  MakePicture make_;
  std::stop_token stop_;
  std::optional<PictureJob> job_;
};

class EncoderPool final : public PictureEncoder {
 public:
  EncoderPool(MakePicture make, std::stop_token stop, unsigned workers, std::int64_t window,
              TakeOrder order)
      : make_(std::move(make)),
        stop_(std::move(stop)),
        window_(window),
        order_(order),
        workerCount_(workers),
        forwardStop_(stop_, [this] { abort_.request_stop(); }) {}

  ~EncoderPool() override {
    abort_.request_stop();
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    offered_.notify_all();
    workers_.clear();  // joins; files of results never taken are removed with them
  }

  std::int64_t Window() const override { return window_; }

  void Offer(PictureJob job) override {
    // The threads start with the first picture: a directory without one costs none.
    if (workers_.empty()) {
      for (unsigned i = 0; i < workerCount_; ++i) workers_.emplace_back([this] { Work(); });
    }
    {
      const std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(job));
    }
    offered_.notify_one();
  }

  output::EncodedPicture Take(std::int64_t index) override {
    std::unique_lock lock(mutex_);
    wanted_ = index;
    if (!done_.wait(lock, stop_, [&] { return results_.contains(index); })) {
      throw platform::ECancelled();
    }
    auto node = results_.extract(index);
    lock.unlock();
    Result& result = node.mapped();
    if (result.error) std::rethrow_exception(result.error);
    return std::move(result.encoded);
  }

 private:
  struct Result {
    output::EncodedPicture encoded;
    std::exception_ptr error;
  };

  // The next job to take: the first offered; or the one the run waits for, when nobody has
  // taken it yet, and else the one with the longest picture data (the first of those on a tie).
  PictureJob TakeWaiting() {
    auto next = waiting_.begin();
    if (order_ == TakeOrder::LargestFirst && next->index != wanted_) {
      next = std::max_element(waiting_.begin(), waiting_.end(),
                              [](const PictureJob& a, const PictureJob& b) {
                                return a.picture.data.size() < b.picture.data.size();
                              });
    }
    PictureJob job = std::move(*next);
    waiting_.erase(next);
    return job;
  }

  void Work() {
    const platform::ZlibMemoryCache zlibMemory;  // this thread's, for every picture it makes
    for (;;) {
      PictureJob job;
      {
        std::unique_lock lock(mutex_);
        offered_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_) return;
        job = TakeWaiting();
      }
      Result result = [&]() -> Result {
        try {
          return {make_(job, abort_.get_token()), nullptr};
        } catch (...) {
          return {{}, std::current_exception()};
        }
      }();
      {
        const std::lock_guard lock(mutex_);
        results_.emplace(job.index, std::move(result));
      }
      done_.notify_all();
    }
  }

  MakePicture make_;
  std::stop_token stop_;
  std::int64_t window_;
  TakeOrder order_;
  unsigned workerCount_;
  // Stops the workers: when the run is stopped, and when the pool goes (after an error, say).
  std::stop_source abort_;
  std::stop_callback<std::function<void()>> forwardStop_;

  std::mutex mutex_;
  std::condition_variable offered_;
  std::condition_variable_any done_;
  bool stopping_ = false;
  std::int64_t wanted_ = -1;         // the job the run waits for
  std::vector<PictureJob> waiting_;  // in the order offered
  std::map<std::int64_t, Result> results_;
  std::vector<std::jthread> workers_;  // last: joined before the rest goes
};

}  // namespace

std::unique_ptr<PictureEncoder> MakeInlineEncoder(MakePicture make, std::stop_token stop) {
  return std::make_unique<InlineEncoder>(std::move(make), std::move(stop));
}

std::unique_ptr<PictureEncoder> MakeEncoderPool(MakePicture make, std::stop_token stop,
                                                unsigned workers, std::int64_t window,
                                                TakeOrder order) {
  return std::make_unique<EncoderPool>(std::move(make), std::move(stop), workers, window, order);
}

// ---- EncoderSlot ----

EncoderSlot::EncoderSlot(MakePicture make, unsigned workers, TakeOrder order, std::stop_token stop)
    : make_(std::move(make)),
      workers_(std::max(workers, 1u)),
      order_(order),
      stop_(std::move(stop)),
      encoder_(StartEncoder()) {}

EncoderSlot::~EncoderSlot() = default;

std::unique_ptr<PictureEncoder> EncoderSlot::StartEncoder() {
  if (workers_ <= 1) return MakeInlineEncoder(make_, stop_);
  return MakeEncoderPool(make_, stop_, workers_, kJobsAheadPerWorker * workers_, order_);
}

bool EncoderSlot::HasRoom() const {
  return static_cast<std::int64_t>(offered_.size()) < encoder_->Window();
}

void EncoderSlot::Offer(PictureJob job) {
  offered_.push_back(job);
  encoder_->Offer(std::move(job));
}

output::EncodedPicture EncoderSlot::Take(std::int64_t index) {
  const auto job = std::find_if(offered_.begin(), offered_.end(),
                                [index](const PictureJob& j) { return j.index == index; });
  assert(job != offered_.end() && "a picture is taken only once offered");
  const PictureJob taken = std::move(*job);
  offered_.erase(job);
  try {
    return encoder_->Take(index);
  } catch (const platform::EStreamError&) {
    if (workers_ <= 1) throw;
  } catch (const platform::EOutOfMemory&) {
    if (workers_ <= 1) throw;
  }
  return TakeAgainAlone(taken);
}

output::EncodedPicture EncoderSlot::TakeAgainAlone(const PictureJob& job) {
  encoder_.reset();  // stops the threads and lets go of what they made
  output::EncodedPicture made = make_(job, stop_);
  encoder_ = StartEncoder();
  for (const PictureJob& waiting : offered_) encoder_->Offer(waiting);
  return made;
}

}  // namespace kelvane::extract
