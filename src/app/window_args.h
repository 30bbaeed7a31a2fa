// The command line of the window: `kelvane [FILE]`, with FILE chosen as if Browse had chosen it.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kelvane::app {

inline constexpr std::string_view kWindowProgramName = "kelvane";

struct WindowArguments {
  enum class Action { Open, Help, Version, UsageError };
  Action action = Action::Open;
  std::string source;  // empty: the window opens with no file chosen
  std::string error;   // what was wrong, for UsageError
};

// Reads the arguments after the program name (those of the window toolkit already taken out).
// -h/--help and -V/--version win wherever they stand before "--", so that they can be answered
// before the toolkit starts; "--" makes the next argument the FILE.
WindowArguments ParseWindowArgs(std::span<const std::string_view> args);

// The text of `kelvane --help`.
std::string WindowUsageText();

// The lines for a usage error: what was wrong, and where help is.
std::string WindowUsageErrorText(std::string_view error);

}  // namespace kelvane::app
