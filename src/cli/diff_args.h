// The command line of kelvane-diff.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/options.h"

namespace kelvane::cli {

inline constexpr std::string_view kDiffProgramName = "kelvane-diff";

// Exit statuses, as diff and cmp give them.
inline constexpr int kExitNoDifference = 0;
inline constexpr int kExitDifferences = 1;
inline constexpr int kExitTrouble = 2;

struct DiffArguments {
  Request request = Request::Run;
  std::string before;     // OLD
  std::string after;      // NEW
  bool json = false;      // JSON Lines: a record for each difference, then the summary
  bool nameOnly = false;  // the names of the files that differ, one a line
  bool quiet = false;     // nothing printed: the exit status alone
  bool showSame = false;  // a line for each picture that is the same too
  unsigned jobs = 0;      // threads; 0: one a hardware thread
  std::string report;     // --report FILE.html; empty: no page
  std::optional<std::uint64_t> maxInflated;  // --max-inflated; nothing: the default
  std::string error;                         // what was wrong, for UsageError
};

// Reads the arguments after the program name, as kelvane-extract reads its own.
DiffArguments ParseDiffArgs(std::span<const std::string_view> args);

// The text printed by --help.
std::string DiffUsageText();

}  // namespace kelvane::cli
