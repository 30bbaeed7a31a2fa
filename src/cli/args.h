// The command line of kelvane-extract.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "kelvane/kelvane.h"

namespace kelvane::cli {

inline constexpr std::string_view kProgramName = "kelvane-extract";

// Exit statuses. A run stopped by a signal exits with 128 + the signal's number (130 for an
// interrupt, 143 for a termination request).
inline constexpr int kExitSuccess = 0;    // every run ran to its end (every test passed)
inline constexpr int kExitRunFailed = 1;  // a run failed (or, with --strict, skipped; or a test
                                          // found an entry that would stop or spoil a run)
inline constexpr int kExitUsage = 2;      // the command line was not understood
// Nobody reads standard output any more: what a program that a closed pipe stopped (SIGPIPE,
// signal 13) exits with.
inline constexpr int kExitReaderGone = 128 + 13;

struct Arguments {
  // What is done with each SOURCE: extract it, list its entries, or test it.
  enum class Mode { Extract, List, Test };
  enum class Progress { Auto, Always, Never };
  Request request = Request::Run;
  Mode mode = Mode::Extract;
  bool open = false;
  bool quiet = false;
  bool strict = false;   // a run that skipped pictures counts as failed
  bool wait = false;     // wait for another run writing into the same folder
  bool json = false;     // the log, listing or test report as JSON Lines
  bool gallery = false;  // a page of the pictures in the image folder after a run
  // --manifest[=FILE]: "" for the image folder's manifest.jsonl, "-" for standard output.
  std::optional<std::string> manifest;
  ExistingFiles existing = ExistingFiles::Replace;  // --update, --no-clobber
  bool removeOthers = false;                        // --delete
  bool keepGoing = false;         // --keep-going: past pictures that cannot be made
  bool toStandardOutput = false;  // --stdout: the one chosen picture's file, on standard output
  Progress progress = Progress::Auto;
  std::optional<std::uint64_t> maxOutput;    // --max-output SIZE; 0 lifts the limit
  std::optional<std::uint64_t> maxInflated;  // --max-inflated SIZE; 0 lifts the limit
  unsigned jobs = 0;       // --jobs N: threads that encode pictures; 0: one a hardware thread
  std::string directory;   // --directory DIR: the image folder goes there; empty: beside SOURCE
  bool parents = false;    // --parents: under DIR, the image folder keeps the path of SOURCE
  std::string icon;        // --ico FILE: the chosen pictures as one icon file, no image folder
  kelvane::Choice choice;  // --index, --width, --kind, --name
  std::vector<std::string> sources;
  std::string error;  // what was wrong, for UsageError

  // Whether --index, --width, --kind or --name chose some of the entries.
  bool Chooses() const {
    return !choice.indices.empty() || !choice.widths.empty() || !choice.kinds.empty() ||
           !choice.names.empty();
  }
};

// Reads the arguments after the program name, as GNU tools do: options may come anywhere, a long
// option takes its value as "--jobs=4" or "--jobs 4" and may be shortened to any prefix that no
// other long option shares ("--qui"), short ones cluster ("-qo") and take theirs as "-j4" or
// "-j 4", "-" is a source and "--" makes every later argument a source.
Arguments ParseArgs(std::span<const std::string_view> args);

// A size in bytes: a whole number, or one followed by K, M, G or T (powers of 1024; "KiB" and
// "KB" spellings too). Nothing for anything else, or past 2^64 - 1.
std::optional<std::uint64_t> ParseSize(std::string_view text);

// The text printed by --help.
std::string UsageText();

}  // namespace kelvane::cli
