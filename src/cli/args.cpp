#include "cli/args.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "cli/json_records.h"

namespace kelvane::cli {
namespace {

constexpr std::uint64_t kMaxJobs = 256;

enum class Option {
  Open,
  Quiet,
  Strict,
  Wait,
  MaxOutput,
  MaxInflated,
  Jobs,
  List,
  Test,
  Json,
  Index,
  Width,
  Kind,
  Directory,
  Parents,
  Progress,
  NoProgress,
  Gallery,
  Help,
  Version,
};

struct OptionName {
  Option option;
  char shortName;  // 0: a long name only
  std::string_view longName;
  bool takesValue;
};

constexpr OptionName kOptions[] = {
    {Option::Open, 'o', "open", false},
    {Option::Quiet, 'q', "quiet", false},
    {Option::Strict, 0, "strict", false},
    {Option::Wait, 0, "wait", false},
    {Option::MaxOutput, 0, "max-output", true},
    {Option::MaxInflated, 0, "max-inflated", true},
    {Option::Jobs, 'j', "jobs", true},
    {Option::List, 'l', "list", false},
    {Option::Test, 't', "test", false},
    {Option::Json, 0, "json", false},
    {Option::Index, 0, "index", true},
    {Option::Width, 0, "width", true},
    {Option::Kind, 0, "kind", true},
    {Option::Directory, 'C', "directory", true},
    {Option::Parents, 0, "parents", false},
    {Option::Progress, 0, "progress", false},
    {Option::NoProgress, 0, "no-progress", false},
    {Option::Gallery, 0, "gallery", false},
    {Option::Help, 'h', "help", false},
    {Option::Version, 'V', "version", false},
};

// The long option `name` spells: itself, or the one option it is a prefix of. Nothing, with
// `error` set, when there is none or more than one.
const OptionName* FindLong(std::string_view name, std::string& error) {
  std::vector<const OptionName*> found;
  for (const OptionName& o : kOptions) {
    if (o.longName == name) return &o;
    if (!name.empty() && o.longName.starts_with(name)) found.push_back(&o);
  }
  if (found.size() == 1) return found.front();
  if (found.empty()) {
    error = "unknown option --" + std::string(name);
  } else {
    error = "option --" + std::string(name) + " is ambiguous; it could be";
    for (const OptionName* o : found) error += " --" + std::string(o->longName);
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

// "0,3,7-9": numbers and ranges, each within 0 to `most`.
std::optional<std::vector<extract::EntryChoice::Range>> ParseRanges(std::string_view text,
                                                                    std::uint64_t most) {
  std::vector<extract::EntryChoice::Range> ranges;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const std::size_t dash = item.find('-');
    const auto first = ParseNumber(item.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : ParseNumber(item.substr(dash + 1));
    if (!first || !last || *first > *last || *last > most) return std::nullopt;
    ranges.push_back({static_cast<std::int64_t>(*first), static_cast<std::int64_t>(*last)});
    if (comma == std::string_view::npos) return ranges;
    text.remove_prefix(comma + 1);
  }
}

// Kinds by the words every output gives them: "png", "block", "unknown".
std::optional<std::vector<output::PictureKind>> ParseKinds(std::string_view text) {
  static constexpr output::PictureKind kAllKinds[] = {output::PictureKind::StoredPng,
                                                      output::PictureKind::PixelBlock,
                                                      output::PictureKind::Unknown};
  std::vector<output::PictureKind> kinds;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const output::PictureKind* kind =
        std::find_if(std::begin(kAllKinds), std::end(kAllKinds),
                     [item](output::PictureKind k) { return KindWord(k) == item; });
    if (kind == std::end(kAllKinds)) return std::nullopt;
    kinds.push_back(*kind);
    if (comma == std::string_view::npos) return kinds;
    text.remove_prefix(comma + 1);
  }
}

std::string Quoted(std::string_view value) {
  std::string text;
  text.reserve(value.size() + 2);
  text += '"';
  text += value;
  text += '"';
  return text;
}

// Takes an option that carries a value. An empty result, or what was wrong with the value.
std::string ApplyValue(Arguments& parsed, Option option, std::string_view spelt,
                       std::string_view value) {
  const std::string name(spelt);
  switch (option) {
    case Option::MaxOutput:
    case Option::MaxInflated: {
      const std::optional<std::uint64_t> size = ParseSize(value);
      if (!size)
        return name + " needs a number of bytes (such as 500M or 2G), not " + Quoted(value);
      (option == Option::MaxOutput ? parsed.maxOutput : parsed.maxInflated) = size;
      return {};
    }
    case Option::Jobs: {
      const std::optional<std::uint64_t> number = ParseNumber(value);
      if (!number || *number < 1 || *number > kMaxJobs) {
        return name + " needs a number of threads from 1 to " + std::to_string(kMaxJobs) +
               ", not " + Quoted(value);
      }
      parsed.jobs = static_cast<unsigned>(*number);
      return {};
    }
    case Option::Index: {
      const auto ranges = ParseRanges(value, 0x7FFFFFFF);
      if (!ranges) return name + " needs a list of entries such as 0,3,7-9, not " + Quoted(value);
      parsed.choice.indices = *ranges;
      return {};
    }
    case Option::Width: {
      const auto ranges = ParseRanges(value, 255);
      if (!ranges) {
        return name + " needs a list of widths from 0 to 255 such as 16,32-48, not " +
               Quoted(value);
      }
      parsed.choice.widths = *ranges;
      return {};
    }
    case Option::Kind: {
      const auto kinds = ParseKinds(value);
      if (!kinds)
        return name + " needs a list of kinds (png, block, unknown), not " + Quoted(value);
      parsed.choice.kinds = *kinds;
      return {};
    }
    case Option::Directory:
      if (value.empty()) return name + " needs a folder";
      parsed.directory = value;
      return {};
    default:
      return {};
  }
}

// Takes one option, as the user spelt it (`spelt`, for messages); its value if it has one. An
// empty result, or what was wrong.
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
    case Option::List:
    case Option::Test: {
      const auto mode = name.option == Option::List ? Arguments::Mode::List : Arguments::Mode::Test;
      if (parsed.mode != Arguments::Mode::Extract && parsed.mode != mode) {
        return "options --list and --test cannot go together";
      }
      parsed.mode = mode;
      break;
    }
    case Option::Json:
      parsed.json = true;
      break;
    case Option::Progress:
      parsed.progress = Arguments::Progress::Always;
      break;
    case Option::NoProgress:
      parsed.progress = Arguments::Progress::Never;
      break;
    case Option::Gallery:
      parsed.gallery = true;
      break;
    case Option::Parents:
      parsed.parents = true;
      break;
    case Option::Help:
      parsed.action = Arguments::Action::Help;
      break;
    case Option::Version:
      if (parsed.action != Arguments::Action::Help) parsed.action = Arguments::Action::Version;
      break;
    default:
      return ApplyValue(parsed, name.option, spelt, value);
  }
  return {};
}

}  // namespace

