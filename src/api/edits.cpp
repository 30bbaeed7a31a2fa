// Edits carried onto another version of their container, and the patches that carry them.
#include "api/edits.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "api/errors.h"
#include "api/messages.h"
#include "pack/errors.h"
#include "pack/folder_files.h"
#include "pack/messages.h"
#include "platform/archive.h"
#include "platform/digest.h"
#include "platform/file_io.h"
#include "platform/messages.h"
#include "platform/output_folder.h"
#include "platform/pieces.h"
#include "platform/text.h"
#include "version/version.h"

namespace kelvane {
inline namespace v1 {

// Moved leaves the switch and shares the final return, so every path gives a name.
std::string PackLayoutName(PackLayout layout) {
  switch (layout) {
    case PackLayout::Same:
      return "same";
    case PackLayout::InPlace:
      return "in-place";
    case PackLayout::Moved:
      break;
  }
  return "moved";
}

// LeftOver leaves the switch for the last return, which also serves a value outside the enum.
std::string CarriedName(Carried carried) {
  switch (carried) {
    case Carried::Same:
      return std::string(api::kCarriedSame);
    case Carried::Moved:
      return std::string(api::kCarriedMoved);
    case Carried::Reencoded:
      return std::string(api::kCarriedReencoded);
    case Carried::Changed:
      return std::string(api::kCarriedChanged);
    case Carried::LeftOver:
      break;
  }
  return std::string(api::kCarriedLeftOver);
}

}  // namespace v1
}  // namespace kelvane

