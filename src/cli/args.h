// The command line of kelvane-extract.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::cli {

inline constexpr std::string_view kProgramName = "kelvane-extract";

// Exit statuses. A run stopped by a signal exits with 128 + the signal's number (130 for an
// interrupt, 143 for a termination request).
inline constexpr int kExitSuccess = 0;    // every run ran to its end
inline constexpr int kExitRunFailed = 1;  // at least one run failed (or, with --strict, skipped)
inline constexpr int kExitUsage = 2;      // the command line was not understood

struct Arguments {
  enum class Action { Run, Help, Version, UsageError };
  Action action = Action::Run;
  bool open = false;
  bool quiet = false;
  bool strict = false;                     // a run that skipped pictures counts as failed
  bool wait = false;                       // wait for another run writing into the same folder
  std::optional<std::uint64_t> maxOutput;  // --max-output BYTES; 0 lifts the limit
  unsigned jobs = 0;  // --jobs N: threads that encode pictures; 0: one a hardware thread
  std::vector<std::string> sources;
  std::string error;  // what was wrong, for UsageError
};

// Reads the arguments after the program name, as GNU tools do: options may come anywhere, a long
// option takes its value as "--jobs=4" or "--jobs 4", short ones cluster ("-qo") and take theirs
// as "-j4" or "-j 4", "-" is a source and "--" makes every later argument a source.
Arguments ParseArgs(std::span<const std::string_view> args);

// The text printed by --help.
std::string UsageText();

// The lines printed to standard error on a usage error: what was wrong, and where help is.
std::string UsageErrorText(std::string_view error);

}  // namespace kelvane::cli
