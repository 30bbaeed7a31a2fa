// The library's API over the extraction's own layers: every call runs the same code as
// kelvane-extract, and turns what the layers throw into the API's one error class.
#include <algorithm>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "api/conversions.h"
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
#include "gallery/messages.h"
#include "kelvane/kelvane.h"
#include "output/inflater.h"
#include "output/picture_output.h"
#include "platform/byte_budget.h"
#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/text.h"
#include "platform/zlib_memory.h"
#include "png/errors.h"
#include "version/version.h"

namespace kelvane {
// Opens a container from a path or from memory, answers questions about its entries, and runs
// whole inspections and extractions. A Container owns one State, which holds the source bytes, the
// parsed header and the entry count; single-entry calls plan an entry from it and then encode or
// inflate its picture. Whole walks go through LibraryHost, which carries log lines, progress and
// entry reports from the layers to the caller. Failures inside the try blocks end in ThrowAsError,
// which relies on CodeOf to pick the error code.
inline namespace v1 {
namespace {

using api::InnerChoice;
using api::InnerKind;
using api::KindOf;

using platform::FormatText;

// The tests run from top to bottom and the first match wins, so a type that derives from another
// one tested here must come before it. A new exception type needs its own test, or it is reported
// as Layout.
Error::Code CodeOf(const platform::Exception& error) {
  if (dynamic_cast<const platform::ECancelled*>(&error)) return Error::Code::Cancelled;
  if (dynamic_cast<const platform::EOutputBudget*>(&error)) return Error::Code::OutputBudget;
  if (dynamic_cast<const platform::EInflateBudget*>(&error)) return Error::Code::InflateBudget;
  if (dynamic_cast<const platform::EFolderError*>(&error)) return Error::Code::Folder;
  if (dynamic_cast<const platform::EStreamError*>(&error)) return Error::Code::Output;
  if (dynamic_cast<const platform::EOutOfMemory*>(&error)) return Error::Code::OutOfMemory;
  if (dynamic_cast<const platform::EZlibError*>(&error) ||
      dynamic_cast<const png::EPngError*>(&error) ||
      dynamic_cast<const png::EPNGInvalidSpec*>(&error) ||
      dynamic_cast<const png::EPNGInvalidSize*>(&error) ||
      dynamic_cast<const png::EPNGHeaderNotPresent*>(&error)) {
    return Error::Code::Picture;
  }
  return Error::Code::Layout;
}

// Throws the error of the API for the exception being handled; `failed` is the entry that
// ended a run, when one did.
[[noreturn]] void ThrowAsError(const std::optional<extract::EntryReport>& failed = {}) {
  // The bare rethrow needs an exception in flight, so this may be called only from within a catch
  // block; elsewhere it would end the program. An exception that matches none of the handlers
  // leaves with its own type.
  try {
    throw;
  } catch (const Error&) {
    // Errors raised by this file inside a try block, such as InvalidArgument from Planned, keep
    // their code and text.
    throw;
  } catch (const platform::Exception& e) {
    throw Error(CodeOf(e), extract::ErrorText(e, failed), e.Reason());
  } catch (const std::bad_alloc&) {
    // Borrows the message of EOutOfMemory, so that both forms of memory failure read the same to
    // the caller.
    throw Error(Error::Code::OutOfMemory, platform::EOutOfMemory().Message());
  }
}

Action ActionOf(extract::EntryReport::Action action) {
  using Inner = extract::EntryReport::Action;
  switch (action) {
    case Inner::Write:
      return Action::Write;
    case Inner::Skip:
      return Action::Skip;
    case Inner::Repeat:
      return Action::Repeat;
    case Inner::Nothing:
      return Action::Nothing;
    case Inner::Fail:
      // Fail shares the return after the switch, which also gives a value outside the enumerators
      // a defined result. With no default label, a compiler can still warn about an enumerator
      // left out.
      break;
  }
  return Action::Fail;
}

// An entry as the layers report it; its action only when `withAction`.
Entry EntryOf(const extract::EntryReport& report, bool withAction) {
  Entry entry;
  entry.index = report.index;
  entry.dataStart = report.dataStart;
  entry.dataLength = report.dataLength;
  entry.holdsPicture = report.holdsPicture;
  entry.width = report.width;
  entry.kind = KindOf(report.kind);
  entry.fileName = report.fileName;
  // The fields below describe what became of the picture. Container::entry merely plans the entry,
  // so it stops here and they keep the defaults of Entry.
  if (!withAction) return entry;
  entry.height = report.height;
  entry.action = ActionOf(report.action);
  entry.repeats = report.repeats;
  entry.reason = report.reason;
  entry.bytes = report.bytes;
  entry.pixelBytes = report.pixelBytes;
  return entry;
}

extract::RunOptions RunOptionsOf(unsigned jobs, const Budgets& budgets,
                                 const extract::EntryChoice& choice) {
  extract::RunOptions options;
  options.jobs = jobs;
  options.maxOutputBytes = budgets.maxOutputBytes;
  options.maxInflatedBytes = budgets.maxInflatedBytes;
  // The options hold a pointer to the caller's choice, not a copy, so the choice must outlive the
  // run that uses them. Inspect and Extract keep it in a local declared before the run. A choice
  // that takes everything leaves the selection at its default.
  if (!choice.TakesAll()) options.selection = &choice;
  return options;
}

// A template because the summaries of an inspection and of an extraction are separate types; it
// asks only that both name these fields alike.
template <typename Summary>
Counts CountsOf(const Summary& s) {
  Counts counts;
  counts.pngFromBlocks = s.pngFromBlocks;
  counts.storedPng = s.storedPng;
  counts.unknown = s.unknown;
  counts.skipped = s.skipped;
  counts.repeated = s.repeated;
  counts.taken = s.taken;
  counts.totalEntries = s.totalEntries;
  counts.pastEnd = s.pastEnd;
  counts.beforeStart = s.beforeStart;
  return counts;
}

// The host of the library's runs and looks: the log and the progress go to the caller's
// functions, the message ("file not found!") is kept to be thrown, a folder is never opened.
class LibraryHost final : public extract::RunHost {
 public:
  LibraryHost(const ProgressFunction& progress, const std::function<void(const std::string&)>& log,
              std::vector<Entry>* entries = nullptr, gallery::GalleryPage* page = nullptr)
      : progress_(progress), log_(log), entries_(entries), page_(page) {}

  void AppendLine(std::string_view line) override {
    if (log_) log_(std::string(line));
  }
  void ShowMessage(std::string_view text, std::string_view reason) override {
    message_ = text;
    reason_ = reason;
  }
  void OpenFolder(const std::filesystem::path&) override {}
  void Progress(std::int64_t done, std::int64_t total) override {
    if (progress_) progress_(done, total);
  }
  // Reports are wanted when there is a list or a gallery page to receive them. Open passes
  // neither, and Extract passes a page only when a gallery was asked for.
  bool WantsEntryReports() const override { return entries_ != nullptr || page_ != nullptr; }
  void EntryDone(const extract::EntryReport& report) override {
    if (entries_) entries_->push_back(EntryOf(report, true));
    if (page_) page_->Add(report);
  }

  // Throws the message shown, as the error it stands for.
  [[noreturn]] void ThrowMessage() const {
    // A reason, when there is one, is added in brackets: "file not found!" with reason "x" becomes
    // "file not found! (x)". It also travels separately in the error, so a caller need not parse
    // the text.
    std::string text = message_;
    if (!reason_.empty()) text += " (" + reason_ + ")";
    throw Error(Error::Code::NotFound, text, reason_);
  }

 private:
  // Both functions are held by reference, so they must outlive the host. That is why callers
  // without a log or progress still declare an empty named function instead of passing a
  // temporary.
  const ProgressFunction& progress_;
  const std::function<void(const std::string&)>& log_;
  std::vector<Entry>* entries_;
  gallery::GalleryPage* page_;
  std::string message_;
  std::string reason_;
};

}  // namespace

Error::Error(Code code, const std::string& message, std::string reason)
    : std::runtime_error(message), code_(code), reason_(std::move(reason)) {}

std::string Version() {
  return std::string(ProjectVersion());
}

std::string KindName(Kind kind) {
  return std::string(extract::KindWord(InnerKind(kind)));
}

std::string ActionName(Action action) {
  using Inner = extract::EntryReport::Action;
  // The public value serves as the index, so this order must match the enumerators of Action:
  // value 2 picks Inner::Repeat. A new action needs its entry at the same position here.
  constexpr Inner kInner[] = {Inner::Write, Inner::Skip, Inner::Repeat, Inner::Nothing,
                              Inner::Fail};
  return std::string(extract::ActionWord(kInner[static_cast<std::size_t>(action)]));
}

// Lives on the heap behind the Container's pointer, so moving a Container leaves the bytes where
// they are and spans from Source() stay valid.
struct Container::State {
  platform::ByteBuffer bytes;
  extract::ContainerHeader inner;
  Header header;
  std::int64_t total = 0;

  std::span<const std::uint8_t> Source() const { return bytes; }

  // Reads the header and finds the directory of the container in `source`.
  static std::unique_ptr<State> Read(platform::ByteBuffer source) {
    auto state = std::make_unique<State>();
    // The bytes move in first, because the header and directory are then read from the state's own
    // buffer.
    state->bytes = std::move(source);
    const extract::ContainerHeader& h = state->inner = extract::ReadContainerHeader(state->bytes);
    state->total = extract::CheckDirectory(h, state->bytes);
    // Filled by position: the order of these values must follow the order of the fields in Header.
    state->header = {h.marker, h.base, h.size, h.pheader, h.delta, h.offset, h.picbase};
    return state;
  }

  // Entry `index`, which must lie in the directory, as a walk plans it on its own: its picture
  // made, or the skip.
  extract::PlannedEntry Planned(std::int64_t index) const {
    // With 10 entries, 0 to 9 pass, while -1 and 10 throw. The test precedes the cast to 32 bits
    // below, so an index of 4294967296 is refused here instead of wrapping to 0.
    if (index < 0 || index >= total) {
      throw Error(Error::Code::InvalidArgument,
                  FormatText(api::kNoSuchEntry, {std::to_string(index), std::to_string(total)}));
    }
    extract::PlannedEntry planned;
    planned.index = index;
    planned.record = extract::ReadPictureRecord(inner, Source(), static_cast<std::int32_t>(index));
    planned.action = planned.record.holdsPicture ? extract::PlannedEntry::Action::Picture
                                                 : extract::PlannedEntry::Action::Skip;
    return planned;
  }

  // Entry `index`, which must hold a picture, of `kind` when one is given: else the error says
  // `refusal` of it.
  extract::PlannedEntry PictureEntry(std::int64_t index, std::string_view refusal,
                                     std::optional<output::PictureKind> kind = {}) const {
    extract::PlannedEntry planned = Planned(index);
    // Without a kind, any picture will do. A missing picture and one of the wrong kind get the
    // same refusal, so DecodePixels answers "holds no pixel block" for both.
    if (!planned.record.holdsPicture || (kind && planned.record.picture.kind != *kind)) {
      throw Error(Error::Code::InvalidArgument,
                  FormatText(refusal, {extract::EntryPlace(extract::ReportOf(planned))}));
    }
    return planned;
  }
};

// Throws the error for an entry whose picture gives no file, saying why as a listing says it.
[[noreturn]] void ThrowGivesNoFile(const extract::PlannedEntry& entry,
                                   const output::EncodedPicture& made) {
  extract::EntryReport report = extract::ReportOf(entry);
  // Fills in the reason that the message below quotes.
  extract::SetOutcome(report, made);
  throw Error(Error::Code::InvalidArgument,
              FormatText(api::kGivesNoFile, {extract::EntryPlace(report), report.reason}));
}

Container::Container(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defined here because deleting a State needs its full type. A
// moved-from Container has no state, and the other methods use it without a test, so it may only
// be destroyed or assigned to.
Container::Container(Container&&) noexcept = default;
Container& Container::operator=(Container&&) noexcept = default;
Container::~Container() = default;

Container Container::Open(const std::filesystem::path& path) {
  const ProgressFunction progress;
  const std::function<void(const std::string&)> log;
  LibraryHost host(progress, log);
  try {
    std::optional<platform::ByteBuffer> bytes = extract::LoadSourceFile(path, host);
    // No bytes means the loader has told the host why; the message kept there becomes a NotFound
    // error, which ThrowAsError passes on as it is.
    if (!bytes) host.ThrowMessage();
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
    return EntryOf(extract::ReportOf(state_->Planned(index)), false);
  } catch (...) {
    ThrowAsError();
  }
}

Inspection Container::Inspect(const InspectOptions& options) const {
  Inspection result;
  const std::function<void(const std::string&)> log;
  LibraryHost host(options.progress, log, &result.entries);
  try {
    const extract::EntryChoice choice = InnerChoice(options.choice);
    // The path stays empty because the source is already in memory; UseSource must hand it over
    // before Execute.
    extract::Inspection inspection({}, host, RunOptionsOf(options.jobs, options.budgets, choice),
                                   options.stop);
    inspection.UseSource(state_->Source());
    inspection.Execute();
    const extract::InspectionSummary& s = inspection.Summary();
    result.counts = CountsOf(s);
    result.nothing = s.nothing;
    result.failed = s.failed;
    result.storedBytes = s.storedBytes;
    result.pixelBytes = s.pixelBytes;
    result.inflatedBytes = s.inflatedBytes;
    if (s.endsAt) result.endsAt = s.endsAt->index;
    result.stoppedAtBudget = s.stoppedAtBudget;
    // An inspection that ends early at an entry still returns normally, with the index in endsAt.
    // Passing takes both: no such entry, and nothing missing.
    result.passes = !s.endsAt && s.Missing() == 0;
  } catch (...) {
    ThrowAsError();
  }
  return result;
}

std::vector<std::uint8_t> Container::File(std::int64_t index, const Budgets& budgets) const {
  try {
    const extract::PlannedEntry entry = state_->PictureEntry(index, api::kHoldsNoPicture);
    const platform::ZlibMemoryCache zlibMemory;
    // The encoder receives pointers to these limits, so they must stay alive until it returns.
    const extract::WalkLimits limits(RunOptionsOf(1, budgets, {}), state_->bytes.size());
    output::PictureBytes made =
        output::EncodePictureInMemory(entry.record.picture, {{}, &limits.output}, &limits.inflated);
    if (made.made.outcome != output::PictureOutcome::Written) ThrowGivesNoFile(entry, made.made);
    // The explicit move is needed: a member of a local is not moved by a plain return, and the
    // whole file would be copied.
    return std::move(made.bytes);
  } catch (...) {
    ThrowAsError();
  }
}

Pixels Container::DecodePixels(std::int64_t index, const Budgets& budgets) const {
  try {
    const extract::PlannedEntry entry =
        state_->PictureEntry(index, api::kHoldsNoPixelBlock, output::PictureKind::PixelBlock);
    const output::Picture& picture = entry.record.picture;
    const platform::ZlibMemoryCache zlibMemory;
    const extract::WalkLimits limits(RunOptionsOf(1, budgets, {}), state_->bytes.size());
    const platform::ByteBuffer block =
        output::InflateBlock(picture.data, 0, {.stop = {}, .budget = &limits.inflated});
    // Four bytes a pixel; widening the width first keeps the product from overflowing 32 bits
    // where size_t is wider.
    const std::size_t rowBytes = 4 * std::size_t{picture.width};
    // The height comes from the data, and a partial last row is dropped: width 100 makes rows of
    // 400 bytes, so a block of 1000 gives 2 rows and 200 bytes are left out. A width of 0 gives no
    // rows instead of a division by zero.
    const std::size_t rows = rowBytes == 0 ? 0 : block.size() / rowBytes;
    if (rows == 0) {
      output::EncodedPicture made;
      // At width 100, a block of 300 bytes is NoRows, while one of 0 or 1 byte is NoFile.
      made.outcome =
          block.size() <= 1 ? output::PictureOutcome::NoFile : output::PictureOutcome::NoRows;
      made.inflated = static_cast<std::int64_t>(block.size());
      ThrowGivesNoFile(entry, made);
    }
    Pixels pixels;
    pixels.width = picture.width;
    pixels.height = static_cast<std::uint32_t>(rows);
    pixels.rgba.assign(block.data(), block.data() + rows * rowBytes);
    // Works in place on the copied rows, turning the block's blue-first pixels into the red-first
    // order the result promises.
    output::SwapBlueAndRed(pixels.rgba);
    return pixels;
  } catch (...) {
    ThrowAsError();
  }
}

std::filesystem::path ImageFolderOf(const std::filesystem::path& source) {
  return extract::ImageFolderFor(source);
}

ExtractSummary Extract(const std::filesystem::path& source, const std::filesystem::path& folder,
                       const ExtractOptions& options) {
  std::optional<gallery::GalleryPage> page;
  if (options.gallery) page.emplace();
  LibraryHost host(options.progress, options.log, nullptr, page ? &*page : nullptr);
  ExtractSummary summary;
  summary.folder = folder.empty() ? extract::ImageFolderFor(source) : folder;
  // Checked before the run starts, so a refusal comes before any picture is written.
  if (page && !gallery::IsOurPage(summary.folder / extract::kGalleryPage)) {
    throw Error(Error::Code::Folder,
                platform::FormatText(gallery::kNotOurPage,
                                     {platform::PathText(summary.folder / extract::kGalleryPage)}) +
                    std::string(api::kNotOurPageHint));
  }
  // Declared outside the try block so that the handler at the end can still read it.
  std::optional<extract::EntryReport> failed;
  try {
    const extract::EntryChoice choice = InnerChoice(options.choice);
    extract::RunOptions runOptions = RunOptionsOf(options.jobs, options.budgets, choice);
    runOptions.makeFolder = true;
    runOptions.waitForFolder = options.waitForFolder;
    if (page) {
      // The callback captures locals by reference, all declared before the run and so alive
      // throughout it. The gallery path is set after Write returns, so it stays unset if writing
      // throws.
      runOptions.finish = [&](platform::PictureFolder& pictures) {
        page->Write(pictures, platform::PathText(source));
        summary.gallery = pictures.Path() / extract::kGalleryPage;
      };
    }
    extract::ExtractionRun run(source, summary.folder, host, runOptions, options.stop);
    try {
      run.Execute();
    } catch (...) {
      // Leaving the outer try block destroys the run, so the failed entry is copied out first. The
      // bare rethrow keeps the exception's type for CodeOf.
      failed = run.Summary().failed;
      throw;
    }
    const extract::RunSummary& s = run.Summary();
    // A run can end without an exception and yet not be completed; the message it showed to the
    // host is then thrown as the error.
    if (!s.completed) host.ThrowMessage();
    summary.counts = CountsOf(s);
    summary.bytesWritten = s.bytesWritten;
    summary.bytesInflated = s.bytesInflated;
    summary.complete = s.Missing() == 0;
  } catch (...) {
    ThrowAsError(failed);
  }
  return summary;
}

}  // namespace v1
}  // namespace kelvane
