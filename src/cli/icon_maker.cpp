#include "cli/icon_maker.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "cli/messages.h"
#include "kelvane/kelvane.h"
#include "output/icon_file.h"
#include "output/picture_output.h"
#include "platform/exceptions.h"
#include "platform/output_folder.h"
#include "platform/text.h"

namespace kelvane::cli {
namespace {

using platform::FormatText;

InspectOptions OptionsOf(const Arguments& args, std::stop_token stop) {
  InspectOptions options;
  options.jobs = args.jobs;
  options.choice = args.choice;
  options.budgets = {args.maxOutput, args.maxInflated};
  options.stop = std::move(stop);
  return options;
}

struct Made {
  std::vector<std::uint8_t> png;
  std::uint32_t width;
  std::uint32_t height;
};

Made PictureOf(const Container& container, const Entry& entry, const Budgets& budgets) {
  Made made{container.File(entry.index, budgets), entry.width, 0};
  if (entry.kind == Kind::StoredPng) {
    const std::optional<output::PictureSize> size = output::StoredPngSize(made.png);
    if (!size) {
      throw platform::Exception(FormatText(kIconEntryNoHeader, {std::to_string(entry.index)}));
    }
    made.width = size->width;
    made.height = size->height;
  } else {
    made.height = static_cast<std::uint32_t>(entry.height.value_or(0));
  }
  if (made.width > output::kLargestIconSide || made.height > output::kLargestIconSide) {
    throw platform::Exception(FormatText(
        kIconEntryTooLarge,
        {std::to_string(entry.index), std::to_string(made.width), std::to_string(made.height)}));
  }
  return made;
}

}  // namespace

std::string WriteIcon(const std::filesystem::path& source, const Arguments& args,
                      std::stop_token stop) {
  const std::filesystem::path icon = platform::PathFromText(args.icon);
  platform::CheckReplaceable(icon);
  const Container container = Container::Open(source);
  const InspectOptions options = OptionsOf(args, std::move(stop));
  const Inspection inspection = container.Inspect(options);
  if (inspection.ending) {
    throw platform::Exception(FormatText(
        kIconWouldEnd, {std::to_string(inspection.ending->index), inspection.ending->reason}));
  }
  std::vector<Made> made;
  std::int64_t leftOut = 0;
  for (const Entry& entry : inspection.entries) {
    if (entry.action == Action::Repeat) continue;  // the same picture as an earlier entry
    if (entry.action != Action::Write || entry.kind == Kind::Unknown) {
      ++leftOut;
      continue;
    }
    made.push_back(PictureOf(container, entry, options.budgets));
  }
  if (made.empty()) throw platform::Exception(std::string(kIconNoPicture));
  std::vector<output::IconPicture> pictures;
  std::string sizes;
  for (const Made& m : made) {
    pictures.push_back({m.width, m.height, m.png});
    if (!sizes.empty()) sizes += ", ";
    sizes += std::to_string(m.width) + "x" + std::to_string(m.height);
  }
  platform::WriteWholeFile(icon, output::IconFile(pictures));
  std::string line =
      made.size() == 1 ? FormatText(kIconWrittenOne, {args.icon, sizes})
                       : FormatText(kIconWritten, {args.icon, std::to_string(made.size()), sizes});
  if (leftOut > 0) {
    line += "; ";
    line += leftOut == 1 ? std::string(kIconOneLeftOut)
                         : FormatText(kIconLeftOut, {std::to_string(leftOut)});
  }
  return line;
}

}  // namespace kelvane::cli
