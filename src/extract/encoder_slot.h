// Making the pictures of a walk, one at a time on the walk's own thread or on worker threads.
// Either way the walk offers pictures ahead of their turn and takes them in directory order; a
// worker may make a picture (its file under a temporary name, say) as soon as it is offered.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "output/picture_output.h"

namespace kelvane::extract {

// One picture to make: the directory entry's index, the picture, and its file's name.
struct PictureJob {
  std::int64_t index = 0;
  output::Picture picture;
  std::string fileName;
  // Made on the walk's own thread when its turn comes: too little work to hand to a worker.
  bool light = false;
};

// Which pictures are light (PictureJob::light).
using LightPicture = std::function<bool(const PictureJob&)>;

// What making a picture is: for an extraction its file under a temporary name, for an
// inspection its data inflated. Called on any thread; `stop` asks it to give up (ECancelled).
using MakePicture = std::function<output::EncodedPicture(const PictureJob&, std::stop_token stop)>;

// The order in which workers take the pictures offered to them.
enum class TakeOrder {
  DirectoryOrder,  // first offered, first taken
  // The picture the walk waits for when nobody has taken it yet, else the one with the longest
  // data: large pictures start early instead of being left to the end, and the walk still takes
  // pictures as fast as they come.
  LargestFirst,
};

class EncoderPool;

// Threads that make the pictures of several walks side by side, started once for all of them (a
// command over many sources): a free thread takes the picture a walk waits for, of the walk that
// came first, and else the next picture of the first walk with one to take. The threads start
// with the first picture offered. Must outlive every slot that uses it.
class WorkerThreads {
 public:
  explicit WorkerThreads(unsigned count);
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  unsigned Count() const;

 private:
  friend class EncoderPool;
  struct State;
  std::unique_ptr<State> state_;
};

// The walk's encoder: worker threads, or the walk's own thread when there is one worker. The
// outcome never depends on how many there are:
// - A thread that cannot be started means fewer threads, down to none: then each picture is
//   made on the walk's thread when its turn comes.
// - Given threads that other walks share, it makes its pictures there, at most `workers` at once,
//   instead of starting threads of its own; the rules below hold as they do for its own threads.
// - A picture that fails for want of memory or of room (a disk, a memory or a process table
//   filled by the pictures made ahead) while threads work ahead is made again alone, as a walk
//   on one thread would make it: their work is thrown away, and only a failure then is the
//   picture's own. The pictures offered after it go to fresh threads, half as many after a
//   want of memory.
// - The walk's own thread may run short of memory as well, while it offers a picture to threads
//   that fill the memory (their stacks, the pictures they make): then the threads and their work
//   go, and every picture not yet taken is offered again to half as many.
class EncoderSlot {
 public:
  // `light`, when given, tells the pictures too light to hand over: made on the walk's thread.
  EncoderSlot(MakePicture make, unsigned workers, TakeOrder order, std::stop_token stop,
              WorkerThreads* shared = nullptr, LightPicture light = {});
  ~EncoderSlot();
  EncoderSlot(const EncoderSlot&) = delete;
  EncoderSlot& operator=(const EncoderSlot&) = delete;

  // Whether another picture may be offered ahead of the walk.
  bool HasRoom() const;
  void Offer(PictureJob job);
  // The picture of the job offered for entry `index`, once it is made: waits for it. Throws what
  // making it threw, and ECancelled when the walk's stop is requested meanwhile.
  output::EncodedPicture Take(std::int64_t index);

 private:
  void StartPool();
  void OfferToPool(const PictureJob& job);
  // After a want of memory on the walk's own thread while workers work ahead: lets the workers
  // and what they made go, and halves their number. False when there were none to let go, or
  // the error is not a want of memory: then it is the walk's own.
  bool LetWorkersGo(std::exception_ptr error);
  // Offers every picture not yet taken to a fresh pool, halving it again on a want of memory.
  void OfferAllAgain();
  output::EncodedPicture TakeAgainAlone(const PictureJob& job, bool wantOfMemory);

  MakePicture make_;
  LightPicture light_;
  unsigned workers_;
  TakeOrder order_;
  std::stop_token stop_;
  std::deque<PictureJob> offered_;  // offered and not yet taken, in the order offered
  WorkerThreads* shared_;
  std::unique_ptr<WorkerThreads> own_;  // when no threads are shared: the pool's own
  std::unique_ptr<EncoderPool> pool_;   // none: pictures are made on the walk's thread
};

}  // namespace kelvane::extract
