/*
 * Turns the arguments of kelvane-diff into a DiffArguments and makes the text of --help, both from
 * one table of options. ReadOptions walks the arguments against the table, with Take as the
 * callback that records an option or words what is wrong with it. ParseDiffArgs then looks at a
 * wrong option, a request for help or version, the number of operands and a clash of output forms,
 * in that order, and the first that applies settles the result. A wrong command line comes back in
 * the result as UsageError.
 */
#include "cli/diff_args.h"

#include <vector>

#include "cli/args.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "platform/text.h"

namespace kelvane::cli {
namespace {

using platform::FormatText;

// Stored as the int id of a row in kDiffOptions and cast back in Take, so a new option needs a
// value here, a row there and a case in Take.
enum class Option { Json, NameOnly, Quiet, All, Report, MaxInflated, Jobs, Help, Version };

// In the order --help lists them.
constexpr OptionSpec kDiffOptions[] = {
    {static_cast<int>(Option::Json), 0, "json", "",
     "JSON Lines: a record for each picture that differs, then the\n"
     "summary (see docs/json.md)"},
    {static_cast<int>(Option::NameOnly), 0, "name-only", "",
     "only the names of the files that differ, one a line (the new\n"
     "name; a removed picture's old one)"},
    {static_cast<int>(Option::Quiet), 'q', "quiet", "", "print nothing: the exit status alone"},
    {static_cast<int>(Option::All), 'a', "all", "", "a line for each picture that is the same too"},
    {static_cast<int>(Option::Report), 0, "report", "FILE",
     "also write FILE, a page of the pictures that differ (before and\n"
     "after, a slider between them, the mask of what changed), which\n"
     "holds its pictures and asks for nothing else"},
    {static_cast<int>(Option::MaxInflated), 0, "max-inflated", "SIZE",
     "the most bytes one picture may decode to for a comparison of its\n"
     "pixels (default: 4 GiB; 0: no limit)"},
    {static_cast<int>(Option::Jobs), 'j', "jobs", "N",
     "read and compare pictures on N threads (default: one a hardware\n"
     "thread); the outcome is the same for any N"},
    {static_cast<int>(Option::Help), 'h', "help", "", "print this help and exit"},
    {static_cast<int>(Option::Version), 'V', "version", "", "print the version and exit"},
};

// Returns "" when the option was accepted, else the message for the user, which names the option
// as it was spelt.
std::string Take(DiffArguments& parsed, const OptionSpec& spec, std::string_view spelt,
                 std::string_view value) {
  switch (static_cast<Option>(spec.id)) {
    case Option::Json:
      parsed.json = true;
      break;
    case Option::NameOnly:
      parsed.nameOnly = true;
      break;
    case Option::Quiet:
      parsed.quiet = true;
      break;
    case Option::All:
      parsed.showSame = true;
      break;
    case Option::Report:
      // An empty name is refused because an empty `report` already means that no page is wanted.
      if (value.empty()) return FormatText(kNeedsFile, {spelt});
      parsed.report = value;
      break;
    case Option::MaxInflated: {
      const std::optional<std::uint64_t> size = ParseSize(value);
      if (!size) return FormatText(kNeedsSize, {spelt, Quoted(value)});
      // 0 is stored as a value of its own (no limit); only an option not given leaves this without
      // one (the default).
      parsed.maxInflated = size;
      break;
    }
    case Option::Jobs:
      return ReadJobs(spelt, value, parsed.jobs);
    case Option::Help:
      parsed.request = Request::Help;
      break;
    case Option::Version:
      // Help wins in either order: "-V -h" is overwritten by Help, and "-h -V" stays Help.
      if (parsed.request != Request::Help) parsed.request = Request::Version;
      break;
  }
  return {};
}

}  // namespace

DiffArguments ParseDiffArgs(std::span<const std::string_view> args) {
  DiffArguments parsed;
  const auto fail = [&parsed](std::string error) {
    parsed.request = Request::UsageError;
    parsed.error = std::move(error);
    return parsed;
  };
  std::vector<std::string> operands;
  std::string wrong = ReadOptions(
      args, kDiffOptions,
      [&parsed](const OptionSpec& spec, std::string_view spelt, std::string_view value) {
        return Take(parsed, spec, spelt, value);
      },
      operands);
  if (!wrong.empty()) return fail(std::move(wrong));
  // Help and version need no operands, so they leave before the operands are counted.
  if (parsed.request != Request::Run) return parsed;
  if (operands.size() != 2) return fail(std::string(kDiffOperands));
  parsed.before = operands[0];
  parsed.after = operands[1];
  // The flags are added as 0 or 1: --json with --quiet gives 2 and is refused, while --json given
  // twice still counts 1. --all is not counted, as it goes along with an output form.
  if (static_cast<int>(parsed.json) + static_cast<int>(parsed.nameOnly) +
          static_cast<int>(parsed.quiet) >
      1) {
    return fail(std::string(kDiffOneOutput));
  }
  return parsed;
}

std::string DiffUsageText() {
  return FormatText(kDiffUsage, {OptionLines(kDiffOptions)});
}

}  // namespace kelvane::cli
