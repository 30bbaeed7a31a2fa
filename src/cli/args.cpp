#include "cli/args.h"

#include <charconv>
#include <initializer_list>

namespace kelvane::cli {
namespace {

constexpr std::uint64_t kMaxJobs = 256;

// The option among `names` that `arg` is, alone ("--jobs") or with its value ("--jobs=4").
std::optional<std::string_view> OptionWithValue(std::string_view arg,
                                                std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) {
    if (arg == name ||
        (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=')) {
      return name;
    }
  }
  return std::nullopt;
}

// A whole decimal number, nothing before or after it.
std::optional<std::uint64_t> ParseNumber(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

Arguments ParseArgs(std::span<const std::string_view> args) {
  Arguments parsed;
  const auto fail = [&parsed](std::string error) {
    parsed.action = Arguments::Action::UsageError;
    parsed.error = std::move(error);
    return parsed;
  };
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      parsed.sources.emplace_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--open") {
      parsed.open = true;
    } else if (arg == "--quiet") {
      parsed.quiet = true;
    } else if (arg == "--strict") {
      parsed.strict = true;
    } else if (arg == "--wait") {
      parsed.wait = true;
    } else if (const auto name = OptionWithValue(arg, {"--max-output", "--jobs"})) {
      std::string_view value;
      if (arg == *name) {
        if (i + 1 == args.size()) return fail(std::string(*name) + " needs a number");
        value = args[++i];
      } else {
        value = arg.substr(name->size() + 1);
      }
      const std::optional<std::uint64_t> number = ParseNumber(value);
      if (*name == "--max-output") {
        if (!number)
          return fail("--max-output needs a number of bytes, not \"" + std::string(value) + "\"");
        parsed.maxOutput = number;
      } else {
        if (!number || *number < 1 || *number > kMaxJobs) {
          return fail("--jobs needs a number of threads from 1 to " + std::to_string(kMaxJobs) +
                      ", not \"" + std::string(value) + "\"");
        }
        parsed.jobs = static_cast<unsigned>(*number);
      }
    } else if (arg == "--help" || arg == "-h") {
      parsed.action = Arguments::Action::Help;
      return parsed;
    } else {
      return fail("unknown option " + std::string(arg));
    }
  }
  if (parsed.sources.empty()) return fail("no SOURCE given");
  return parsed;
}

std::string UsageText() {
  return R"(Usage: kelvane-extract [OPTION]... SOURCE...
Extracts the pictures of each picture container SOURCE into the folder beside it that is
named SOURCE less its last 4 characters followed by "_img" (icons.raw: icons_img; a file
name of 4 characters or fewer keeps them all: abc gives abc_img). Stored PNG pictures are
written as they are, compressed pixel blocks as PNG files, and anything else byte for byte.
Each file is written under a temporary name and renamed into place once it is whole.

  --open              open each image folder in the file manager after its run
  --quiet             do not print the run log
  --strict            count a run that skipped pictures as failed
  --wait              wait while another run writes into the same image folder,
                      instead of failing at once
  --max-output BYTES  the most bytes the pictures of one run may take
                      (default: 16 times the source plus 1 GiB; 0: no limit)
  --jobs N            encode pictures on N threads (default: one a hardware thread;
                      1: one picture after another); the outcome is the same for any N
  --help              print this help and exit
  --                  take every later argument as a SOURCE

The run log goes to standard output. An error that ends a run goes to standard error as
"kelvane-extract: SOURCE: MESSAGE", and the next SOURCE is taken; so does
"kelvane-extract: SOURCE: N pictures skipped" after a run that skipped pictures.
An interrupt (Ctrl-C), a termination request or a hang-up stops the run after the picture
in hand; every picture already in place stays whole, and no temporary file is left.

Exit status: 0 when every run ran to its end, 1 when any run failed (with --strict, also
when any skipped pictures) or standard output could not be written, 2 on a usage error,
128 + N when stopped by signal N (130 for Ctrl-C).
)";
}

}  // namespace kelvane::cli