std::optional<std::uint64_t> ParseSize(std::string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  const std::optional<std::uint64_t> number = ParseNumber(text.substr(0, digits));
  if (!number) return std::nullopt;
  std::string_view unit = text.substr(digits);
  int shift = 0;
  if (!unit.empty()) {
    constexpr std::string_view kUnits = "KMGT";
    const std::size_t at = kUnits.find(static_cast<char>(unit[0] & ~0x20));
    if (at == std::string_view::npos) return std::nullopt;
    shift = 10 * static_cast<int>(at + 1);
    unit.remove_prefix(1);
    if (unit != "" && unit != "B" && unit != "iB") return std::nullopt;
  }
  if (shift > 0 && *number > (~std::uint64_t{0} >> shift)) return std::nullopt;
  return *number << shift;
}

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
      std::string error;
      const OptionName* name = FindLong(arg.substr(2, equals - 2), error);
      if (name == nullptr) return fail(error);
      const std::string spelt = "--" + std::string(name->longName);
      std::string_view value;
      if (equals != std::string_view::npos) {
        if (!name->takesValue) return fail("option " + spelt + " takes no value");
        value = arg.substr(equals + 1);
      } else if (name->takesValue) {
        if (i + 1 == args.size()) return fail("option " + spelt + " needs a value");
        value = args[++i];
      }
      if (std::string wrong = Apply(parsed, *name, spelt, value); !wrong.empty())
        return fail(wrong);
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
        if (std::string wrong = Apply(parsed, *name, spelt, value); !wrong.empty())
          return fail(wrong);
      }
    }
  }
  if (parsed.action != Arguments::Action::Run) return parsed;
  if (parsed.sources.empty()) return fail("no SOURCE given");
  if (parsed.gallery && parsed.mode != Arguments::Mode::Extract) {
    return fail("option --gallery goes with an extraction, not with --list or --test");
  }
  if (parsed.parents && parsed.directory.empty()) {
    return fail("option --parents goes with -C (--directory)");
  }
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
With --list or --test, nothing is written: each container is looked into instead.