namespace kelvane::api {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using platform::FormatText;

// A patch's record of itself, and the folder its edited files lie in.
constexpr std::string_view kPatchRecord = "kpatch.json";
// Ends in a slash because file names are appended to it directly, both in the record and as member
// names; the two must agree or ReadPatch finds a member missing.
constexpr std::string_view kPatchFiles = "pictures/";
constexpr int kPatchSchema = 1;
// What reading a patch may take: its edited files each as large as a container's picture area,
// its record as large as a manifest, and all of it within a budget of its own.
constexpr std::uint64_t kMostFileBytes = 0xFFFFFF;
// 256 << 20 is 268,435,456 bytes, far above kMostFileBytes. The archive reader takes one limit for
// all members, so it gets the larger and ReadPatch checks the edited files again.
constexpr std::uint64_t kMostRecordBytes = std::uint64_t{256} << 20;
constexpr std::uint64_t kMostPatchBytes = std::uint64_t{1} << 30;
constexpr std::size_t kMostPatchFiles = std::size_t{1} << 24;

// Every kind but Unknown counts as PNG, so two different known kinds are alike to the matching
// below.
bool IsPng(Kind kind) {
  return kind != Kind::Unknown;
}

std::string Sha(std::span<const std::uint8_t> bytes) {
  return platform::Sha256Text(bytes);
}

// The RGBA digest of a picture of `container`, "" when it has none to give.
std::string PixelsOf(const Container& container, std::int64_t index, const Budgets& budgets) {
  // A picture that can't be decoded merely has no pixels to match by. Cancellation and lack of
  // memory say nothing about the picture, so they go on to the caller.
  try {
    return Sha(container.DecodePixels(index, budgets).rgba);
  } catch (const Error& e) {
    if (e.code() == Error::Code::Cancelled || e.code() == Error::Code::OutOfMemory) throw;
    return {};
  }
}

// The pictures of a version: its entries that hold one, their data digests taken on threads.
struct Version {
  // The vectors run parallel to `pictures`, whose positions differ from container indexes as soon
  // as an entry without a picture is passed over. They get their full size before the threads
  // start, so that each thread writes only its own slot and nothing reallocates.
  Version(const Container& c, unsigned jobs) : container(c) {
    for (std::int64_t k = 0; k < c.entryCount(); ++k) {
      Entry entry = c.entry(k);
      if (entry.holdsPicture) pictures.push_back(std::move(entry));
    }
    data.resize(pictures.size());
    pixels.resize(pictures.size());
    taken.resize(pictures.size(), false);
    platform::OnThreads(pictures.size(), jobs,
                        [&](std::size_t i) { data[i] = Sha(c.data(pictures[i].index)); });
  }
  // Held by reference: the container has to outlive this object.
  const Container& container;
  std::vector<Entry> pictures;
  std::vector<std::string> data;
  // Unset means not decoded, while an empty string means decoding gave nothing. Only the pictures
  // still open after the match by bytes are filled in.
  std::vector<std::optional<std::string>> pixels;
  // Set once an edit has claimed the picture, so that no two edits land on one. Neighbouring flags
  // of a vector<bool> share storage, so it must not be written from several threads.
  std::vector<bool> taken;
};

// Of the pictures `candidates` (positions in `version`), the one of the same index as `edit`,
// else the first.
std::optional<std::size_t> Choose(const std::vector<std::size_t>& candidates,
                                  const Version& version, const Edit& edit) {
  // With free candidates of index 4 and 7, an edit of index 7 gets 7; if 7 is taken it gets 4.
  // Duplicate pictures thus keep their places where they can, and the result is empty when all are
  // taken.
  std::optional<std::size_t> first;
  for (const std::size_t i : candidates) {
    if (version.taken[i]) continue;
    if (version.pictures[i].index == edit.entry.index) return i;
    if (!first) first = i;
  }
  return first;
}

// Whether the picture of entry `index` of `target` is the edit already: the file an extraction
// writes for it holds the edited file's bytes (the other version took the same edit).
bool AlreadyThere(const Container& target, std::int64_t index, const Edit& edit,
                  const PackOptions& options) {
  // An entry whose file can't be made counts as not holding the edit, which leaves it to be
  // handled as a conflict.
  try {
    return target.File(index, options.budgets) == edit.read();
  } catch (const Error& e) {
    if (e.code() == Error::Code::Cancelled || e.code() == Error::Code::OutOfMemory) throw;
    return false;
  }
}

std::string RecordText(const std::string& what) {
  return FormatText(kPatchBadRecord, {what});
}

// The patch's record: the base and each edit.
Json PatchRecord(const Container& base, const std::string& baseDigest,
                 const std::vector<Edit>& edits) {
  // The ordered JSON type keeps keys as inserted, so the record's text follows the order of these
  // lines.
  Json record = Json::object();
  record["type"] = "kelvane-patch";
  record["schema"] = kPatchSchema;
  record["program"] = "kelvane";
  record["version"] = std::string(version::ProjectVersion());
  record["base"] = {{"bytes", base.sourceBytes()}, {"sha256", baseDigest}};
  Json list = Json::array();
  // Two digests go in for each edit: "replaces" is that of the picture data in the base, "sha256"
  // that of the edited file. ApplyPatch checks the first against the container, ReadPatch the
  // second against the archive.
  for (const Edit& edit : edits) {
    const std::vector<std::uint8_t> bytes = edit.read();
    list.push_back({{"index", edit.entry.index},
                    {"start", edit.entry.dataStart},
                    {"width", edit.entry.width},
                    {"kind", KindName(edit.entry.kind)},
                    {"name", edit.entry.fileName},
                    {"replaces", edit.data},
                    {"pixels", edit.pixels},
                    {"file", std::string(kPatchFiles) + edit.entry.fileName},
                    {"sha256", Sha(bytes)}});
  }
  record["edits"] = std::move(list);
  return record;
}

// The bytes of the patch file at `path`.
std::vector<std::uint8_t> ReadPatchFile(const fs::path& path) {
  const std::string name = platform::PathText(path);
  std::optional<platform::InputFile> file = platform::InputFile::Open(path);
  if (!file || !file->IsRegularFile()) {
    throw Error(Error::Code::NotFound, name + ": " + std::string(kFileNotFound));
  }
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (file->Size() > kMostPatchBytes) {
    throw pack::EPackError(
        FormatText(kNoPatch, {name, FormatText(platform::kArchiveTooLarge,
                                               {platform::GroupedThousands(kMostPatchBytes)})}));
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file->Size()));
  std::string reason;
  std::size_t got = 0;
  // ReadAt may give fewer bytes than asked for, so reading goes on from `got`. A read of 0 bytes
  // means the file ended before its stated size, and the buffer is then cut to what came.
  while (got < bytes.size()) {
    const std::optional<std::size_t> n = file->ReadAt(got, std::span(bytes).subspan(got), reason);
    if (!n) throw Error(Error::Code::NotFound, name + ": " + reason);
    if (*n == 0) break;
    got += *n;
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace

// Unpacks the archive, parses its record, then ties each edit to its member. The match must be
// exact both ways: an edit without its member is refused, and so is a member that no edit names.
// The edits keep the record's order.
Patch ReadPatch(std::span<const std::uint8_t> bytes, const std::string& name) {
  const auto refuse = [&](const std::string& why) -> pack::EPackError {
    return pack::EPackError(FormatText(kNoPatch, {name, why}));
  };
  std::vector<platform::ArchiveMember> members;
  try {
    // One more than the most edited files, to leave room for the record.
    members = platform::ReadArchive(
        bytes, {kMostPatchFiles + 1, std::max(kMostFileBytes, kMostRecordBytes), kMostPatchBytes});
  } catch (const platform::Exception& e) {
    // Only a layout error means that the bytes are no proper archive; other errors keep their own
    // code.
    if (e.Code() != Error::Code::Layout) throw;
    throw refuse(e.Message());
  }
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (platform::ArchiveMember& member : members) {
    // Two members of one name would leave it open which bytes the record means.
    if (files.contains(member.name)) throw refuse(FormatText(kPatchMemberTwice, {member.name}));
    files.emplace(std::move(member.name), std::move(member.bytes));
  }
  const auto recordFile = files.find(std::string(kPatchRecord));
  if (recordFile == files.end()) throw refuse(std::string(kPatchNoManifest));
  Json record;
  try {
    record = Json::parse(recordFile->second.begin(), recordFile->second.end());
  } catch (const Json::exception& e) {
    throw refuse(RecordText(e.what()));
  }
  Patch patch;
  // Holding the record's name from the start keeps an edit from claiming kpatch.json as its file,
  // since the insert below then fails.
  std::set<std::string> named = {std::string(kPatchRecord)};
  // at() and get() throw a Json exception on a missing key or a wrong type, which becomes a
  // refusal below. What refuse() makes is no Json exception and passes through that handler.
  try {
    if (!record.is_object() || record.value("type", "") != "kelvane-patch" ||
        record.value("schema", 0) != kPatchSchema) {
      throw refuse(RecordText("no record of a patch of this schema"));
    }
    const Json& base = record.at("base");
    patch.baseBytes = base.at("bytes").get<std::uint64_t>();
    patch.baseDigest = base.at("sha256").get<std::string>();
    if (!platform::IsSha256Text(patch.baseDigest)) throw refuse(RecordText("the base's digest"));
    for (const Json& one : record.at("edits")) {
      Edit edit;
      edit.entry.index = one.at("index").get<std::int64_t>();
      edit.entry.dataStart = one.at("start").get<std::int32_t>();
      edit.entry.width = one.at("width").get<std::uint8_t>();
      const std::optional<Kind> kind = KindNamed(one.at("kind").get<std::string>());
      edit.entry.fileName = one.at("name").get<std::string>();
      edit.data = one.at("replaces").get<std::string>();
      edit.pixels = one.at("pixels").get<std::string>();
      const std::string member = one.at("file").get<std::string>();
      const std::string digest = one.at("sha256").get<std::string>();
      // Only `pixels` may be empty, as PixelsOf gives no digest for a picture it can't decode. The
      // index is kept from being negative here, so ApplyPatch need only test its upper end.
      if (!kind || edit.entry.index < 0 || !platform::IsSha256Text(edit.data) ||
          (!edit.pixels.empty() && !platform::IsSha256Text(edit.pixels)) ||
          !platform::IsSha256Text(digest)) {
        throw refuse(RecordText("edit of " + member));
      }
      edit.entry.kind = *kind;
      edit.entry.holdsPicture = true;
      edit.file = edit.entry.fileName;  // told of by the name of its picture in the base
      const auto held = files.find(member);
      // insert() also fails when an earlier edit named this member. That matters because the bytes
      // are moved out below, and a second edit would find them gone.
      if (held == files.end() || !named.insert(member).second) {
        throw refuse(FormatText(kPatchMemberMissing, {member}));
      }
      if (held->second.size() > kMostFileBytes) {
        throw refuse(FormatText(platform::kArchiveMemberTooLarge,
                                {member, platform::GroupedThousands(kMostFileBytes)}));
      }
      if (Sha(held->second) != digest) throw refuse(FormatText(kPatchFileDigest, {member}));
      // Copies of the closure share one buffer, and each call of read() returns a fresh copy of
      // it. The move has to come after the size and digest checks, which still read the member.
      edit.read = [bytes = std::make_shared<const std::vector<std::uint8_t>>(
                       std::move(held->second))] { return *bytes; };
      patch.edits.push_back(std::move(edit));
    }
  } catch (const Json::exception& e) {
    throw refuse(RecordText(e.what()));
  }
  // Runs after all edits, when `named` is complete.
  for (const auto& [member, unused] : files) {
    if (!named.contains(member)) throw refuse(FormatText(kPatchMemberUnnamed, {member}));
  }
  return patch;
}

// Lets the packer find the changed pictures in a dry run, then describes each by its base entry
// and digests. `whole` chooses Pack, which does the full packing, over Examine. `report` is
// overwritten, and the edits come in the order of its changedPictures.
std::vector<Edit> EditsOf(const Container& base, std::span<const pack::FolderFile> files,
                          const PackOptions& options, PackReport& report, bool whole) {
  PackOptions dry = options;
  // With no output and no in-place writing, the run only yields its report.
  dry.output.clear();
  dry.inPlace = false;
  report =
      whole ? pack::Pack(base.bytes(), files, dry).report : pack::Examine(base.bytes(), files, dry);
  std::vector<Edit> edits(report.changedPictures.size());
  platform::OnThreads(edits.size(), options.jobs, [&](std::size_t i) {
    const ChangedPicture& changed = report.changedPictures[i];
    Edit& edit = edits[i];
    edit.file = changed.name;
    edit.entry = base.entry(changed.index);
    edit.data = Sha(base.data(changed.index));
    // Left empty for an Unknown kind, which keeps such an edit out of the match by pixels.
    if (IsPng(edit.entry.kind)) edit.pixels = PixelsOf(base, changed.index, options.budgets);
    // Relies on the report naming changed pictures as `files` does, since the result is used as
    // found.
    const auto file = std::find_if(files.begin(), files.end(), [&](const pack::FolderFile& f) {
      return f.name == changed.name;
    });
    edit.read = file->read;
  });
  return edits;
}

// Matches in three passes, from the strongest evidence to the weakest: same bytes, same pixels,
// same index. Each pass covers all edits before the next begins, so a weak match can't take a
// picture that a later edit matches by bytes. `carried` gets one item for each edit, in the same
// order, even for those left over. The target is only read; the result is the files to pack into
// it.
std::vector<pack::FolderFile> PlaceEdits(const std::vector<Edit>& edits, const Container& target,
                                         const PackOptions& options,
                                         std::vector<CarriedEdit>& carried) {
  Version version(target, options.jobs);
  carried.assign(edits.size(), {});
  std::vector<std::optional<std::size_t>> to(edits.size());
  for (std::size_t e = 0; e < edits.size(); ++e) {
    carried[e].file = edits[e].file;
    carried[e].from = edits[e].entry.index;
    carried[e].fromName = edits[e].entry.fileName;
    // The starting state; an edit that no pass places stays so.
    carried[e].carried = Carried::LeftOver;
  }
  // The one place where a match is recorded, which keeps `taken`, `to` and `carried` in agreement.
  const auto take = [&](std::size_t e, std::size_t i, Carried how) {
    version.taken[i] = true;
    to[e] = i;
    carried[e].carried = how;
    carried[e].to = version.pictures[i].index;
    carried[e].toName = version.pictures[i].fileName;
  };
  // The same bytes.
  std::unordered_map<std::string, std::vector<std::size_t>> byBytes;
  // Equal data of another width is another picture, so the width is in the key: a PNG of width 64
  // gives its digest followed by "/64p", an Unknown one "/64u".
  const auto bytesKey = [](const std::string& digest, std::uint8_t width, Kind kind) {
    return digest + "/" + std::to_string(width) + (IsPng(kind) ? "p" : "u");
  };
  for (std::size_t i = 0; i < version.pictures.size(); ++i) {
    const Entry& p = version.pictures[i];
    byBytes[bytesKey(version.data[i], p.width, p.kind)].push_back(i);
  }
  for (std::size_t e = 0; e < edits.size(); ++e) {
    const Edit& edit = edits[e];
    const auto found = byBytes.find(bytesKey(edit.data, edit.entry.width, edit.entry.kind));
    if (found == byBytes.end()) continue;
    if (const std::optional<std::size_t> i = Choose(found->second, version, edit)) {
      const Entry& p = version.pictures[*i];
      // Same needs both index and name unchanged. If a picture was put in earlier in the
      // container, one of index 5 may now be 6, and the edit counts as Moved.
      const bool same = p.index == edit.entry.index && p.fileName == edit.entry.fileName;
      take(e, *i, same ? Carried::Same : Carried::Moved);
    }
  }
  // The same pixels: of the pictures left of the widths the edits left have.
  std::set<std::uint8_t> widths;
  for (std::size_t e = 0; e < edits.size(); ++e) {
    if (!to[e] && !edits[e].pixels.empty()) widths.insert(edits[e].entry.width);
  }
  // Decoding is costly, so it is done only for untaken pictures of a width that some unplaced edit
  // with pixels has. If the bytes placed every edit, nothing is decoded.
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < version.pictures.size(); ++i) {
    const Entry& p = version.pictures[i];
    if (!version.taken[i] && IsPng(p.kind) && widths.contains(p.width)) open.push_back(i);
  }
  platform::OnThreads(open.size(), options.jobs, [&](std::size_t n) {
    const std::size_t i = open[n];
    // Each thread fills the slot of its own picture; `taken` isn't changed until they are done.
    version.pixels[i] = PixelsOf(target, version.pictures[i].index, options.budgets);
  });
  std::unordered_map<std::string, std::vector<std::size_t>> byPixels;
  for (const std::size_t i : open) {
    // The threads have set every slot in `open`, so the dereference holds. Empty ones are pictures
    // that gave no pixels and must not pass as equal to each other.
    if (!version.pixels[i]->empty()) {
      byPixels[*version.pixels[i] + "/" + std::to_string(version.pictures[i].width)].push_back(i);
    }
  }
  for (std::size_t e = 0; e < edits.size(); ++e) {
    const Edit& edit = edits[e];
    if (to[e] || edit.pixels.empty()) continue;
    const auto found = byPixels.find(edit.pixels + "/" + std::to_string(edit.entry.width));
    if (found == byPixels.end()) continue;
    if (const std::optional<std::size_t> i = Choose(found->second, version, edit)) {
      // Counts as Reencoded even if the index also changed; the new place is in `to` and `toName`.
      take(e, *i, Carried::Reencoded);
    }
  }
  // The same place, changed.
  std::unordered_map<std::int64_t, std::size_t> byIndex;
  for (std::size_t i = 0; i < version.pictures.size(); ++i) byIndex[version.pictures[i].index] = i;
  for (std::size_t e = 0; e < edits.size(); ++e) {
    const Edit& edit = edits[e];
    if (to[e]) continue;
    const auto found = byIndex.find(edit.entry.index);
    // If another edit already claimed the picture at this index, this edit stays left over rather
    // than overwrite it.
    if (found == byIndex.end() || version.taken[found->second]) continue;
    const Entry& p = version.pictures[found->second];
    // The data differs here, so width and PNG or not are all that show the edit still fits. A
    // picture of width 64 at an index where the base had 32 is not taken.
    if (p.width == edit.entry.width && IsPng(p.kind) == IsPng(edit.entry.kind)) {
      take(e, found->second, Carried::Changed);
    }
  }
  // What is applied, and the conflicts refused.
  std::vector<pack::EPackError> conflicts;
  std::vector<pack::FolderFile> files;
  for (std::size_t e = 0; e < edits.size(); ++e) {
    CarriedEdit& c = carried[e];
    if (c.carried == Carried::LeftOver) continue;
    // A Changed match means the target's picture differs from the one the edit was made on. It is
    // no conflict if the target already holds the edited file's bytes.
    if (c.carried == Carried::Changed && !AlreadyThere(target, *c.to, edits[e], options)) {
      if (options.conflicts == Conflicts::Refuse) {
        conflicts.emplace_back(FormatText(kConflict, {c.file, c.toName}));
        continue;
      }
      // The target's picture stays and `applied` is not set; any other choice goes on and puts the
      // edit over it.
      if (options.conflicts == Conflicts::KeepTheirs) continue;
    }
    c.applied = true;
    // Named as in the target, since the packer finds the picture by that name, which may differ
    // from the one in the base.
    files.push_back({c.toName, edits[e].read});
  }
  // Thrown only after all edits were looked at, so one error tells of every conflict. The first is
  // copied before the list is moved into it.
  if (!conflicts.empty()) {
    pack::EPackError first = conflicts.front();
    first.SetRefusals(std::move(conflicts));
    throw first;
  }
  return files;
}

}  // namespace kelvane::api

