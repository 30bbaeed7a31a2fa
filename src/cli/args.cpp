/*
 * Turns the words after the program name into one Arguments value, or into a usage error that
 * carries its message. ParseArgs hands the option table to ReadOptions, whose callback leads to
 * Apply; plain flags are set there, and options whose value must be checked go on to ApplyValue.
 * Both answer with a string: empty means accepted, and other text is the complaint to show.
 * Opposite options such as --list and --test are caught while they are read, but rules that tie
 * different options together wait until the whole line has been read, so they do not depend on the
 * order the user typed. The help text is built from the same table.
 */
#include "cli/args.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "cli/messages.h"
#include "cli/options.h"
#include "platform/text.h"

namespace kelvane::cli {
namespace {

using platform::FormatText;

// Ties a row of kOptions to its case in Apply or ApplyValue: the row stores the value as an int id
// and Apply casts it back. A new option needs an enumerator, a row and a case; without the case it
// would be accepted and do nothing.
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
  Name,
  KeepGoing,
  Stdout,
  Directory,
  Parents,
  Progress,
  NoProgress,
  Gallery,
  Manifest,
  Update,
  NoClobber,
  Delete,
  Icon,
  Help,
  Version,
};

// In the order --help lists them.
constexpr OptionSpec kOptions[] = {
    {static_cast<int>(Option::List), 'l', "list", "",
     "list each container's entries: index, data start and length,\n"
     "width, height, kind, file name, and what an extraction would do"},
    {static_cast<int>(Option::Test), 't', "test", "",
     "read and inflate everything, write nothing, and report each entry\n"
     "that would stop or spoil an extraction (with --quiet, only each\n"
     "container that would not extract whole)"},
    {static_cast<int>(Option::Json), 0, "json", "",
     "the run log, the listing or the test as JSON Lines on standard\n"
     "output (one record a line; see docs/json.md)"},
    {static_cast<int>(Option::Index), 0, "index", "LIST",
     "take only these entries (0,3,7-9; counted from 0)"},
    {static_cast<int>(Option::Width), 0, "width", "LIST",
     "take only pictures of these widths (16,32-48)"},
    {static_cast<int>(Option::Kind), 0, "kind", "LIST",
     "take only pictures of these kinds (png, block, unknown)"},
    {static_cast<int>(Option::Name), 0, "name", "PATTERN",
     "take only pictures whose file name matches the shell pattern\n"
     "PATTERN ('32-*.png', '*.unkn'; quote it); may be given again,\n"
     "for pictures that match any of them"},
    {static_cast<int>(Option::KeepGoing), 'k', "keep-going", "",
     "go on past a picture that cannot be made (its data is damaged):\n"
     "write every other one, report each that failed, and fail at the\n"
     "end"},
    {static_cast<int>(Option::Stdout), 'p', "stdout", "",
     "write the file of the one chosen picture (--index N, say) to\n"
     "standard output, exactly as an extraction writes it, and nothing\n"
     "else: no image folder, no log"},
    {static_cast<int>(Option::Directory), 'C', "directory", "DIR",
     "make the image folder inside DIR instead of beside SOURCE"},
    {static_cast<int>(Option::Parents), 0, "parents", "",
     "with -C, keep the path of SOURCE under DIR (a/icons.raw:\n"
     "DIR/a/icons_img), so that sources of one name stay apart"},
    {static_cast<int>(Option::Gallery), 0, "gallery", "",
     "after a run, write index.html into the image folder: a page that\n"
     "shows every picture (with --open, open it in the browser)"},
    {static_cast<int>(Option::Manifest), 0, "manifest", "FILE",
     "after a run, write its manifest (each entry with the SHA-256 of\n"
     "its data, file and pixels; JSON Lines) into the image folder as\n"
     "manifest.jsonl, or into FILE ('-': standard output, in place of\n"
     "the log)",
     true},
    {static_cast<int>(Option::Update), 'u', "update", "",
     "leave each picture's file that holds the bytes this run would\n"
     "write as it stands (its time kept); with the folder's manifest,\n"
     "a picture whose data and file are unchanged is not made at all"},
    {static_cast<int>(Option::NoClobber), 'n', "no-clobber", "",
     "leave every file that stands under a picture's name as it is"},
    {static_cast<int>(Option::Delete), 0, "delete", "",
     "after a run, remove the pictures' files of the image folder that\n"
     "it neither wrote nor kept (only names a run gives pictures)"},
    {static_cast<int>(Option::Icon), 0, "ico", "FILE",
     "write the chosen pictures (stored PNG files and pixel blocks of\n"
     "at most 256 pixels a side; the first of each size) as one\n"
     "Windows icon FILE instead of an image folder"},
    {static_cast<int>(Option::Open), 'o', "open", "",
     "open each image folder in the file manager after its run"},
    {static_cast<int>(Option::Quiet), 'q', "quiet", "", "do not print the run log"},
    {static_cast<int>(Option::Strict), 0, "strict", "",
     "count a run that skipped pictures as failed"},
    {static_cast<int>(Option::Wait), 0, "wait", "",
     "wait while another run writes into the same image folder,\n"
     "instead of failing at once"},
    {static_cast<int>(Option::MaxOutput), 0, "max-output", "SIZE",
     "the most bytes the pictures of one run may take\n"
     "(default: 16 times the source plus 1 GiB; 0: no limit)"},
    {static_cast<int>(Option::MaxInflated), 0, "max-inflated", "SIZE",
     "the most bytes the compressed pictures of one run may inflate\n"
     "to (default: 64 times the source plus 4 GiB; 0: no limit)"},
    {static_cast<int>(Option::Jobs), 'j', "jobs", "N",
     "encode pictures on N threads, and take up to N sources side by\n"
     "side (default: one a hardware thread; 1: one picture and one\n"
     "source after another); the outcome is the same for any N"},
    {static_cast<int>(Option::Progress), 0, "progress", "",
     "show progress on standard error (default: when it is a\n"
     "terminal and the work takes more than half a second)"},
    {static_cast<int>(Option::NoProgress), 0, "no-progress", "", "never show progress"},
    {static_cast<int>(Option::Help), 'h', "help", "", "print this help and exit"},
    {static_cast<int>(Option::Version), 'V', "version", "", "print the version and exit"},
};

// A whole decimal number, nothing before or after it.
// "0,3,7-9": numbers and ranges, each within 0 to `most`.
std::optional<std::vector<kelvane::Choice::Range>> ParseRanges(std::string_view text,
                                                               std::uint64_t most) {
  // Each pass reads the item before the next comma and then cuts it off, so "0,3,7-9" gives {0,0},
  // {3,3} and {7,9}. Ranges stay in the order given, and overlapping or repeated ones are not
  // merged.
  std::vector<kelvane::Choice::Range> ranges;
  while (true) {
    const std::size_t comma = text.find(',');
    // Without a comma, `comma` is npos and substr takes all that is left, which makes this the
    // last item.
    const std::string_view item = text.substr(0, comma);
    const std::size_t dash = item.find('-');
    const auto first = ReadNumber(item.substr(0, dash));
    // A single number is a range that starts and ends at itself. Only the first dash splits the
    // item, so for "7-9-11" the whole of "9-11" goes to ReadNumber as the upper end.
    const auto last = dash == std::string_view::npos ? first : ReadNumber(item.substr(dash + 1));
    // One bad item refuses the whole list. As first <= last is required, testing `last` against
    // `most` bounds both ends, which also keeps the casts below within std::int64_t for the limits
    // the callers pass.
    if (!first || !last || *first > *last || *last > most) return std::nullopt;
    ranges.push_back({static_cast<std::int64_t>(*first), static_cast<std::int64_t>(*last)});
    if (comma == std::string_view::npos) return ranges;
    // After a trailing comma the text is empty but the loop runs once more, so the empty item is
    // judged like any other instead of being dropped.
    text.remove_prefix(comma + 1);
  }
}

// Kinds by the words every output gives them: "png", "block", "unknown".
std::optional<std::vector<kelvane::Kind>> ParseKinds(std::string_view text) {
  // Walks the list as ParseRanges does: one unknown word refuses all of it, and a kind named twice
  // is stored twice.
  std::vector<kelvane::Kind> kinds;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::optional<kelvane::Kind> kind = kelvane::KindNamed(text.substr(0, comma));
    if (!kind) return std::nullopt;
    kinds.push_back(*kind);
    if (comma == std::string_view::npos) return kinds;
    text.remove_prefix(comma + 1);
  }
}

