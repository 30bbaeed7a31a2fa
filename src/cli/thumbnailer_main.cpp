// kelvane-thumbnailer: the picture that stands for a container in a file manager (see --help),
// for the desktops of Linux. This file only wires the command line to the preview.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/messages.h"
#include "cli/options.h"
#include "kelvane/kelvane.h"
#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/output_folder.h"
#include "platform/text.h"

namespace {

namespace cli = kelvane::cli;
using kelvane::cli::Request;
using kelvane::platform::FormatText;

// These ids come back as spec.id in the switch in Parse, so each entry of kOptions needs its own
// case there.
enum Option { Size, Help, Version };
// One table serves both the parsing and the help text, which main builds from it with OptionLines.
// The default of 128 named in the text must be kept equal to the initial value of Arguments::size.
constexpr std::array<cli::OptionSpec, 3> kOptions{{
    {Size, 's', "size", "SIZE", "the side of the square to fit, in pixels (default: 128)"},
    {Help, 'h', "help", "", "print this help and exit"},
    {Version, 'V', "version", "", "print the version and exit"},
}};
constexpr std::uint32_t kLargestSize = 4096;

struct Arguments {
  Request request = Request::Run;
  std::uint32_t size = 128;
  std::string source;
  std::string output;
  std::string error;
};

Arguments Parse(const std::vector<std::string>& arguments) {
  const std::vector<std::string_view> args(arguments.begin(), arguments.end());
  Arguments parsed;
  std::vector<std::string> operands;
  std::string wrong = cli::ReadOptions(
      args, kOptions,
      [&parsed](const cli::OptionSpec& spec, std::string_view, std::string_view value) {
        switch (spec.id) {
          case Size: {
            const std::optional<std::uint64_t> size = cli::ReadNumber(value);
            if (!size || *size == 0 || *size > kLargestSize) {
              return FormatText(cli::kBadThumbnailSize, {cli::Quoted(value)});
            }
            parsed.size = static_cast<std::uint32_t>(*size);
            break;
          }
          case Help:
            parsed.request = Request::Help;
            break;
          case Version:
            if (parsed.request != Request::Help) parsed.request = Request::Version;
            break;
        }
        return std::string();
      },
      operands);
  if (wrong.empty() && parsed.request == Request::Run && operands.size() != 2) {
    wrong = cli::kThumbnailerOperands;
  }
  if (!wrong.empty()) {
    parsed.request = Request::UsageError;
    parsed.error = std::move(wrong);
  } else if (operands.size() == 2) {
    parsed.source = operands[0];
    parsed.output = operands[1];
  }
  return parsed;
}

// The thumbnail as a PNG file in memory, made by the same writer as the pictures of a run at
// its fastest level: a thumbnail is made once and shown.
std::vector<std::uint8_t> ThumbnailPng(const Arguments& parsed) {
  return kelvane::PngFile(
      kelvane::Thumbnail(kelvane::platform::PathFromText(parsed.source), parsed.size), 1);
}

// "kelvane-thumbnailer: SOURCE: MESSAGE" on standard error.
void Report(const Arguments& parsed, const std::string& message) {
  const std::string line =
      std::string(cli::kThumbnailerProgramName) + ": " + parsed.source + ": " + message + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
  const Arguments parsed = Parse(cli::ProgramArguments(argc, argv));
  switch (parsed.request) {
    case Request::UsageError:
      std::fputs(cli::UsageErrorText(cli::kThumbnailerProgramName, parsed.error).c_str(), stderr);
      return 2;
    case Request::Help:
      std::fputs(FormatText(cli::kThumbnailerUsage, {cli::OptionLines(kOptions)}).c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case Request::Version:
      std::fputs(kelvane::VersionText(cli::kThumbnailerProgramName).c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case Request::Run:
      break;
  }
  try {
    const std::filesystem::path output = kelvane::platform::PathFromText(parsed.output);
    kelvane::platform::CheckReplaceable(output);
    const std::vector<std::uint8_t> png = ThumbnailPng(parsed);
    if (kelvane::platform::StandingAt(output) == kelvane::platform::Standing::RegularFile) {
      // A thumbnail service that made OUTPUT itself may read it back through a descriptor of
      // its own: the file itself is written, not one put in its place.
      kelvane::platform::FileWriter writer(kelvane::platform::OpenExistingForOverwrite(output),
                                           output);
      writer.Write(png);
      writer.Close();
    } else {
      kelvane::platform::WriteWholeFile(output, png);
    }
    return 0;
  } catch (const kelvane::platform::Exception& e) {
    Report(parsed, e.Message() + (e.Reason().empty() ? "" : " (" + e.Reason() + ")"));
  } catch (const std::exception& e) {
    Report(parsed, e.what());
  }
  return 1;
}
