// One invocation of kelvane-extract: each SOURCE extracted, listed or tested in turn, in the
// form the options ask for (the text log, a table, a test's lines, or JSON Lines), and the
// outcome over all of them.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/console.h"
#include "cli/image_folders.h"
#include "kelvane/kelvane.h"

namespace kelvane::cli {

class Session {
 public:
  // `args` and `out` must outlive the session; `stop` ends the source in hand, and so does a
  // reader of standard output that has gone (a pipe closed by `head`, say).
  Session(const Arguments& args, StandardOutput& out, std::stop_token stop);

  // Interrupted: stopped by `stop`; ReaderGone: stopped because nobody reads the output any more.
  enum class Outcome { Ran, Failed, Interrupted, ReaderGone };
  // Extracts, lists or tests `source`.
  Outcome Take(const std::string& source);
  // After the last source: with several, one line on standard error of how many failed and
  // which.
  void Finish();
  // Whether every source taken ran (or was looked into) to its end.
  bool AllRan() const { return failed_.empty(); }

 private:
  Outcome Extract(const std::string& source);
  Outcome Inspect(const std::string& source);
  // Writes the icon file of `source` (--ico).
  Outcome Icon(const std::string& source);
  // The outcome of a run that was stopped.
  Outcome Stopped(const std::string& source);
  // The outcome of a run or a look that `error` ended: said on standard error, unless it was
  // stopped.
  Outcome Failed(const std::string& source, const Error& error);
  // A run that went to its end: it failed when pictures lie outside the source, or when it
  // skipped entries under --strict.
  Outcome Completed(const std::string& source, const Counts& counts);
  // --open: the image folder in the file manager, or the gallery page in the browser.
  void OpenFolder(const std::string& source, const ExtractSummary& summary);
  // Says so when a choice of entries took none of the `taken` entries of a source.
  void NothingChosen(const std::string& source, std::int64_t taken);
  // The line before a source's output when there are several: "==> SOURCE <==".
  void Heading(const std::string& source);

  const Arguments& args_;
  StandardOutput& out_;
  // Stops a run when `stop` is requested or when the reader of standard output has gone.
  std::stop_source quit_;
  std::stop_callback<std::function<void()>> forwardStop_;
  ImageFolders folders_;
  std::size_t taken_ = 0;
  std::vector<std::string> failed_;
};

}  // namespace kelvane::cli