// Takes an option that carries a value. An empty result, or what was wrong with the value.
std::string ApplyValue(Arguments& parsed, Option option, std::string_view spelt,
                       std::string_view value) {
  // The messages name the option as the user typed it, not by its entry in the table.
  const std::string name(spelt);
  switch (option) {
    case Option::MaxOutput:
    case Option::MaxInflated: {
      const std::optional<std::uint64_t> size = ParseSize(value);
      // This asks whether a size was read, not whether it is above zero: "0" passes and is stored,
      // and it means no limit, unlike an option that was not given.
      if (!size) return FormatText(kNeedsSize, {name, Quoted(value)});
      (option == Option::MaxOutput ? parsed.maxOutput : parsed.maxInflated) = size;
      return {};
    }
    case Option::Jobs:
      return ReadJobs(name, value, parsed.jobs);
    case Option::Index: {
      const auto ranges = ParseRanges(value, 0x7FFFFFFF);
      if (!ranges) return FormatText(kNeedsEntries, {name, Quoted(value)});
      // Assigned, not appended: with "--index 1 --index 2" only entry 2 remains chosen. --width
      // and --kind replace in the same way, while --name adds up.
      parsed.choice.indices = *ranges;
      return {};
    }
    case Option::Width: {
      // The top of a range counts too: "200-300" is refused as a whole, not cut down to 200-255.
      const auto ranges = ParseRanges(value, 255);
      if (!ranges) {
        return FormatText(kNeedsWidths, {name, Quoted(value)});
      }
      parsed.choice.widths = *ranges;
      return {};
    }
    case Option::Kind: {
      const auto kinds = ParseKinds(value);
      if (!kinds) return FormatText(kNeedsKinds, {name, Quoted(value)});
      parsed.choice.kinds = *kinds;
      return {};
    }
    case Option::Name:
      if (value.empty()) return FormatText(kNeedsPattern, {name});
      parsed.choice.names.emplace_back(value);
      return {};
    case Option::Directory:
      // An empty directory in Arguments means "beside SOURCE", so an empty DIR would pass for an
      // option never given. The same goes for --ico below, where an empty name means no icon is
      // wanted.
      if (value.empty()) return FormatText(kNeedsFolder, {name});
      parsed.directory = value;
      return {};
    case Option::Icon:
      if (value.empty()) return FormatText(kNeedsFile, {name});
      parsed.icon = value;
      return {};
    default:
      return {};
  }
}

