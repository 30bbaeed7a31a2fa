#include "extract/inspection.h"

#include <utility>
#include <vector>

#include "extract/encoder_slot.h"
#include "extract/entry_planner.h"
#include "extract/reports.h"
#include "extract/source_file.h"
#include "extract/unchanged_pictures.h"
#include "extract/walk.h"
#include "platform/byte_budget.h"
#include "platform/exceptions.h"
#include "platform/zlib_memory.h"
#include "png/bgra_png.h"

namespace kelvane::extract {
namespace {

// Takes the entries of an inspection in directory order: reports each, counts it, and notes the
// first at which an extraction would end.
class InspectionSink final : public EntrySink {
 public:
  InspectionSink(RunHost& host, InspectionSummary& summary, std::uint64_t outputLimit,
                 std::stop_token stop)
      : host_(host), summary_(summary), outputLimit_(outputLimit), stop_(std::move(stop)) {}

  void Skip(const PlannedEntry& entry) override {
    CountMissing(entry.record, summary_);
    Done(ReportOf(entry));
  }

  void Made(const PlannedEntry& entry, output::EncodedPicture made) override {
    Entry report = ReportOf(entry);
    const bool block = entry.record.picture.kind == Kind::PixelBlock;
    const std::uint64_t bytes = block ? Pixels(report.width, made.height)
                                      : static_cast<std::uint64_t>(entry.record.dataLength);
    SetOutcome(report, made);
    if (report.action == Action::Write) {
      ChargeOutput(entry.record.picture, made.height);
      (block ? report.pixelBytes : report.bytes) = bytes;
      summary_.countWritten(report.kind);
      (block ? summary_.pixelBytes : summary_.storedBytes) += bytes;
    }
    Done(report);
  }

  void Failed(const PlannedEntry& entry, std::exception_ptr error) override {
    Done(FailureReportOf(entry, error));
    // Past a budget an extraction ends, and the work of looking on would have no bound.
    try {
      std::rethrow_exception(error);
    } catch (const platform::EInflateBudget&) {
      summary_.stoppedAtBudget = true;
      throw;
    } catch (const platform::EOutputBudget&) {
      summary_.stoppedAtBudget = true;
      throw;
    } catch (...) {
      // Any other failure is this entry's alone.
    }
  }

  void Repeated(const PlannedEntry& entry, std::optional<output::PictureOutcome> outcome) override {
    if (outcome) ++summary_.repeated;
    Done(RepeatReportOf(entry, outcome));
  }

 private:
  static std::uint64_t Pixels(std::uint8_t width, std::optional<std::int64_t> height) {
    return height ? 4 * std::uint64_t{width} * static_cast<std::uint64_t>(*height) : 0;
  }

  // Charges the file an extraction would write for `picture` to the budget of the output, as
  // the extraction charges it. A pixel block's file is charged at first for its bound, which
  // needs no file made; once a bound would pass the budget, every file charged so by its bound
  // is made and measured, and so is this one. Throws EOutputBudget as the extraction would.
  void ChargeOutput(const output::Picture& picture, std::optional<std::int64_t> height) {
    if (outputLimit_ == 0) return;
    if (picture.kind != Kind::PixelBlock) {
      ChargeExactly(picture.data.size());
      return;
    }
    const std::uint64_t bound = bounds_.Of(picture.width, height.value_or(0));
    if (bound <= outputLimit_ - charged_) {
      charged_ += bound;
      bounded_.push_back({picture, bound});
      return;
    }
    for (const Bounded& earlier : bounded_) {
      charged_ -= earlier.bound;
      charged_ += output::PngFileSize(earlier.picture, stop_);
    }
    bounded_.clear();
    ChargeExactly(output::PngFileSize(picture, stop_));
  }

  // Charges `size` bytes; throws EOutputBudget, charging nothing, when they do not fit.
  void ChargeExactly(std::uint64_t size) {
    if (size > outputLimit_ - charged_) throw platform::EOutputBudget(outputLimit_);
    charged_ += size;
  }

  void Done(const Entry& report) {
    switch (report.action.value_or(Action::Skip)) {
      case Action::Skip:
        ++summary_.skipped;
        break;
      case Action::Nothing:
        ++summary_.nothing;
        break;
      case Action::Fail:
        ++summary_.failed;
        if (!summary_.endsAt) summary_.endsAt = report;
        break;
      default:
        break;
    }
    ++summary_.taken;
    host_.EntryDone(report);
    host_.Progress(report.index + 1, summary_.totalEntries);
  }

  // A pixel block charged to the budget of the output for its bound, not yet for its file.
  struct Bounded {
    output::Picture picture;
    std::uint64_t bound;
  };

  RunHost& host_;
  InspectionSummary& summary_;
  std::uint64_t outputLimit_;  // 0: none
  std::stop_token stop_;
  // What is charged to the budget of the output: no less than the files an extraction would
  // have written so far, and never more than the limit.
  std::uint64_t charged_ = 0;
  std::vector<Bounded> bounded_;
  png::BgraPngSizeBound bounds_;
};

}  // namespace

InspectionRun::InspectionRun(std::filesystem::path source, RunHost& host, RunOptions options,
                             std::stop_token stop)
    : source_(std::move(source)),
      host_(host),
      options_(std::move(options)),
      stop_(std::move(stop)) {}

void InspectionRun::Execute() {
  summary_ = InspectionSummary{};
  const platform::ZlibMemoryCache zlibMemory;  // for the pictures inflated on this thread
  // The source read where its pictures lie, and then their bytes: what is no picture's is never
  // read into memory.
  std::optional<platform::InputFile> file = given_ ? std::nullopt : OpenSourceFile(source_, host_);
  std::optional<SourceReader> reader;
  if (!given_) {
    if (!file) return;
    reader.emplace(*file, WorkerCount(options_));
    if (ReadInParts(reader->Bytes().size())) {
      reader->ReadLayout();
    } else {
      reader->ReadAll();
    }
  }
  const std::span<const std::uint8_t> source = given_ ? *given_ : reader->Bytes();
  if (stop_.stop_requested()) throw platform::ECancelled();
  const Header header = given_ ? ReadContainerHeader(source) : reader->ReadHeader();
  if (reader && !reader->Whole()) ReadPictures(*reader, header, PictureCount(header));
  CheckSelection(options_.selection, header);
  host_.ContainerRead(header, source.size());
  summary_.totalEntries = PictureCount(header);  // what the header says, even of no directory
  EntryPlanner planner(header, source, options_.selection);
  WalkLimits limits(options_, source.size());
  const MakePicture inspect = [&](const PictureJob& job, std::stop_token stop) {
    return output::InspectPicture(job.picture, std::move(stop), &limits.inflated);
  };
  EncoderSlot encoder(inspect, WorkerCount(options_), options_.order, stop_, options_.workers);
  InspectionSink sink(host_, summary_, limits.output.Limit(), stop_);
  const auto close = [&] {
    summary_.inflatedBytes = limits.inflated.Charged();
    AddMissing(summary_, planner.MissingPassedOver());
  };
  try {
    Walk(planner, encoder, sink, limits.inflated, stop_);
  } catch (const platform::EInflateBudget&) {
    // The sink noted where it stopped.
  } catch (const platform::EOutputBudget&) {
    // So it did here.
  } catch (...) {
    close();
    throw;
  }
  close();
  summary_.completed = true;
}

}  // namespace kelvane::extract
