// One invocation of kelvane-extract: each SOURCE extracted, listed or tested, in the form the
// options ask for (the text log, a table, a test's lines, or JSON Lines), and the outcome over
// all of them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/console.h"
#include "cli/image_folders.h"
#include "kelvane/kelvane.h"

namespace kelvane::cli {

class OrderedOutput;
class SourceOutput;

class Session {
 public:
  // `args` and `out` must outlive the session; `stop` ends the sources in hand, and so does a
  // reader of standard output that has gone (a pipe closed by `head`, say).
  Session(const Arguments& args, StandardOutput& out, std::stop_token stop);
  ~Session();

  // Interrupted: stopped by `stop`; ReaderGone: stopped because nobody reads the output any more.
  enum class Outcome { Ran, Failed, Interrupted, ReaderGone };
  // Extracts, lists or tests each of `sources`, up to one a thread side by side, their pictures
  // made on one set of threads; each source's output as if they were taken one after another,
  // in their order. Ends once the sources in hand are through after a stop.
  void TakeAll(const std::vector<std::string>& sources);
  // After the last source: with several, one line on standard error of how many failed and
  // which.
  void Finish();
  // Whether every source taken ran (or was looked into) to its end.
  bool AllRan() const;

 private:
  struct Job;
  // How many sources of `sources` are taken side by side.
  unsigned SourcesAtOnce(std::size_t sources) const;
  // Takes sources until there is none left or the command stops, their output through
  // `ordered`, or straight to the console without it.
  void Runner(const std::vector<std::string>& sources, OrderedOutput* ordered);
  // The next source, once it may be taken; none when there is none left or the command stops.
  std::optional<Job> Next(const std::vector<std::string>& sources, OrderedOutput* ordered);
  // The source of `job` is through.
  void Through(Job& job, Outcome outcome, OrderedOutput* ordered);

  Outcome Take(Job& job);
  Outcome Extract(Job& job);
  Outcome Inspect(SourceOutput& out, const std::string& source);
  // Writes the icon file of `source` (--ico).
  Outcome Icon(SourceOutput& out, const std::string& source);
  // --stdout: the file of the one picture chosen, on standard output.
  Outcome PictureToOutput(SourceOutput& out, const std::string& source);
  // The outcome of a run that was stopped.
  Outcome Stopped(SourceOutput& out, const std::string& source);
  // The outcome of a run or a look that `error` ended: said on standard error, unless it was
  // stopped.
  Outcome Failed(SourceOutput& out, const std::string& source, const Error& error);
  // A run that went to its end: it failed when pictures lie outside the source, or when it
  // skipped entries under --strict.
  Outcome Completed(SourceOutput& out, const std::string& source, const Counts& counts);
  // --open: the image folder in the file manager, or the gallery page in the browser.
  void OpenFolder(SourceOutput& out, const std::string& source, const ExtractSummary& summary);
  // Says so when a choice of entries took none of the `taken` entries of a source.
  void NothingChosen(SourceOutput& out, const std::string& source, std::int64_t taken);
  // The line before a source's output when there are several: "==> SOURCE <==".
  void Heading(Job& job);

  const Arguments& args_;
  StandardOutput& out_;
  // Stops the runs when `stop` is requested or when the reader of standard output has gone.
  std::stop_source quit_;
  std::stop_callback<std::function<void()>> forwardStop_;
  std::shared_ptr<Workers> workers_;  // when sources are taken side by side
  unsigned atOnce_ = 1;               // sources taken side by side at most

  // Under the lock:
  std::mutex mutex_;
  std::condition_variable_any changed_;  // a source is through
  ImageFolders folders_;
  std::size_t next_ = 0;  // the sources taken so far
  std::size_t inHand_ = 0;
  std::uint64_t bytesInHand_ = 0;
  std::size_t through_ = 0;
  std::vector<Outcome> outcomes_;  // of each source taken
};

}  // namespace kelvane::cli