// Takes one option, as the user spelt it (`spelt`, for messages); its value if it has one. An
// empty result, or what was wrong.
std::string Apply(Arguments& parsed, const OptionSpec& name, std::string_view spelt,
                  std::string_view value) {
  // Safe to cast back because each id in kOptions was made from an Option.
  const auto option = static_cast<Option>(name.id);
  switch (option) {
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
      const auto mode = option == Option::List ? Arguments::Mode::List : Arguments::Mode::Test;
      // Extract is the default and stands here for "neither given yet". Repeating --list is fine;
      // --list with --test is refused in either order.
      if (parsed.mode != Arguments::Mode::Extract && parsed.mode != mode) {
        return std::string(kListWithTest);
      }
      parsed.mode = mode;
      break;
    }
    case Option::Json:
      parsed.json = true;
      break;
    case Option::Progress:
      // --progress and --no-progress do not conflict: the later one wins.
      parsed.progress = Arguments::Progress::Always;
      break;
    case Option::NoProgress:
      parsed.progress = Arguments::Progress::Never;
      break;
    case Option::Gallery:
      parsed.gallery = true;
      break;
    case Option::Manifest:
      // Setting the optional at all records that --manifest was given; an empty string in it still
      // means the manifest goes into the image folder.
      parsed.manifest = std::string(value);
      break;
    case Option::Update:
    case Option::NoClobber: {
      const ExistingFiles existing =
          option == Option::Update ? ExistingFiles::Update : ExistingFiles::Keep;
      // Works like the --list and --test pair: Replace means neither option was seen, the same one
      // may be repeated, and the other is refused.
      if (parsed.existing != ExistingFiles::Replace && parsed.existing != existing) {
        return std::string(kUpdateOrNoClobber);
      }
      parsed.existing = existing;
      break;
    }
    case Option::Delete:
      parsed.removeOthers = true;
      break;
    case Option::KeepGoing:
      parsed.keepGoing = true;
      break;
    case Option::Stdout:
      parsed.toStandardOutput = true;
      break;
    case Option::Parents:
      parsed.parents = true;
      break;
    case Option::Help:
      parsed.request = Request::Help;
      break;
    case Option::Version:
      // Help wins over version in either order: a later --help overwrites Version, and a later
      // --version leaves Help alone.
      if (parsed.request != Request::Help) parsed.request = Request::Version;
      break;
    default:
      // Whatever is not handled above carries a value that has to be checked.
      return ApplyValue(parsed, option, spelt, value);
  }
  return {};
}

}  // namespace

std::optional<std::uint64_t> ParseSize(std::string_view text) {
  // Splits the text where the leading digits end: "64KiB" becomes "64" and "KiB".
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  const std::optional<std::uint64_t> number = ReadNumber(text.substr(0, digits));
  if (!number) return std::nullopt;
  std::string_view unit = text.substr(digits);
  int shift = 0;
  if (!unit.empty()) {
    constexpr std::string_view kUnits = "KMGT";
    // Clearing bit 0x20 turns a lower-case letter into its capital, so "4k" and "4K" are the same.
    // Only this first letter is folded: "4kB" is accepted and "4kb" is not. A bare "B" is not
    // among the units, so "10B" is refused.
    const std::size_t at = kUnits.find(static_cast<char>(unit[0] & ~0x20));
    if (at == std::string_view::npos) return std::nullopt;
    // The position in "KMGT" gives the power of 1024: K shifts by 10, M by 20, G by 30 and T by
    // 40, so "4M" is 4 << 20 = 4194304.
    shift = 10 * static_cast<int>(at + 1);
    unit.remove_prefix(1);
    if (unit != "" && unit != "B" && unit != "iB") return std::nullopt;
  }
  // Compares before shifting, since the shift would silently drop high bits. For T the largest
  // number that fits is 2^24 - 1, so "16777215T" passes and "16777216T" is refused.
  if (shift > 0 && *number > (~std::uint64_t{0} >> shift)) return std::nullopt;
  return *number << shift;
}

