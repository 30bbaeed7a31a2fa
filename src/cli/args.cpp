#include "cli/args.h"

#include <charconv>

namespace kelvane::cli {
namespace {

constexpr std::uint64_t kMaxJobs = 256;

enum class Option { Open, Quiet, Strict, Wait, MaxOutput, Jobs, Help, Version };

struct OptionName {
  Option option;
  char shortName;  // 0: a long name only
  std::string_view longName;
  bool takesValue;
};

constexpr OptionName kOptions[] = {
    {Option::Open, 'o', "open", false},         {Option::Quiet, 'q', "quiet", false},
    {Option::Strict, 0, "strict", false},       {Option::Wait, 0, "wait", false},
    {Option::MaxOutput, 0, "max-output", true}, {Option::Jobs, 'j', "jobs", true},
    {Option::Help, 'h', "help", false},         {Option::Version, 'V', "version", false},
};

const OptionName* FindLong(std::string_view name) {
  for (const OptionName& o : kOptions) {
    if (o.longName == name) return &o;
  }
  return nullptr;
}

const OptionName* FindShort(char name) {
  for (const OptionName& o : kOptions) {
    if (o.shortName != 0 && o.shortName == name) return &o;
  }
  return nullptr;
}

// A whole decimal number, nothing before or after it.
std::optional<std::uint64_t> ParseNumber(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Takes one option, as the user spelt it (`spelt`, for messages); its value if it has one. An
// empty result, or what was wrong with the value.
std::string Apply(Arguments& parsed, const OptionName& name, std::string_view spelt,
                  std::string_view value) {
  switch (name.option) {
    case Option::Open:
      parsed.open = true;
      break;
    case Option::Quiet:
      parsed.quiet = true;
      break;
    case Option::Strict:
      parsed.strict = true;
      break;
    case Option::Wait:
      parsed.wait = true;
      break;
    case Option::Help:
      parsed.action = Arguments::Action::Help;
      break;
    case Option::Version:
      if (parsed.action != Arguments::Action::Help) parsed.action = Arguments::Action::Version;
      break;
    case Option::MaxOutput: {
      const std::optional<std::uint64_t> number = ParseNumber(value);
      if (!number)
        return std::string(spelt) + " needs a number of bytes, not \"" + std::string(value) + "\"";
      parsed.maxOutput = number;
      break;
    }
    case Option::Jobs: {
      const std::optional<std::uint64_t> number = ParseNumber(value);
      if (!number || *number < 1 || *number > kMaxJobs) {
        return std::string(spelt) + " needs a number of threads from 1 to " +
               std::to_string(kMaxJobs) + ", not \"" + std::string(value) + "\"";
      }
      parsed.jobs = static_cast<unsigned>(*number);
      break;
    }
  }
  return {};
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
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed.sources.emplace_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg.starts_with("--")) {
      const std::size_t equals = arg.find('=');
      const std::string_view spelt = arg.substr(0, equals);
      const OptionName* name = FindLong(spelt.substr(2));
      if (name == nullptr) return fail("unknown option " + std::string(spelt));
      std::string_view value;
      if (equals != std::string_view::npos) {
        if (!name->takesValue) return fail("option " + std::string(spelt) + " takes no value");
        value = arg.substr(equals + 1);
      } else if (name->takesValue) {
        if (i + 1 == args.size()) return fail("option " + std::string(spelt) + " needs a value");
        value = args[++i];
      }
      if (std::string error = Apply(parsed, *name, spelt, value); !error.empty())
        return fail(error);
    } else {
      // A cluster of short options; one that takes a value takes the rest of the cluster, or
      // else the next argument.
      for (std::size_t k = 1; k < arg.size(); ++k) {
        const std::string spelt{'-', arg[k]};
        const OptionName* name = FindShort(arg[k]);
        if (name == nullptr) {
          // The whole character, when it takes more than one byte of UTF-8.
          std::size_t end = k + 1;
          while (end < arg.size() && (static_cast<unsigned char>(arg[end]) & 0xC0) == 0x80) ++end;
          return fail("unknown option -" + std::string(arg.substr(k, end - k)));
        }
        std::string_view value;
        if (name->takesValue) {
          if (k + 1 < arg.size()) {
            value = arg.substr(k + 1);
          } else if (i + 1 < args.size()) {
            value = args[++i];
          } else {
            return fail("option " + spelt + " needs a value");
          }
          k = arg.size();
        }
        if (std::string error = Apply(parsed, *name, spelt, value); !error.empty())
          return fail(error);
      }
    }
  }
  if (parsed.action == Arguments::Action::Run && parsed.sources.empty())
    return fail("no SOURCE given");
  return parsed;
}

std::string UsageErrorText(std::string_view error) {
  return std::string(kProgramName) + ": " + std::string(error) + "\nTry '" +
         std::string(kProgramName) + " --help' for more information.\n";
}

std::string UsageText() {
  return R"(Usage: kelvane-extract [OPTION]... SOURCE...
Extracts the pictures of each picture container SOURCE into the folder beside it that is
named SOURCE less its last 4 characters followed by "_img" (icons.raw: icons_img; a file
name of fewer than 4 characters keeps them all: abc gives abc_img). Stored PNG pictures are
written as they are, compressed pixel blocks as PNG files, and anything else byte for byte.
Each file is written under a temporary name and renamed into place once it is whole.

Options:
  -o, --open              open each image folder in the file manager after its run
  -q, --quiet             do not print the run log
      --strict            count a run that skipped pictures as failed
      --wait              wait while another run writes into the same image folder,
                          instead of failing at once
      --max-output=BYTES  the most bytes the pictures of one run may take
                          (default: 16 times the source plus 1 GiB; 0: no limit)
  -j, --jobs=N            encode pictures on N threads (default: one a hardware thread;
                          1: one picture after another); the outcome is the same for any N
  -h, --help              print this help and exit
  -V, --version           print the version and exit
      --                  take every later argument as a SOURCE

The run log goes to standard output. An error that ends a run goes to standard error as
"kelvane-extract: SOURCE: MESSAGE", and the next SOURCE is taken; so does
"kelvane-extract: SOURCE: N pictures skipped" after a run that skipped pictures.
An interrupt (Ctrl-C), a termination request or a hang-up stops the run after the picture
in hand; every picture already in place stays whole, and no temporary file is left.

Exit status:
  0      every run ran to its end
  1      a run failed (with --strict, also a run that skipped pictures), or standard
         output could not be written
  2      the command line was not understood
  128+N  stopped by signal N (130 for Ctrl-C, 143 for a termination request)
)";
}

}  // namespace kelvane::cli
