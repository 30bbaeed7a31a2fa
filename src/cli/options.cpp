#include "cli/options.h"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "cli/messages.h"
#include "platform/text.h"

namespace kelvane::cli {
namespace {

using platform::FormatText;

// The long option `name` spells: itself, or the one option it is a prefix of. Nothing, with
// `error` set, when there is none or more than one.
const OptionSpec* FindLong(std::span<const OptionSpec> table, std::string_view name,
                           std::string& error) {
  // An exact name returns at once, even after longer names were collected, so an option whose name
  // begins another's stays reachable. With kelvane-pack's table "in" finds only in-place, while
  // "j" finds json and jobs and is refused with both listed.
  std::vector<const OptionSpec*> found;
  for (const OptionSpec& o : table) {
    if (o.longName == name) return &o;
    // An empty name, as in "--=4", is a prefix of every option; without this test it would be
    // called ambiguous instead of unknown.
    if (!name.empty() && o.longName.starts_with(name)) found.push_back(&o);
  }
  if (found.size() == 1) return found.front();
  const std::string spelt = "--" + std::string(name);
  if (found.empty()) {
    error = FormatText(kUnknownOption, {spelt});
  } else {
    std::string candidates;
    for (const OptionSpec* o : found) candidates += " --" + std::string(o->longName);
    error = FormatText(kAmbiguousOption, {spelt, candidates});
  }
  return nullptr;
}

const OptionSpec* FindShort(std::span<const OptionSpec> table, char name) {
  for (const OptionSpec& o : table) {
    // 0 marks an option without a short name, so it must never count as a match.
    if (o.shortName != 0 && o.shortName == name) return &o;
  }
  return nullptr;
}

}  // namespace

std::string ReadOptions(std::span<const std::string_view> args, std::span<const OptionSpec> table,
                        const TakeOption& take, std::vector<std::string>& operands) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      operands.emplace_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg.starts_with("--")) {
      const std::size_t equals = arg.find('=');
      std::string error;
      const OptionSpec* option = FindLong(table, arg.substr(2, equals - 2), error);
      if (option == nullptr) return error;
      const std::string spelt = "--" + std::string(option->longName);
      std::string_view value;
      if (equals != std::string_view::npos) {
        if (option->value.empty()) return FormatText(kTakesNoValue, {spelt});
        value = arg.substr(equals + 1);
      } else if (!option->value.empty() && !option->valueOptional) {
        if (i + 1 == args.size()) return FormatText(kNeedsValue, {spelt});
        value = args[++i];
      }
      if (std::string wrong = take(*option, spelt, value); !wrong.empty()) return wrong;
    } else {
      // A cluster of short options; one that takes a value takes the rest of the cluster, or
      // else the next argument.
      for (std::size_t k = 1; k < arg.size(); ++k) {
        const std::string spelt{'-', arg[k]};
        const OptionSpec* option = FindShort(table, arg[k]);
        if (option == nullptr) {
          // The whole character, when it takes more than one byte of UTF-8.
          std::size_t end = k + 1;
          while (end < arg.size() && (static_cast<unsigned char>(arg[end]) & 0xC0) == 0x80) ++end;
          std::string unknown = "-";
          unknown += arg.substr(k, end - k);
          return FormatText(kUnknownOption, {unknown});
        }
        std::string_view value;
        if (!option->value.empty()) {
          if (k + 1 < arg.size()) {
            value = arg.substr(k + 1);
          } else if (i + 1 < args.size()) {
            value = args[++i];
          } else {
            return FormatText(kNeedsValue, {spelt});
          }
          k = arg.size();
        }
        if (std::string wrong = take(*option, spelt, value); !wrong.empty()) return wrong;
      }
    }
  }
  return {};
}

std::optional<std::uint64_t> ReadNumber(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the text: "4x", "-1", " 4" and a number beyond 64 bits give nothing.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string Quoted(std::string_view value) {
  std::string text;
  text.reserve(value.size() + 2);
  text += '"';
  text += value;
  text += '"';
  return text;
}

std::string ReadJobs(std::string_view spelt, std::string_view value, unsigned& jobs) {
  constexpr std::uint64_t kMaxJobs = 256;
  const std::optional<std::uint64_t> number = ReadNumber(value);
  // 0 is refused like 257, and `jobs` then keeps the value it had.
  if (!number || *number < 1 || *number > kMaxJobs) {
    return FormatText(kNeedsThreads, {spelt, std::to_string(kMaxJobs), Quoted(value)});
  }
  jobs = static_cast<unsigned>(*number);
  return {};
}

std::string OptionLines(std::span<const OptionSpec> table) {
  constexpr std::size_t kHelpColumn = 26;
  std::string lines;
  for (const OptionSpec& o : table) {
    std::string line = o.shortName != 0 ? std::string("  -") + o.shortName + ", " : "      ";
    line += "--";
    line += o.longName;
    if (!o.value.empty()) {
      line += o.valueOptional ? "[=" : "=";
      line += o.value;
      if (o.valueOptional) line += ']';
    }
    // Two spaces at least between an option and its words (a manual page made of the help
    // tells them apart so); a longer option has its words on the next line.
    if (line.size() + 2 <= kHelpColumn) {
      line.append(kHelpColumn - line.size(), ' ');
    } else {
      line += "\n" + std::string(kHelpColumn, ' ');
    }
    std::string_view help = o.help;
    for (std::size_t end; (end = help.find('\n')) != std::string_view::npos;) {
      line += std::string(help.substr(0, end)) + "\n" + std::string(kHelpColumn, ' ');
      help.remove_prefix(end + 1);
    }
    lines += line + std::string(help) + "\n";
  }
  return lines;
}

std::string UsageErrorText(std::string_view program, std::string_view error) {
  return FormatText(kUsageError, {program, error, program});
}

#ifdef _WIN32
std::vector<std::string> ProgramArguments(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.push_back(platform::PathText(std::filesystem::path(argv[i])));
  }
  return arguments;
}
#else
std::vector<std::string> ProgramArguments(int argc, char** argv) {
  // With an argc of 0 there is no program name to skip, and starting at 1 would put the beginning
  // past the end.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}
#endif

}  // namespace kelvane::cli
