#include "cli/pack_args.h"

#include <vector>

#include "cli/args.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "platform/text.h"

namespace kelvane::cli {
namespace {

using platform::FormatText;

enum class Option {
  Output,
  InPlace,
  Backup,
  DryRun,
  Json,
  Quiet,
  Wait,
  MaxOutput,
  MaxInflated,
  Jobs,
  Base,
  Patch,
  Apply,
  Rebase,
  KeepMine,
  KeepTheirs,
  Map,
  Check,
  Help,
  Version
};

// In the order --help lists them.
constexpr OptionSpec kPackOptions[] = {
    {static_cast<int>(Option::Output), 'o', "output", "NEW",
     "write the new container to NEW (never through a link; ORIGINAL\n"
     "stays as it is)"},
    {static_cast<int>(Option::InPlace), 0, "in-place", "",
     "replace ORIGINAL itself, the same safe way, instead"},
    {static_cast<int>(Option::Backup), 0, "backup", "",
     "with --in-place, keep ORIGINAL as it was under ORIGINAL~"},
    {static_cast<int>(Option::DryRun), 'n', "dry-run", "",
     "pack and check as ever, and write nothing: only the report"},
    {static_cast<int>(Option::Check), 0, "check", "",
     "check every file and tell every problem, writing nothing (as\n"
     "--dry-run)"},
    {static_cast<int>(Option::Base), 0, "base", "OLD",
     "FOLDER holds edits made on the extraction of OLD: carry them onto\n"
     "ORIGINAL by content"},
    {static_cast<int>(Option::Patch), 0, "patch", "PATCH",
     "write only the edits of FOLDER, as the patch PATCH (a zip archive)"},
    {static_cast<int>(Option::Apply), 0, "apply", "PATCH",
     "put the edits of PATCH into CONTAINER, its base"},
    {static_cast<int>(Option::Rebase), 0, "rebase", "",
     "with --apply, CONTAINER is another version: carry the edits by\n"
     "content"},
    {static_cast<int>(Option::KeepMine), 0, "keep-mine", "",
     "where the other version changed an edited picture too, put the\n"
     "edit there all the same"},
    {static_cast<int>(Option::KeepTheirs), 0, "keep-theirs", "",
     "... or keep the other version's picture"},
    {static_cast<int>(Option::Map), 0, "map", "FILE",
     "FILE maps the names files were saved under to pictures' names: a\n"
     "line each, the file's name, a blank, the picture's"},
    {static_cast<int>(Option::Json), 0, "json", "", "the report as one JSON record"},
    {static_cast<int>(Option::Quiet), 'q', "quiet", "", "no report; errors only"},
    {static_cast<int>(Option::Wait), 0, "wait", "",
     "wait while another pack replaces the same file, instead of\n"
     "failing at once"},
    {static_cast<int>(Option::MaxOutput), 0, "max-output", "SIZE",
     "the most bytes the edited pictures may take as the files an\n"
     "extraction writes (default: 16 times ORIGINAL plus 1 GiB; 0: no\n"
     "limit)"},
    {static_cast<int>(Option::MaxInflated), 0, "max-inflated", "SIZE",
     "the most bytes the pictures looked into may inflate or decode to\n"
     "(default: 64 times ORIGINAL plus 4 GiB; 0: no limit)"},
    {static_cast<int>(Option::Jobs), 'j', "jobs", "N",
     "read and compress pictures on N threads (default: one a hardware\n"
     "thread); the outcome is the same for any N"},
    {static_cast<int>(Option::Help), 'h', "help", "", "print this help and exit"},
    {static_cast<int>(Option::Version), 'V', "version", "", "print the version and exit"},
};

std::string Take(PackArguments& parsed, const OptionSpec& spec, std::string_view spelt,
                 std::string_view value) {
  switch (static_cast<Option>(spec.id)) {
    case Option::Output:
      if (value.empty()) return FormatText(kNeedsFile, {spelt});
      parsed.output = value;
      break;
    case Option::InPlace:
      parsed.inPlace = true;
      break;
    case Option::Backup:
      parsed.backup = true;
      break;
    case Option::DryRun:
      parsed.dryRun = true;
      break;
    case Option::Json:
      parsed.json = true;
      break;
    case Option::Quiet:
      parsed.quiet = true;
      break;
    case Option::Wait:
      parsed.wait = true;
      break;
    case Option::MaxOutput:
    case Option::MaxInflated: {
      const std::optional<std::uint64_t> size = ParseSize(value);
      if (!size) return FormatText(kNeedsSize, {spelt, Quoted(value)});
      (static_cast<Option>(spec.id) == Option::MaxOutput ? parsed.maxOutput : parsed.maxInflated) =
          size;
      break;
    }
    case Option::Jobs:
      return ReadJobs(spelt, value, parsed.jobs);
    case Option::Base:
    case Option::Patch:
    case Option::Apply:
    case Option::Map: {
      if (value.empty()) return FormatText(kNeedsFile, {spelt});
      const auto option = static_cast<Option>(spec.id);
      (option == Option::Base    ? parsed.base
       : option == Option::Patch ? parsed.patch
       : option == Option::Apply ? parsed.apply
                                 : parsed.map) = value;
      break;
    }
    case Option::Rebase:
      parsed.rebase = true;
      break;
    case Option::KeepMine:
      parsed.keepMine = true;
      break;
    case Option::KeepTheirs:
      parsed.keepTheirs = true;
      break;
    case Option::Check:
      parsed.dryRun = true;
      break;
    case Option::Help:
      parsed.request = Request::Help;
      break;
    case Option::Version:
      if (parsed.request != Request::Help) {
        parsed.request = Request::Version;
      }
      break;
  }
  return {};
}

}  // namespace

PackArguments ParsePackArgs(std::span<const std::string_view> args) {
  PackArguments parsed;
  const auto fail = [&parsed](std::string error) {
    parsed.request = Request::UsageError;
    parsed.error = std::move(error);
    return parsed;
  };
  std::vector<std::string> operands;
  std::string wrong = ReadOptions(
      args, kPackOptions,
      [&parsed](const OptionSpec& spec, std::string_view spelt, std::string_view value) {
        return Take(parsed, spec, spelt, value);
      },
      operands);
  if (!wrong.empty()) return fail(std::move(wrong));
  if (parsed.request != Request::Run) return parsed;
  const int sources = !parsed.base.empty() + !parsed.patch.empty() + !parsed.apply.empty();
  if (sources > 1) return fail(std::string(kOneSource));
  if (!parsed.apply.empty()) {
    if (operands.size() != 1) return fail(std::string(kApplyOperands));
    parsed.original = operands[0];
  } else {
    if (operands.size() != 2) return fail(std::string(kPackOperands));
    parsed.original = operands[0];
    parsed.folder = operands[1];
  }
  if (parsed.rebase && parsed.apply.empty()) return fail(std::string(kRebaseWithApply));
  if ((parsed.keepMine || parsed.keepTheirs) &&
      ((parsed.keepMine && parsed.keepTheirs) || (parsed.base.empty() && !parsed.rebase))) {
    return fail(std::string(kKeepWithCarry));
  }
  if (!parsed.patch.empty()) {
    if (parsed.inPlace || !parsed.output.empty() || parsed.dryRun) {
      return fail(std::string(kPatchAlone));
    }
    return parsed;
  }
  if (parsed.inPlace && !parsed.output.empty()) return fail(std::string(kOutputOrInPlace));
  if (!parsed.inPlace && parsed.output.empty() && !parsed.dryRun) {
    return fail(std::string(kNeedsOutput));
  }
  if (parsed.backup && !parsed.inPlace) return fail(std::string(kBackupWithInPlace));
  return parsed;
}

std::string PackUsageText() {
  return FormatText(kPackUsage, {OptionLines(kPackOptions)});
}

}  // namespace kelvane::cli
