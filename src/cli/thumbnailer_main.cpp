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
#include "extract/messages.h"
#include "kelvane/kelvane.h"
#include "output/picture_output.h"
#include "pack/png_decoder.h"
#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/output_folder.h"
#include "platform/stream.h"
#include "platform/text.h"
#include "preview/largest_picture.h"

namespace {

namespace cli = kelvane::cli;
using kelvane::platform::FormatText;

enum Option { Size, Help, Version };
constexpr std::array<cli::OptionSpec, 3> kOptions{{
    {Size, 's', "size", "SIZE", "the side of the square to fit, in pixels (default: 128)"},
    {Help, 'h', "help", "", "print this help and exit"},
    {Version, 'V', "version", "", "print the version and exit"},
}};
constexpr std::uint32_t kLargestSize = 4096;

struct Arguments {
  enum class Action { Run, Help, Version, UsageError } action = Action::Run;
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
            parsed.action = Arguments::Action::Help;
            break;
          case Version:
            if (parsed.action != Arguments::Action::Help)
              parsed.action = Arguments::Action::Version;
            break;
        }
        return std::string();
      },
      operands);
  if (wrong.empty() && parsed.action == Arguments::Action::Run && operands.size() != 2) {
    wrong = cli::kThumbnailerOperands;
  }
  if (!wrong.empty()) {
    parsed.action = Arguments::Action::UsageError;
    parsed.error = std::move(wrong);
  } else if (operands.size() == 2) {
    parsed.source = operands[0];
    parsed.output = operands[1];
  }
  return parsed;
}

// The thumbnail as a PNG file in memory, made by the same writer as the pictures of a run.
std::vector<std::uint8_t> ThumbnailPng(const Arguments& parsed) {
  std::optional<kelvane::platform::InputFile> file =
      kelvane::platform::InputFile::Open(kelvane::platform::PathFromText(parsed.source));
  if (!file)
    throw kelvane::platform::Exception(kelvane::Error::Code::NotFound,
                                       std::string(kelvane::extract::kFileNotFound));
  if (!file->IsRegularFile()) {
    throw kelvane::platform::Exception(kelvane::Error::Code::NotFound,
                                       std::string(kelvane::extract::kFileNotFound),
                                       std::string(kelvane::extract::kNotARegularFile));
  }
  const kelvane::pack::RgbaImage image =
      kelvane::preview::FitInto(kelvane::preview::LargestPicture(*file), parsed.size);
  std::vector<std::uint8_t> bgra = image.pixels;  // the writer takes BGRA, as a pixel block
  kelvane::output::SwapBlueAndRed(bgra);
  kelvane::platform::MemoryStream stream;
  // A thumbnail is made once and shown: the fastest level, at a few per cent more bytes.
  kelvane::output::WritePixelBlockAsPng(bgra, static_cast<std::int32_t>(image.width), stream, 1);
  std::vector<std::uint8_t> png = stream.TakeBytes();
  // Read back before it gets its name: the very pixels meant.
  const kelvane::pack::RgbaImage back = kelvane::pack::DecodePng(png);
  if (back.width != image.width || back.height != image.height || back.pixels != image.pixels) {
    throw kelvane::platform::Exception(kelvane::Error::Code::Output,
                                       std::string(cli::kThumbnailNotAsMeant));
  }
  return png;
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
  switch (parsed.action) {
    case Arguments::Action::UsageError:
      std::fputs(cli::UsageErrorText(cli::kThumbnailerProgramName, parsed.error).c_str(), stderr);
      return 2;
    case Arguments::Action::Help:
      std::fputs(FormatText(cli::kThumbnailerUsage, {cli::OptionLines(kOptions)}).c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case Arguments::Action::Version:
      std::fputs(kelvane::VersionText(cli::kThumbnailerProgramName).c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case Arguments::Action::Run:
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
