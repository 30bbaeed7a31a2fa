// Where the output of one source goes when one command takes several side by side: each
// source's lines in its own order, and the sources one after another in the order they were
// opened, as if taken one at a time. The first source not yet through writes straight to the
// console; the lines of those after it are kept until their turn.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console.h"

namespace kelvane::cli {

class OrderedOutput;

// One source's output: straight to the console, or through an OrderedOutput. May be used from
// any one thread at a time.
class SourceOutput {
 public:
  // Straight to `out`, for a command that takes its sources one at a time.
  explicit SourceOutput(StandardOutput& out) : out_(out) {}
  SourceOutput(OrderedOutput& ordered, StandardOutput& out, std::size_t place)
      : out_(out), ordered_(&ordered), place_(place) {}

  void WriteLine(std::string_view line);
  // "kelvane-extract: SOURCE: MESSAGE" on standard error, after the lines written so far.
  void Report(std::string_view source, std::string_view message);
  // The progress line; left out while the source waits for its turn.
  void ShowProgress(std::string_view text);
  bool ErrorIsTerminal() const { return out_.ErrorIsTerminal(); }
  bool ReaderGone() const;

 private:
  StandardOutput& out_;
  OrderedOutput* ordered_ = nullptr;
  std::size_t place_ = 0;
};

class OrderedOutput {
 public:
  // `out` must outlive this; it is written to under this object's lock only.
  explicit OrderedOutput(StandardOutput& out) : out_(out) {}
  // The output of the next source, after those opened before.
  SourceOutput Open();
  // Source `place` is through: its lines go out once those before it are through.
  void Close(std::size_t place);
  // The place of the first source not yet through.
  std::size_t First() const;
  bool ReaderGone() const;

 private:
  friend class SourceOutput;
  enum class Stream { Output, Error, Progress };
  struct Line {
    Stream stream;
    std::string source;  // of a report
    std::string text;
  };
  void Write(std::size_t place, Line line);
  // Writes `line` to the console, under the lock.
  void Put(const Line& line);

  struct Source {
    std::vector<Line> kept;
    bool closed = false;
  };
  StandardOutput& out_;
  mutable std::mutex mutex_;
  std::deque<Source> open_;  // from the one whose turn it is on
  std::size_t first_ = 0;    // the place of open_.front()
  std::size_t opened_ = 0;
};

}  // namespace kelvane::cli