Options:
  -l, --list              list each container's entries: index, data start and length,
                          width, height, kind, file name, and what an extraction would do
  -t, --test              read and inflate everything, write nothing, and report each entry
                          that would stop or spoil an extraction (with --quiet, only each
                          container that would not extract whole)
      --json              the run log, the listing or the test as JSON Lines on standard
                          output (one record a line; see docs/json.md)
      --index=LIST        take only these entries (0,3,7-9; counted from 0)
      --width=LIST        take only pictures of these widths (16,32-48)
      --kind=LIST         take only pictures of these kinds (png, block, unknown)
  -C, --directory=DIR     make the image folder inside DIR instead of beside SOURCE
      --parents           with -C, keep the path of SOURCE under DIR (a/icons.raw:
                          DIR/a/icons_img), so that sources of one name stay apart
      --gallery           after a run, write index.html into the image folder: a page that
                          shows every picture (with --open, open it in the browser)
  -o, --open              open each image folder in the file manager after its run
  -q, --quiet             do not print the run log
      --strict            count a run that skipped pictures as failed
      --wait              wait while another run writes into the same image folder,
                          instead of failing at once
      --max-output=SIZE   the most bytes the pictures of one run may take
                          (default: 16 times the source plus 1 GiB; 0: no limit)
      --max-inflated=SIZE the most bytes the compressed pictures of one run may inflate
                          to (default: 64 times the source plus 4 GiB; 0: no limit)
  -j, --jobs=N            encode pictures on N threads (default: one a hardware thread;
                          1: one picture after another); the outcome is the same for any N
      --progress          show progress on standard error (default: when it is a
                          terminal and the work takes more than half a second)
      --no-progress       never show progress
  -h, --help              print this help and exit
  -V, --version           print the version and exit
      --                  take every later argument as a SOURCE

A SIZE is a number of bytes, or one followed by K, M, G or T (powers of 1024).
A long option may be shortened to any beginning that no other option shares (--qui);
scripts had better spell options whole, for a later option may share the beginning.

The run log goes to standard output. An error that ends a run goes to standard error as
"kelvane-extract: SOURCE: MESSAGE", and the next SOURCE is taken; so does
"kelvane-extract: SOURCE: N pictures skipped" after a run that skipped pictures.
With several SOURCEs, a line "==> SOURCE <==" comes before each one's log, and a last
line on standard error tells how many containers failed.
An interrupt (Ctrl-C), a termination request or a hang-up stops the run after the picture
in hand; every picture already in place stays whole, and no temporary file is left.

A container whose pictures lie outside it (cut short) is extracted as far as it holds
them, and the run fails.

Exit status:
  0      every run ran to its end (with --test: every container would extract whole)
  1      a run failed (with --strict, also a run that skipped pictures; with --test, a
         container that would not extract whole), or standard output could not be written
  2      the command line was not understood
  128+N  stopped by signal N (130 for Ctrl-C, 143 for a termination request)
  141    the reader of standard output went away (a closed pipe): stopped quietly
)";
}

}  // namespace kelvane::cli