Arguments ParseArgs(std::span<const std::string_view> args) {
  Arguments parsed;
  // Returns a copy of `parsed` with the request turned into UsageError; what was read up to then
  // stays in it.
  const auto fail = [&parsed](std::string error) {
    parsed.request = Request::UsageError;
    parsed.error = std::move(error);
    return parsed;
  };
  std::string wrong = ReadOptions(
      args, kOptions,
      [&parsed](const OptionSpec& option, std::string_view spelt, std::string_view value) {
        return Apply(parsed, option, spelt, value);
      },
      parsed.sources);
  if (!wrong.empty()) return fail(std::move(wrong));
  // Help and version leave before the checks below, so "--help" needs no source.
  if (parsed.request != Request::Run) return parsed;
  if (parsed.sources.empty()) return fail(std::string(kNoSource));
  // From here on the first rule broken decides the message, so the order of the checks matters
  // where a command line breaks several.
  if (parsed.gallery && parsed.mode != Arguments::Mode::Extract) {
    return fail(std::string(kGalleryWithLook));
  }
  if ((parsed.existing != ExistingFiles::Replace || parsed.removeOthers) &&
      (parsed.mode != Arguments::Mode::Extract || !parsed.icon.empty())) {
    return fail(std::string(kUpdateWithLook));
  }
  // With a choice such as "--index 3", the files of all other pictures would count as neither
  // written nor kept, and --delete would remove them.
  if (parsed.removeOthers && parsed.Chooses()) return fail(std::string(kDeleteWithChoice));
  if (parsed.manifest) {
    if (parsed.mode != Arguments::Mode::Extract || !parsed.icon.empty()) {
      return fail(std::string(kManifestWithLook));
    }
    // A named FILE, or "-", can hold the manifest of one source only. The bare option passes with
    // several, as each manifest then goes into an image folder.
    if (!parsed.manifest->empty() && parsed.sources.size() != 1) {
      return fail(std::string(kManifestFileOneSource));
    }
    // Both would write their records to standard output.
    if (*parsed.manifest == "-" && parsed.json) return fail(std::string(kManifestOutWithJson));
  }
  if (parsed.keepGoing && (parsed.mode != Arguments::Mode::Extract || !parsed.icon.empty() ||
                           parsed.toStandardOutput)) {
    return fail(std::string(kKeepGoingWithLook));
  }
  if (parsed.toStandardOutput) {
    // --keep-going was already refused above with its own message, and --parents falls to the
    // check after this block, because the directory has to be empty here.
    if (parsed.mode != Arguments::Mode::Extract || !parsed.icon.empty() || parsed.json ||
        parsed.gallery || parsed.open || parsed.manifest || !parsed.directory.empty() ||
        parsed.existing != ExistingFiles::Replace || parsed.removeOthers) {
      return fail(std::string(kStdoutAlone));
    }
    if (parsed.sources.size() != 1) return fail(std::string(kStdoutOneSource));
    // Only asks that some choice was made. "--width 16" passes although it may match several
    // pictures, which cannot be known before the container is read.
    if (!parsed.Chooses()) return fail(std::string(kStdoutNeedsChoice));
  }
  if (parsed.parents && parsed.directory.empty()) {
    return fail(std::string(kParentsWithoutDirectory));
  }
  if (!parsed.icon.empty()) {
    // --manifest, --update, --no-clobber, --delete, --keep-going and --stdout are missing here
    // because the checks above have already refused them together with --ico.
    if (parsed.mode != Arguments::Mode::Extract || parsed.json || parsed.gallery || parsed.open ||
        !parsed.directory.empty()) {
      return fail(std::string(kIconAlone));
    }
    if (parsed.sources.size() != 1) return fail(std::string(kIconOneSource));
  }
  // Reached only with at least one source and no conflict among those tested above.
  return parsed;
}

std::string UsageText() {
  // The option lines come from the table that ParseArgs reads, so a new row appears in the help
  // without further work.
  return FormatText(kUsage, {OptionLines(kOptions)});
}

}  // namespace kelvane::cli
