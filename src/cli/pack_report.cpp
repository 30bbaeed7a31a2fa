/*
 * Turns the arguments and the result of one pack into a string, and leaves the printing to the
 * caller. PackReportText builds sentences for people and reads its report unconditionally, so it
 * needs a finished pack. PackRecord builds one JSON object and also accepts a null report, in
 * which case it describes only the request and the errors. Both name the written file through
 * Written, so text and record agree on it.
 */
#include "cli/pack_report.h"

#include "cli/json_text.h"
#include "cli/messages.h"
#include "kelvane/kelvane.h"
#include "platform/text.h"

namespace kelvane::cli {
namespace {

using platform::FormatText;
using platform::GroupedThousands;

// Moved leaves the switch and shares the final return, which also catches a value outside the
// three cases. With no default label, a compiler can warn when an enumerator is added; until it
// gets a case, it reads as moved.
std::string_view LayoutText(PackLayout layout) {
  switch (layout) {
    case PackLayout::Same:
      return kLayoutSame;
    case PackLayout::InPlace:
      return kLayoutInPlace;
    case PackLayout::Moved:
      break;
  }
  return kLayoutMoved;
}

// Returns a reference into `args`, valid only while `args` lives. When packing in place, `output`
// is not consulted.
const std::string& Written(const PackArguments& args) {
  return args.inPlace ? args.original : args.output;
}

}  // namespace

std::string PackReportText(const PackArguments& args, const PackReport& r) {
  // The leading count is the sum of the three kinds listed after it: 3, 2 and 1 give 6.
  const std::int64_t changed = r.changed.pngFromBlocks + r.changed.storedPng + r.changed.unknown;
  // The casts to unsigned need `unchanged` and `missing` to be zero or more; -1 would print as a
  // number of twenty digits.
  std::string text =
      FormatText(kPackChanged, {args.original, Counted(changed, kPictureWords),
                                Counted(r.changed.pngFromBlocks, kPixelBlockWords),
                                Counted(r.changed.storedPng, kStoredPngWords),
                                Counted(r.changed.unknown, kUnknownWords),
                                GroupedThousands(static_cast<std::uint64_t>(r.unchanged)),
                                GroupedThousands(static_cast<std::uint64_t>(r.missing))}) +
      "\n";
  for (const ChangedPicture& picture : r.changedPictures) {
    text += FormatText(kPackChangedPicture,
                       {picture.name, std::to_string(picture.index), KindName(picture.kind)}) +
            "\n";
  }
  // Each pair holds the file first and the picture second, while the message takes them the other
  // way round.
  for (const auto& [file, picture] : r.renamed) {
    text += FormatText(kPackRenamed, {picture, file}) + "\n";
  }
  for (const CarriedEdit& edit : r.carried) {
    // The order of the tests matters: a left-over edit is reported as such whatever `applied`
    // says, and only then is an edit that was not applied told apart. An applied edit gets its own
    // line only when no patch is written.
    if (edit.carried == Carried::LeftOver) {
      text += FormatText(kPackLeftOver, {edit.file}) + "\n";
    } else if (!edit.applied) {
      text += FormatText(kPackKeptTheirs, {edit.file, edit.toName}) + "\n";
    } else if (args.patch.empty()) {
      text += FormatText(kPackCarried, {edit.file, edit.toName, CarriedName(edit.carried)}) + "\n";
    }
  }
  if (!args.patch.empty()) {
    text += FormatText(kPackPatchWritten,
                       {args.patch,
                        Counted(static_cast<std::int64_t>(r.carried.size()), kPackPatchEdits)}) +
            "\n";
    // With a patch the text ends here, without the lines on area, size, ignored files and the
    // written pack.
    return text;
  }
  text += FormatText(kPackArea, {GroupedThousands(r.areaBefore), GroupedThousands(r.areaAfter),
                                 LayoutText(r.layout)}) +
          "\n";
  text += FormatText(kPackSize, {GroupedThousands(r.bytesBefore), GroupedThousands(r.bytesAfter)}) +
          "\n";
  if (!r.ignored.empty()) {
    text += Counted(static_cast<std::int64_t>(r.ignored.size()), kPackIgnored) + "\n";
  }
  text +=
      (args.dryRun ? std::string(kPackDryRun) : FormatText(kPackWritten, {Written(args)})) + "\n";
  return text;
}

// The request is recorded before the report is looked at, so a failed pack still says what was
// asked. Empty texts and lists of errors leave their keys out.
std::string PackRecord(const PackArguments& args, const PackReport* r, std::string_view error,
                       std::string_view reason, const std::vector<std::string>& refusals) {
  Json record;
  record["type"] = "pack";
  record["schema"] = 1;
  record["program"] = kPackProgramName;
  record["version"] = kelvane::Version();
  PutText(record, "original", args.original);
  if (args.apply.empty()) PutText(record, "folder", args.folder);
  // Absent for a dry run or a patch. In place, it repeats the path under "original".
  if (!args.dryRun && args.patch.empty()) PutText(record, "output", Written(args));
  if (!args.base.empty()) PutText(record, "base", args.base);
  if (!args.apply.empty()) PutText(record, "apply", args.apply);
  record["dry_run"] = args.dryRun;
  // Without a report these keys are missing, not zero, so a failure can't be mistaken for a pack
  // that changed nothing.
  if (r != nullptr) {
    record["entries"] = r->entries;
    record["pictures"] = r->pictures;
    record["changed"] = {{"block", r->changed.pngFromBlocks},
                         {"png", r->changed.storedPng},
                         {"unknown", r->changed.unknown}};
    record["unchanged"] = r->unchanged;
    record["missing"] = r->missing;
    record["layout"] = PackLayoutName(r->layout);
    record["bytes_before"] = r->bytesBefore;
    record["bytes_after"] = r->bytesAfter;
    record["area_before"] = r->areaBefore;
    record["area_after"] = r->areaAfter;
    // Starting from an array makes an empty list come out as [], so readers can loop over it
    // without a special case.
    Json ignored = Json::array();
    for (const std::string& name : r->ignored) {
      Json one;
      PutText(one, "name", name);
      ignored.push_back(one);
    }
    record["ignored"] = ignored;
    Json changed = Json::array();
    for (const ChangedPicture& picture : r->changedPictures) {
      Json one;
      PutText(one, "name", picture.name);
      one["index"] = picture.index;
      one["kind"] = KindName(picture.kind);
      changed.push_back(one);
    }
    record["changed_pictures"] = changed;
    Json renamed = Json::array();
    for (const auto& [file, picture] : r->renamed) {
      Json one;
      PutText(one, "name", file);
      PutText(one, "picture", picture);
      renamed.push_back(one);
    }
    record["renamed"] = renamed;
    // Given a base, an edit list to apply or a patch, "edits" is present even when empty;
    // otherwise the key is absent.
    if (!args.base.empty() || !args.apply.empty() || !args.patch.empty()) {
      Json carried = Json::array();
      for (const CarriedEdit& edit : r->carried) {
        Json one;
        PutText(one, "file", edit.file);
        one["from"] = edit.from;
        PutText(one, "from_name", edit.fromName);
        one["carried"] = CarriedName(edit.carried);
        // Tests whether there is a target, not its value, so a target of 0 is still recorded.
        // Without one, both "to" and "to_name" are left out.
        if (edit.to) {
          one["to"] = *edit.to;
          PutText(one, "to_name", edit.toName);
        }
        one["applied"] = edit.applied;
        carried.push_back(one);
      }
      record["edits"] = carried;
    }
    if (!args.patch.empty()) {
      PutText(record, "patch", args.patch);
      record["patch_sha256"] = r->patchSha256;
    }
  }
  if (!error.empty()) PutText(record, "error", error);
  if (!reason.empty()) PutText(record, "reason", reason);
  // Each refusal becomes an object of its own, in the order given, beside the single "error"
  // above.
  if (!refusals.empty()) {
    Json all = Json::array();
    for (const std::string& refusal : refusals) {
      Json one;
      PutText(one, "error", refusal);
      all.push_back(one);
    }
    record["refusals"] = all;
  }
  return Line(record);
}

}  // namespace kelvane::cli
