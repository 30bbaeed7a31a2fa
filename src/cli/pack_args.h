// The command line of kelvane-pack.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/options.h"

namespace kelvane::cli {

inline constexpr std::string_view kPackProgramName = "kelvane-pack";

struct PackArguments {
  Request request = Request::Run;
  std::string original;  // ORIGINAL: the container
  std::string folder;    // FOLDER: the pictures
  std::string output;    // -o NEW; empty with --in-place or --dry-run
  bool inPlace = false;  // replace ORIGINAL itself
  bool backup = false;   // with --in-place: keep ORIGINAL~
  bool dryRun = false;   // report, write nothing
  bool json = false;     // the report as one JSON record
  bool quiet = false;    // no report, errors only
  unsigned jobs = 0;     // threads; 0: one a hardware thread
  bool wait = false;     // wait for another pack replacing the same file, instead of failing
  std::optional<std::uint64_t> maxInflated;  // --max-inflated; nothing: the default
  std::optional<std::uint64_t> maxOutput;    // --max-output; nothing: the default
  std::string base;                          // --base OLD
  std::string patch;                         // --patch PATCH: the patch to write
  std::string apply;                         // --apply PATCH: the patch to apply
  bool rebase = false;                       // --rebase
  bool keepMine = false;                     // --keep-mine
  bool keepTheirs = false;                   // --keep-theirs
  std::string map;                           // --map FILE
  std::string error;                         // what was wrong, for UsageError
};

// Reads the arguments after the program name, as kelvane-extract reads its own.
PackArguments ParsePackArgs(std::span<const std::string_view> args);

// The text printed by --help.
std::string PackUsageText();

}  // namespace kelvane::cli
