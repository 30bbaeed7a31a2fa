/*
 * Makes one icon file of the chosen pictures and words the line that tells of it. WriteIcon checks
 * the target, has the icon built in memory, writes it and only then composes the line, so an
 * exception at one step keeps the later ones from happening.
 */
#include "cli/icon_maker.h"

#include <cstdint>
#include <string_view>

#include "cli/messages.h"
#include "kelvane/kelvane.h"
#include "platform/output_folder.h"
#include "platform/text.h"

namespace kelvane::cli {
namespace {

using platform::FormatText;

IconOptions OptionsOf(const Arguments& args, std::stop_token stop) {
  IconOptions options;
  options.look.jobs = args.jobs;
  options.look.choice = args.choice;
  // Filled by position: the limit on output first, then the one on inflated bytes.
  options.look.budgets = {args.maxOutput, args.maxInflated};
  options.look.stop = std::move(stop);
  options.tooLargeHint = kIconTooLargeHint;
  return options;
}

// Said after the line of what the icon holds: what was left out of it.
void SayLeftOut(std::string& line, std::int64_t count, std::string_view one,
                std::string_view many) {
  // Nothing is said of 0, 1 has a wording of its own, and from 2 on the number is put into `many`.
  if (count == 0) return;
  line += "; ";
  line += count == 1 ? std::string(one) : FormatText(many, {std::to_string(count)});
}

}  // namespace

std::string WriteIcon(const std::filesystem::path& source, const Arguments& args,
                      std::stop_token stop) {
  const std::filesystem::path icon = platform::PathFromText(args.icon);
  // Comes before the container is opened, so that a refused target costs no decoding.
  platform::CheckReplaceable(icon);
  const Icon made = MakeIcon(Container::Open(source), OptionsOf(args, std::move(stop)));
  // The icon is complete in memory by now: a container that cannot be read leaves an earlier icon
  // file as it was.
  platform::WriteWholeFile(icon, made.file);
  std::string sizes;
  for (const IconSize& size : made.sizes) {
    // Sizes of 16 and 32 come out as "16x16, 32x32".
    if (!sizes.empty()) sizes += ", ";
    sizes += std::to_string(size.width) + "x" + std::to_string(size.height);
  }
  std::string line =
      made.sizes.size() == 1
          ? FormatText(kIconWrittenOne, {args.icon, sizes})
          : FormatText(kIconWritten, {args.icon, std::to_string(made.sizes.size()), sizes});
  SayLeftOut(line, made.sameSize, kIconOneSameSize, kIconSameSize);
  SayLeftOut(line, made.withoutPicture, kIconOneLeftOut, kIconLeftOut);
  return line;
}

}  // namespace kelvane::cli
