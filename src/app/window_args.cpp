/*
 * Sorts the window's command line into one action with an optional FILE, and words the help and
 * the usage error. The parser keeps the first error it meets but settles on it only after the
 * loop, so a request for help or the version outranks a mistake.
 */
#include "app/window_args.h"

namespace kelvane::app {

WindowArguments ParseWindowArgs(std::span<const std::string_view> args) {
  WindowArguments parsed;
  std::string error;
  std::size_t files = 0;
  bool optionsEnded = false;
  for (const std::string_view arg : args) {
    if (!optionsEnded && (arg == "-h" || arg == "--help")) {
      parsed.action = WindowArguments::Action::Help;
      // Ends the scan at once, whereas --version reads on, so "-V --help" gives Help.
      return parsed;
    }
    if (!optionsEnded && (arg == "-V" || arg == "--version")) {
      parsed.action = WindowArguments::Action::Version;
    } else if (!optionsEnded && arg == "--") {
      // From here on "-h" is a file name too.
      optionsEnded = true;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is too short to be an option and counts as a FILE.
      if (error.empty()) error = "unknown option " + std::string(arg);
    } else if (++files == 1) {
      parsed.source = arg;
    } else if (error.empty()) {
      error = "one FILE at most, not " + std::string(arg) + " too";
    }
  }
  // "--bogus -V" still shows the version, since the action is no longer Open.
  if (parsed.action == WindowArguments::Action::Open && !error.empty()) {
    parsed.action = WindowArguments::Action::UsageError;
    parsed.error = std::move(error);
  }
  return parsed;
}

std::string WindowUsageText() {
  return R"(Usage: kelvane [OPTION]... [FILE]
Opens the window that extracts the pictures of a picture container file: choose the file
with Browse (or name it as FILE), then press Start. The pictures go into the folder beside
the file that is named after it less its last 4 characters followed by "_img"
(icons.raw: icons_img), which opens in the file manager once they are all written.

Options:
  -h, --help     print this help and exit
  -V, --version  print the version and exit
      --         take the next argument as the FILE

Without a display, or to extract many files at once, use kelvane-extract.
)";
}

std::string WindowUsageErrorText(std::string_view error) {
  return std::string(kWindowProgramName) + ": " + std::string(error) + "\nTry '" +
         std::string(kWindowProgramName) + " --help' for more information.\n";
}

}  // namespace kelvane::app
