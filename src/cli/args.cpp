#include "cli/args.h"

namespace kelvane::cli {

Arguments ParseArgs(std::span<const std::string_view> args) {
  Arguments parsed;
  bool optionsEnded = false;
  for (const std::string_view arg : args) {
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      parsed.sources.emplace_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--open") {
      parsed.open = true;
    } else if (arg == "--quiet") {
      parsed.quiet = true;
    } else if (arg == "--help" || arg == "-h") {
      parsed.action = Arguments::Action::Help;
      return parsed;
    } else {
      parsed.action = Arguments::Action::UsageError;
      parsed.error = "unknown option " + std::string(arg);
      return parsed;
    }
  }
  if (parsed.sources.empty()) {
    parsed.action = Arguments::Action::UsageError;
    parsed.error = "no SOURCE given";
  }
  return parsed;
}

std::string UsageText() {
  return R"(Usage: kelvane-extract [--open] [--quiet] SOURCE...
Extracts the pictures of each picture container SOURCE into the folder beside it that is
named SOURCE less its last 4 characters followed by "_img" (icons.raw: icons_img).
Stored PNG pictures are written as they are, compressed pixel blocks as PNG files, and
anything else byte for byte.

  --open    open each image folder in the file manager after its run
  --quiet   do not print the run log
  --help    print this help and exit
  --        take every later argument as a SOURCE

The run log goes to standard output. An error that ends a run goes to standard error as
"kelvane-extract: SOURCE: MESSAGE", and the next SOURCE is taken.
Exit status: 0 when every run ran to its end, 1 when any run failed, 2 on a usage error.
)";
}

}  // namespace kelvane::cli
