// Reading a command line as GNU tools read it, against a table of options, and the lines of
// --help that the table gives: the engine of every program of the command line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::cli {

// What a command line asks of its program: to run, to print its help or its version, or (it was
// not understood) to say what was wrong.
enum class Request { Run, Help, Version, UsageError };

// One option: how it is spelt, whether it takes a value, and its lines of --help (the value's
// name, and what the option does; a line break continues it below).
struct OptionSpec {
  int id;          // the program's own name for it
  char shortName;  // 0: a long name only
  std::string_view longName;
  std::string_view value;  // the value's name in --help; empty: the option takes no value
  std::string_view help;
  // The value may be left out: it is given only as "--name=VALUE", and "--name" alone takes
  // the empty value. Long options only.
  bool valueOptional = false;
};

// Takes one option as the user spelt it (`spelt`, for messages) with its value, if it takes one:
// "" or what was wrong with it.
using TakeOption = std::function<std::string(const OptionSpec& option, std::string_view spelt,
                                             std::string_view value)>;

// Reads `args` (those after the program's name): options may come anywhere; a long option takes
// its value as "--jobs=4" or "--jobs 4" and may be shortened to any prefix that no other long
// option shares ("--qui"); short ones cluster ("-qo") and take theirs as "-j4" or "-j 4"; "-" is
// an operand, and "--" makes every later argument one. Each option goes to `take`, in order,
// each operand into `operands`. Returns "" or what was wrong, for the first thing that was.
std::string ReadOptions(std::span<const std::string_view> args, std::span<const OptionSpec> table,
                        const TakeOption& take, std::vector<std::string>& operands);

// The options' lines of --help: the names, then the help from the 27th column on (or after one
// blank when the names reach it), its further lines below, in the table's order.
std::string OptionLines(std::span<const OptionSpec> table);

// A whole decimal number, or nothing.
std::optional<std::uint64_t> ReadNumber(std::string_view text);

// An option's value as the messages quote it.
std::string Quoted(std::string_view value);

// The value of a --jobs option, 1 to 256 threads, into `jobs`: "" or what was wrong with it.
std::string ReadJobs(std::string_view spelt, std::string_view value, unsigned& jobs);

// The lines printed to standard error on a usage error of `program`: what was wrong, and where
// help is.
std::string UsageErrorText(std::string_view program, std::string_view error);

// The program's arguments after its name, as UTF-8 text: on Windows they arrive as UTF-16.
#ifdef _WIN32
std::vector<std::string> ProgramArguments(int argc, wchar_t** argv);
#else
std::vector<std::string> ProgramArguments(int argc, char** argv);
#endif

}  // namespace kelvane::cli
