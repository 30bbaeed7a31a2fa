// One invocation of kelvane-extract: each SOURCE extracted, listed or tested in turn, in the
// form the options ask for (the text log, a table, a test's lines, or JSON Lines), and the
// outcome over all of them.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/console.h"

namespace kelvane::cli {

class Session {
 public:
  // `args` and `out` must outlive the session; `stop` ends the source in hand.
  Session(const Arguments& args, StandardOutput& out, std::stop_token stop);

  enum class Outcome { Ran, Failed, Interrupted };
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
  // A run that went to its end: it failed only when it skipped entries under --strict.
  Outcome Completed(const std::string& source, std::int64_t skipped);
  // The line before a source's output when there are several: "==> SOURCE <==".
  void Heading(const std::string& source);

  const Arguments& args_;
  StandardOutput& out_;
  std::stop_token stop_;
  std::size_t taken_ = 0;
  std::vector<std::string> failed_;
};

}  // namespace kelvane::cli