namespace kelvane {
inline namespace v1 {

// Takes the edits of `folder` against `original`, builds the archive in memory, checks it by
// reading it back, and only then writes it. A failure before the write leaves the file at `patch`
// untouched.
PackReport MakePatch(const std::filesystem::path& original, const std::filesystem::path& folder,
                     const std::filesystem::path& patch, const PackOptions& options) {
  try {
    const Container base = Container::Open(original);
    const std::vector<pack::FolderFile> files = pack::FolderFiles(folder);
    PackReport report;
    // The patch holds only edits that its base can take whole.
    const std::vector<api::Edit> edits = api::EditsOf(base, files, options, report, true);
    const std::string digest = platform::Sha256Text(base.bytes());
    std::vector<platform::ArchiveMember> members;
    // The record is made from the same edits as the members below, so each "file" has its member.
    const std::string record = api::PatchRecord(base, digest, edits).dump(2) + "\n";
    members.push_back({std::string(api::kPatchRecord), {record.begin(), record.end()}});
    for (const api::Edit& edit : edits) {
      members.push_back({std::string(api::kPatchFiles) + edit.entry.fileName, edit.read()});
    }
    const std::vector<std::uint8_t> archive = platform::ZipArchive(members);
    // Read back as a patch is read before it gets its name.
    if (api::ReadPatch(archive, platform::PathText(patch)).edits.size() != edits.size()) {
      throw Error(Error::Code::Output, platform::PathText(patch) +
                                           ": the patch made reads back "
                                           "as another");
    }
    report.patchSha256 = platform::Sha256Text(archive);
    platform::WriteWholeFile(patch, archive);
    // In its own base each edit stays where it is, so from and to are equal and all count as
    // applied.
    for (const api::Edit& edit : edits) {
      report.carried.push_back({edit.file, edit.entry.index, edit.entry.fileName, Carried::Same,
                                edit.entry.index, edit.entry.fileName, true});
    }
    return report;
  } catch (...) {
    // Called inside the handler, where the current exception can be rethrown in another form. It
    // must not return, as the function has no value to give on this path.
    api::ThrowAsPackError();
  }
}

// Without `rebase` the container must be the patch's exact base; with it, PlaceEdits finds the
// places in another version. Both ways yield `files` and `carried`, and one call then packs them.
// The patch is read and checked in full before the container is opened.
PackReport ApplyPatch(const std::filesystem::path& container, const std::filesystem::path& patch,
                      const PackOptions& options) {
  try {
    const api::Patch read = api::ReadPatch(api::ReadPatchFile(patch), platform::PathText(patch));
    const Container target = Container::Open(container);
    std::vector<CarriedEdit> carried;
    std::vector<pack::FolderFile> files;
    if (options.rebase) {
      files = api::PlaceEdits(read.edits, target, options, carried);
    } else {
      // Digest and size must both match the record before any edit is looked at.
      const std::string digest = platform::Sha256Text(target.bytes());
      if (digest != read.baseDigest || target.sourceBytes() != read.baseBytes) {
        throw pack::EPackError(platform::FormatText(
            api::kNotTheBase, {platform::PathText(container), digest, read.baseDigest}));
      }
      // Each edit where the patch says, over what it says it replaces.
      std::vector<pack::EPackError> refusals;
      for (const api::Edit& edit : read.edits) {
        // The entry is fetched only for an index below the count; otherwise an empty one stands
        // in, and the test below stops at `!inside` before it reaches target.data.
        const bool inside = edit.entry.index < target.entryCount();
        const Entry entry = inside ? target.entry(edit.entry.index) : Entry{};
        // Even in the right base, the record may describe an entry wrongly, so each thing it says
        // of the entry is compared. The digest comes last, as it costs the most.
        if (!inside || !entry.holdsPicture || entry.width != edit.entry.width ||
            entry.kind != edit.entry.kind || entry.dataStart != edit.entry.dataStart ||
            platform::Sha256Text(target.data(edit.entry.index)) != edit.data) {
          refusals.emplace_back(platform::FormatText(
              api::kPatchEntryNotAsSaid, {edit.file, std::to_string(edit.entry.index)}));
          // Goes on to the next edit so that the error lists all refusals; nothing is packed if
          // there is one.
          continue;
        }
        files.push_back({entry.fileName, edit.read});
        carried.push_back({edit.file, edit.entry.index, edit.entry.fileName, Carried::Same,
                           entry.index, entry.fileName, true});
      }
      if (!refusals.empty()) {
        pack::EPackError first = refusals.front();
        first.SetRefusals(std::move(refusals));
        throw first;
      }
    }
    // A copy, so the caller's options keep their `names`.
    PackOptions into = options;
    into.names.clear();
    PackReport report = api::PackFilesInto(
        container, [&] { return files; }, into);
    // Set after packing because PackFilesInto returns a report of its own.
    report.carried = std::move(carried);
    return report;
  } catch (...) {
    api::ThrowAsPackError();
  }
}

}  // namespace v1
}  // namespace kelvane
