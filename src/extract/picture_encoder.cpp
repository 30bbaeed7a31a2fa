#include "extract/picture_encoder.h"

#include <algorithm>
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

output::EncodedPicture Encode(const EncodeSettings& settings, const PictureEncoder::Job& job,
                              std::stop_token stop) {
  platform::WriteLimits limits;
  limits.stop = std::move(stop);
  limits.budget = settings.budget;
  if (settings.budget != 0) {
    // The pictures before this one take at least this much once they are in place: a file past
    // what is left now is past what will be left then.
    const std::uint64_t committed = settings.committed->load(std::memory_order_acquire);
    limits.maxBytes = settings.budget - std::min(committed, settings.budget);
  }
  return output::EncodePicture(*settings.folder, job.name, job.picture, job.width, limits,
                               settings.largeBlocks);
}

class InlineEncoder final : public PictureEncoder {
 public:
  explicit InlineEncoder(const EncodeSettings& settings) : settings_(settings) {}

  std::int64_t Window() const override { return 1; }
  void Offer(Job job) override { job_ = std::move(job); }
  output::EncodedPicture Take(std::int64_t index) override {
    if (!job_ || job_->index != index) throw platform::Exception("no picture was offered");
    Job job = std::move(*job_);
    job_.reset();
    return Encode(settings_, job, settings_.stop);
  }

 private:
  EncodeSettings settings_;
  std::optional<Job> job_;
};

class EncoderPool final : public PictureEncoder {
 public:
  EncoderPool(const EncodeSettings& settings, unsigned workers, std::int64_t window,
              TakeOrder order)
      : settings_(settings),
        window_(window),
        order_(order),
        workerCount_(workers),
        forwardStop_(settings.stop, [this] { abort_.request_stop(); }) {}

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

  void Offer(Job job) override {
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
    if (!done_.wait(lock, settings_.stop, [&] { return results_.contains(index); })) {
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
  Job TakeWaiting() {
    auto next = waiting_.begin();
    if (order_ == TakeOrder::LargestFirst && next->index != wanted_) {
      next = std::max_element(waiting_.begin(), waiting_.end(), [](const Job& a, const Job& b) {
        return a.picture.size() < b.picture.size();
      });
    }
    Job job = std::move(*next);
    waiting_.erase(next);
    return job;
  }

  void Work() {
    const platform::ZlibMemoryCache zlibMemory;  // this thread's, for every picture it makes
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        offered_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_) return;
        job = TakeWaiting();
      }
      Result result = [&]() -> Result {
        try {
          return {Encode(settings_, job, abort_.get_token()), nullptr};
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

  EncodeSettings settings_;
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
  std::int64_t wanted_ = -1;  // the job the run waits for
  std::vector<Job> waiting_;  // in the order offered
  std::map<std::int64_t, Result> results_;
  std::vector<std::jthread> workers_;  // last: joined before the rest goes
};

}  // namespace

std::unique_ptr<PictureEncoder> MakeInlineEncoder(const EncodeSettings& settings) {
  return std::make_unique<InlineEncoder>(settings);
}

std::unique_ptr<PictureEncoder> MakeEncoderPool(const EncodeSettings& settings, unsigned workers,
                                                std::int64_t window, TakeOrder order) {
  return std::make_unique<EncoderPool>(settings, workers, window, order);
}

}  // namespace kelvane::extract
