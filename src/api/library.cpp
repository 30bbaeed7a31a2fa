// The library's API over the extraction's own layers: every call runs the same code as
// kelvane-extract, and turns what the layers throw into the API's one error class.
#include <algorithm>
#include <exception>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "api/errors.h"
#include "api/messages.h"
#include "extract/container.h"
#include "extract/entry_choice.h"
#include "extract/image_folder.h"
#include "extract/inspection.h"
#include "extract/picture_name.h"
#include "extract/reports.h"
#include "extract/run.h"
#include "extract/source_file.h"
#include "extract/words.h"
#include "gallery/gallery_page.h"
#include "kelvane/kelvane.h"
#include "output/inflater.h"
#include "output/picture_output.h"
#include "pack/errors.h"
#include "pack/png_decoder.h"
#include "platform/byte_budget.h"
#include "platform/digest.h"
#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/output_folder.h"
#include "platform/text.h"
#include "platform/zlib_memory.h"
#include "png/errors.h"
#include "version/version.h"

namespace kelvane {

namespace api {

Error ErrorOf(const std::optional<Entry>& failed) {
  try {
    throw;
  } catch (const Error& e) {
    return e;
  } catch (const platform::Exception& e) {
    return Error(e.Code(), extract::ErrorText(e, failed), e.Reason(), e.Message());
  } catch (const std::bad_alloc&) {
    return Error(Error::Code::OutOfMemory, platform::EOutOfMemory().Message());
  }
}

[[noreturn]] void ThrowAsError() {
  throw ErrorOf();
}

}  // namespace api

// Opens a container from a path or from memory, answers questions about its entries, and runs
// whole inspections and extractions. A Container owns one State, which holds the source bytes, the
// parsed header and the entry count; single-entry calls plan an entry from it and then encode or
// inflate its picture. Whole walks go through LibraryHost, which carries log lines, progress and
// entry reports from the layers to the caller. Failures inside the try blocks end in ThrowAsError,
// which relies on CodeOf to pick the error code.
inline namespace v1 {
namespace {

using api::ErrorOf;
using api::ThrowAsError;

using platform::FormatText;

// An entry as the directory describes it: what an inspection finds of it left out.
Entry Described(Entry entry) {
  entry.height.reset();
  entry.action.reset();
  entry.repeats = -1;
  entry.reason.clear();
  entry.bytes.reset();
  entry.pixelBytes.reset();
  return entry;
}

}  // namespace

struct Workers::State {
  explicit State(unsigned count)
      : threads(count != 0 ? count : std::max(1u, std::thread::hardware_concurrency())) {}
  extract::WorkerThreads threads;
};

Workers::Workers(unsigned count) : state_(std::make_unique<State>(count)) {}
Workers::~Workers() = default;
unsigned Workers::count() const {
  return state_->threads.Count();
}

struct WorkersInside {
  static extract::WorkerThreads* Of(const std::shared_ptr<Workers>& workers) {
    return workers ? &workers->state_->threads : nullptr;
  }
};

namespace {

// The options of a run or a look; `selection`, when given, must outlive them, and so must
// `workers`.
extract::RunOptions RunOptionsOf(unsigned jobs, const Budgets& budgets,
                                 const extract::ChoiceSelection* selection = nullptr,
                                 const std::shared_ptr<Workers>& workers = nullptr) {
  extract::RunOptions options;
  options.jobs = jobs;
  options.workers = WorkersInside::Of(workers);
  options.maxOutputBytes = budgets.maxOutputBytes;
  options.maxInflatedBytes = budgets.maxInflatedBytes;
  if (selection != nullptr && !extract::TakesAll(selection->choice())) {
    options.selection = selection;
  }
  return options;
}

// What a host hands to the caller: the log, the progress, the header and the entries.
struct Reporting {
  ProgressFunction progress;
  std::function<void(const std::string&)> log;
  HeaderFunction header;
  EntryFunction entry;
};

// The host of the library's runs and looks: what they report goes to the caller's functions
// (entries, when the caller takes none, into `entries`), the message ("file not found!") is kept
// to be thrown, a folder is never opened.
class LibraryHost final : public extract::RunHost {
 public:
  explicit LibraryHost(const Reporting& to, std::vector<Entry>* entries = nullptr,
                       gallery::GalleryPage* page = nullptr)
      : to_(to), entries_(to.entry ? nullptr : entries), page_(page) {}

  void AppendLine(std::string_view line) override {
    if (!to_.log) return;
    // One string for every line: millions of skip lines cost no allocation each.
    line_.assign(line);
    to_.log(line_);
  }
  void ShowMessage(std::string_view text, std::string_view reason) override {
    message_ = text;
    reason_ = reason;
  }
  void OpenFolder(const std::filesystem::path&) override {}
  void Progress(std::int64_t done, std::int64_t total) override {
    if (to_.progress) to_.progress(done, total);
  }
  void ContainerRead(const Header& h, std::uint64_t sourceSize) override {
    read_ = ContainerInfo{h, sourceSize, extract::PictureCount(h)};
    if (to_.header) to_.header(*read_);
  }
  bool WantsEntryReports() const override {
    return to_.entry || entries_ != nullptr || page_ != nullptr || kept_ != nullptr;
  }
  void EntryDone(const Entry& report) override {
    if (kept_ != nullptr) kept_->push_back(report);
    if (to_.entry) {
      to_.entry(report);
    } else if (entries_) {
      entries_->push_back(report);
    }
    if (page_) page_->Add(report);
  }

  // Every entry's report kept in `kept` too, besides what the caller takes.
  void KeepEntries(std::vector<Entry>* kept) { kept_ = kept; }
  // What was read of the container's header, once it was.
  const std::optional<ContainerInfo>& Read() const { return read_; }

  // The message shown, as the error it stands for.
  Error Message() const {
    std::string text = message_;
    if (!reason_.empty()) text += " (" + reason_ + ")";
    return Error(Error::Code::NotFound, text, reason_, message_);
  }

 private:
  const Reporting& to_;
  std::vector<Entry>* entries_;
  gallery::GalleryPage* page_;
  std::vector<Entry>* kept_ = nullptr;
  std::optional<ContainerInfo> read_;
  std::string line_;
  std::string message_;
  std::string reason_;
};

}  // namespace

Error::Error(Code code, const std::string& message, std::string reason)
    : Error(code, message, std::move(reason), message) {}

Error::Error(Code code, const std::string& message, std::string reason, std::string brief)
    : std::runtime_error(message),
      code_(code),
      reason_(std::move(reason)),
      brief_(std::move(brief)) {}

ExtractError::ExtractError(const Error& error, ExtractSummary summary)
    : Error(error), summary_(std::make_shared<const ExtractSummary>(std::move(summary))) {}

InspectError::InspectError(const Error& error, Inspection found)
    : Error(error), found_(std::make_shared<const Inspection>(std::move(found))) {}

std::string Version() {
  return std::string(version::ProjectVersion());
}

std::string VersionText(std::string_view program) {
  return version::VersionText(program);
}

struct Container::State {
  platform::ByteBuffer bytes;
  Header header;
  std::int64_t total = 0;

  std::span<const std::uint8_t> Source() const { return bytes; }

  // Reads the header and finds the directory of the container in `source`.
  static std::unique_ptr<State> Read(platform::ByteBuffer source) {
    auto state = std::make_unique<State>();
    state->bytes = std::move(source);
    state->header = extract::ReadContainerHeader(state->bytes);
    state->total = extract::CheckDirectory(state->header, state->bytes);
    return state;
  }

  // Entry `index`, which must lie in the directory, as a walk plans it on its own: its picture
  // made, or the skip.
  extract::PlannedEntry Planned(std::int64_t index) const {
    if (index < 0 || index >= total) {
      throw Error(Error::Code::InvalidArgument,
                  FormatText(api::kNoSuchEntry, {std::to_string(index), std::to_string(total)}));
    }
    extract::PlannedEntry planned;
    planned.index = index;
    planned.record = extract::ReadPictureRecord(header, Source(), static_cast<std::int32_t>(index));
    planned.step = planned.record.holdsPicture ? extract::PlannedEntry::Step::Picture
                                               : extract::PlannedEntry::Step::Skip;
    return planned;
  }

  // Entry `index`, which must hold a picture, of `kind` when one is given: else the error says
  // `refusal` of it.
  extract::PlannedEntry PictureEntry(std::int64_t index, std::string_view refusal,
                                     std::optional<Kind> kind = {}) const {
    extract::PlannedEntry planned = Planned(index);
    if (!planned.record.holdsPicture || (kind && planned.record.picture.kind != *kind)) {
      throw Error(Error::Code::InvalidArgument,
                  FormatText(refusal, {EntryPlace(extract::ReportOf(planned))}));
    }
    return planned;
  }
};

// Throws the error for an entry whose picture gives no file, saying why as a listing says it.
[[noreturn]] void ThrowGivesNoFile(const extract::PlannedEntry& entry,
                                   const output::EncodedPicture& made) {
  Entry report = extract::ReportOf(entry);
  extract::SetOutcome(report, made);
  throw Error(Error::Code::InvalidArgument,
              FormatText(api::kGivesNoFile, {EntryPlace(report), report.reason}));
}

Container::Container(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defined here because deleting a State needs its full type. A
// moved-from Container has no state, and the other methods use it without a test, so it may only
// be destroyed or assigned to.
Container::Container(Container&&) noexcept = default;
Container& Container::operator=(Container&&) noexcept = default;
Container::~Container() = default;

Container Container::Open(const std::filesystem::path& path) {
  const Reporting none;
  LibraryHost host(none);
  try {
    std::optional<platform::ByteBuffer> bytes = extract::LoadSourceFile(path, host);
    if (!bytes) throw host.Message();
    return Container(State::Read(std::move(*bytes)));
  } catch (...) {
    ThrowAsError();
  }
}

Container Container::FromBytes(std::span<const std::uint8_t> bytes) {
  try {
    // Copies the bytes, so the caller's span need not outlive the call.
    platform::ByteBuffer copy(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.data());
    return Container(State::Read(std::move(copy)));
  } catch (...) {
    ThrowAsError();
  }
}

const Header& Container::header() const {
  return state_->header;
}
std::uint64_t Container::sourceBytes() const {
  return state_->bytes.size();
}
std::int64_t Container::entryCount() const {
  return state_->total;
}

Entry Container::entry(std::int64_t index) const {
  try {
    return Described(extract::ReportOf(state_->Planned(index)));
  } catch (...) {
    ThrowAsError();
  }
}

std::span<const std::uint8_t> Container::data(std::int64_t index) const {
  try {
    const extract::PlannedEntry planned = state_->Planned(index);
    if (!planned.record.holdsPicture) return {};
    return planned.record.picture.data;
  } catch (...) {
    ThrowAsError();
  }
}

std::span<const std::uint8_t> Container::bytes() const {
  return state_->Source();
}

namespace {

// What `inspection` found, so far or in all.
Inspection FoundBy(const extract::InspectionRun& inspection, std::vector<Entry> entries) {
  const extract::InspectionSummary& s = inspection.Summary();
  Inspection found;
  found.counts = s;
  found.entries = std::move(entries);
  found.nothing = s.nothing;
  found.failed = s.failed;
  found.storedBytes = s.storedBytes;
  found.pixelBytes = s.pixelBytes;
  found.inflatedBytes = s.inflatedBytes;
  if (s.endsAt) {
    found.endsAt = s.endsAt->index;
    found.ending = *s.endsAt;
  }
  found.stoppedAtBudget = s.stoppedAtBudget;
  found.passes = s.completed && !s.endsAt && s.missing() == 0;
  found.passesStrictly = found.passes && s.skipped == 0;
  return found;
}

// Looks into the container at `path`, or into `source` in memory when it is given.
Inspection InspectSource(const std::filesystem::path& path,
                         std::optional<std::span<const std::uint8_t>> source,
                         const InspectOptions& options) {
  std::vector<Entry> entries;
  const Reporting to{options.progress, {}, options.header, options.entry};
  LibraryHost host(to, &entries);
  const extract::ChoiceSelection choice(options.choice);
  extract::InspectionRun inspection(
      path, host, RunOptionsOf(options.jobs, options.budgets, &choice, options.workers),
      options.stop);
  if (source) inspection.UseSource(*source);
  try {
    inspection.Execute();
    if (!inspection.Summary().completed) throw host.Message();
  } catch (...) {
    throw InspectError(ErrorOf(), FoundBy(inspection, std::move(entries)));
  }
  return FoundBy(inspection, std::move(entries));
}

}  // namespace

Inspection Container::Inspect(const InspectOptions& options) const {
  return InspectSource({}, state_->Source(), options);
}

Inspection Inspect(const std::filesystem::path& source, const InspectOptions& options) {
  return InspectSource(source, std::nullopt, options);
}

std::vector<std::uint8_t> Container::File(std::int64_t index, const Budgets& budgets) const {
  try {
    const extract::PlannedEntry entry = state_->PictureEntry(index, api::kHoldsNoPicture);
    const platform::ZlibMemoryCache zlibMemory;
    const extract::WalkLimits limits(RunOptionsOf(1, budgets), state_->bytes.size());
    output::PictureBytes made =
        output::EncodePictureInMemory(entry.record.picture, {{}, &limits.output}, &limits.inflated);
    if (made.made.outcome != output::PictureOutcome::Written) ThrowGivesNoFile(entry, made.made);
    return std::move(made.bytes);
  } catch (...) {
    ThrowAsError();
  }
}

namespace {

// The whole rows of a pixel block's stream, as they lie in the block, into `rgba`, which is made
// of the size they take: a block up to kWholeBlockLimit bytes is inflated whole and its rows
// copied; a larger one is counted first, and then inflated again straight into `rgba`, so that
// it is never held twice. The bytes the stream gives: the rows and what follows them.
std::int64_t InflateRows(const output::Picture& picture, const platform::ByteBudget& budget,
                         std::vector<std::uint8_t>& rgba) {
  const std::size_t rowBytes = 4 * std::size_t{picture.width};
  const output::HeldInflation inflated =
      output::InflateHolding(picture.data, output::kWholeBlockLimit,
                             {.limit = output::kMaxBlockLength, .stop = {}, .budget = &budget});
  const std::size_t rows =
      rowBytes == 0 ? 0 : static_cast<std::size_t>(inflated.produced) / rowBytes;
  if (inflated.block) {
    rgba.assign(inflated.block->data(), inflated.block->data() + rows * rowBytes);
    return inflated.produced;
  }
  rgba.assign(rows * rowBytes, 0);
  output::Inflater again(picture.data, {.limit = inflated.produced, .stop = {}, .budget = nullptr});
  for (std::size_t filled = 0; filled < rgba.size();) {
    filled += again.Fill({rgba.data() + filled, rgba.size() - filled});
  }
  return inflated.produced;
}

}  // namespace

Pixels Container::DecodePixels(std::int64_t index, const Budgets& budgets) const {
  try {
    const extract::PlannedEntry entry = state_->PictureEntry(index, api::kHoldsNoPixels);
    const output::Picture& picture = entry.record.picture;
    if (picture.kind == Kind::Unknown) {
      throw Error(Error::Code::InvalidArgument,
                  FormatText(api::kHoldsNoPixels, {EntryPlace(extract::ReportOf(entry))}));
    }
    extract::WalkLimits limits(RunOptionsOf(1, budgets), state_->bytes.size());
    Pixels pixels;
    if (picture.kind == Kind::StoredPng) {
      pack::RgbaImage image;
      try {
        pack::DecodeLimits decode;
        decode.budget = &limits.inflated;
        image = pack::DecodePng(picture.data, std::nullopt, decode);
      } catch (const pack::EPackError& e) {
        throw Error(Error::Code::Picture,
                    FormatText(api::kStoredPngUnreadable,
                               {EntryPlace(extract::ReportOf(entry)), e.Message()}));
      }
      pixels.width = image.width;
      pixels.height = image.height;
      pixels.rgba = std::move(image.pixels);
      return pixels;
    }
    const platform::ZlibMemoryCache zlibMemory;
    const std::int64_t inflated = InflateRows(picture, limits.inflated, pixels.rgba);
    if (pixels.rgba.empty()) {
      output::EncodedPicture made;
      made.outcome =
          inflated <= 1 ? output::PictureOutcome::NoFile : output::PictureOutcome::NoRows;
      made.inflated = inflated;
      ThrowGivesNoFile(entry, made);
    }
    pixels.width = picture.width;
    pixels.height =
        static_cast<std::uint32_t>(pixels.rgba.size() / (4 * std::size_t{picture.width}));
    output::SwapBlueAndRed(pixels.rgba);
    return pixels;
  } catch (...) {
    ThrowAsError();
  }
}

std::string DamageText(const Counts& counts) {
  return extract::DamageText(counts);
}

std::optional<std::string> GalleryRefusal(const std::filesystem::path& folder) {
  try {
    return gallery::PageRefusal(folder);
  } catch (...) {
    ThrowAsError();
  }
}

std::filesystem::path ImageFolderOf(const std::filesystem::path& source) {
  return extract::ImageFolderFor(source);
}

namespace {

// The digest of the pixels of a stored PNG file, decoded within what the run may still inflate:
// "" for a file that cannot be decoded, which the run writes as it is all the same.
std::string StoredPixelsDigest(std::span<const std::uint8_t> file,
                               const platform::ByteBudget& inflated, std::stop_token stop) {
  try {
    const std::uint64_t left =
        inflated.Limit() == 0 ? 0
                              : std::max<std::uint64_t>(1, inflated.Limit() - inflated.Charged());
    platform::ByteBudget budget(left, platform::ByteBudget::Kind::Inflated);
    pack::DecodeLimits limits;
    limits.budget = &budget;
    limits.stop = std::move(stop);
    return platform::Sha256Text(pack::DecodePng(file, std::nullopt, limits).pixels);
  } catch (const platform::ECancelled&) {
    throw;
  } catch (const platform::Exception&) {
    return {};
  }
}

// What the folder's manifest says of its pictures, by file name (of a name two entries give,
// the later one's), once the folder is held: nothing when it has none, or one that cannot be
// read or is larger than a manifest of a directory of `entries` can be (every file is then
// compared).
std::unordered_map<std::string, Entry> LastRun(platform::PictureFolder& pictures,
                                               std::int64_t entries) {
  const std::uint64_t most =
      (std::uint64_t{64} << 10) + std::uint64_t{1024} * static_cast<std::uint64_t>(entries);
  std::unordered_map<std::string, Entry> last;
  const std::optional<std::vector<std::uint8_t>> text =
      pictures.ReadExisting(extract::kManifestFile, most);
  if (!text) return last;
  try {
    Manifest manifest = ParseManifest({reinterpret_cast<const char*>(text->data()), text->size()});
    for (Entry& entry : manifest.taken) {
      if (entry.action != Action::Write || !entry.holdsPicture) continue;
      std::string name = entry.fileName;
      last.insert_or_assign(std::move(name), std::move(entry));
    }
  } catch (const Error&) {
    last.clear();
  }
  return last;
}

}  // namespace

ExtractSummary Extract(const std::filesystem::path& source, const std::filesystem::path& folder,
                       const ExtractOptions& options) {
  std::optional<gallery::GalleryPage> page;
  if (options.gallery) page.emplace();
  const Reporting to{options.progress, options.log, options.header, options.entry};
  LibraryHost host(to, nullptr, page ? &*page : nullptr);
  ExtractSummary summary;
  summary.folder = folder.empty() ? extract::ImageFolderFor(source) : folder;
  if (page) {
    if (const std::optional<std::string> refusal = gallery::PageRefusal(summary.folder)) {
      throw ExtractError(Error(Error::Code::Folder, *refusal + std::string(api::kNotOurPageHint)),
                         summary);
    }
  }
  const extract::ChoiceSelection choice(options.choice);
  extract::RunOptions runOptions =
      RunOptionsOf(options.jobs, options.budgets, &choice, options.workers);
  runOptions.makeFolder = options.makeFolder;
  runOptions.waitForFolder = options.waitForFolder;
  std::optional<extract::ExtractionRun> run;
  std::optional<Manifest> manifest;
  if (options.manifest) {
    manifest.emplace();
    manifest->source = platform::PathText(source);
    host.KeepEntries(&manifest->taken);
  }
  if (options.removeOthers && !extract::TakesAll(options.choice)) {
    throw ExtractError(Error(Error::Code::InvalidArgument, std::string(api::kRemoveWithChoice)),
                       summary);
  }
  runOptions.existing = options.existing;
  runOptions.removeOthers = options.removeOthers;
  runOptions.keepGoing = options.keepGoing;
  if (options.existing == ExistingFiles::Update) runOptions.lastRun = LastRun;
  runOptions.digests = options.digests || options.manifest.has_value();
  if (runOptions.digests) runOptions.storedPixels = StoredPixelsDigest;
  runOptions.finish = [&](platform::PictureFolder& pictures) {
    summary.sha256 = run->Summary().sourceDigest;
    if (manifest) {
      manifest->sha256 = summary.sha256;
      if (const std::optional<ContainerInfo>& read = host.Read()) {
        manifest->header = read->header;
        manifest->sourceBytes = read->sourceBytes;
        manifest->entries = read->entries;
      }
      const std::string text = ManifestText(*manifest);
      const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
      if (options.manifest->empty()) {
        const std::unique_ptr<platform::PendingFile> file =
            pictures.CreatePending(extract::kManifestFile, {});
        file->Write(bytes);
        file->Commit();
        summary.manifest = pictures.Path() / extract::kManifestFile;
      } else {
        platform::WriteWholeFile(*options.manifest, bytes);
        summary.manifest = *options.manifest;
      }
    }
    if (page) {
      page->Write(pictures, platform::PathText(source));
      summary.gallery = pictures.Path() / extract::kGalleryPage;
    }
  };
  const auto summarise = [&](const extract::RunSummary& s) {
    summary.counts = s;
    summary.bytesWritten = s.bytesWritten;
    summary.bytesInflated = s.bytesInflated;
    summary.complete = s.completed && s.missing() == 0 && s.failures.empty();
    summary.failed = s.failed;
    summary.failures = s.failures;
    summary.kept = s.kept;
    summary.removed = s.removed;
  };
  try {
    run.emplace(source, summary.folder, host, std::move(runOptions), options.stop);
    run->Execute();
    if (!run->Summary().completed) throw host.Message();
    // A run that went on past pictures it could not make fails at its end, as the first did.
    if (run->Summary().firstFailure) std::rethrow_exception(run->Summary().firstFailure);
  } catch (...) {
    std::optional<Entry> failed;
    bool completed = false;
    if (run) {
      const extract::RunSummary& s = run->Summary();
      failed = s.failed              ? s.failed
               : !s.failures.empty() ? std::optional(s.failures.front())
                                     : std::nullopt;
      completed = s.completed;
      summarise(s);
    }
    if (!completed) {
      summary.gallery.clear();
      summary.manifest.clear();
    }
    throw ExtractError(ErrorOf(failed), std::move(summary));
  }
  summarise(run->Summary());
  return summary;
}

}  // namespace v1
}  // namespace kelvane
