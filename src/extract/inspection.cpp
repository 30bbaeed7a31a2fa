#include "extract/inspection.h"

#include <utility>

#include "extract/entry_planner.h"
#include "extract/picture_encoder.h"
#include "extract/source_file.h"
#include "extract/walk.h"
#include "platform/byte_budget.h"
#include "platform/exceptions.h"
#include "platform/zlib_memory.h"

namespace kelvane::extract {
namespace {

// Takes the entries of an inspection in directory order: reports each, counts it, and notes the
// first at which an extraction would end.
class InspectionSink final : public EntrySink {
 public:
  InspectionSink(RunHost& host, InspectionSummary& summary, platform::ByteBudget& output,
                 platform::ByteBudget& inflated)
      : host_(host), summary_(summary), output_(output), inflated_(inflated) {}

  void Skip(const PlannedEntry& entry) override { Done(ReportOf(entry)); }

  void Made(const PlannedEntry& entry, output::EncodedPicture made) override {
    EntryReport report = ReportOf(entry);
    const bool block = entry.record.picture.kind == output::PictureKind::PixelBlock;
    const std::uint64_t bytes = block ? Pixels(report.width, made.height)
                                      : static_cast<std::uint64_t>(entry.record.dataLength);
    SetOutcome(report, made);
    if (report.action == EntryReport::Action::Write) {
      (block ? report.pixelBytes : report.bytes) = bytes;
    }
    try {
      inflated_.Charge(static_cast<std::uint64_t>(made.inflated));
      if (!block && report.action == EntryReport::Action::Write) output_.Charge(bytes);
    } catch (const platform::Exception& e) {
      report.action = EntryReport::Action::Fail;
      report.reason = e.Message();
      Done(report);
      return;
    }
    if (report.action == EntryReport::Action::Write) {
      summary_.Count(report.kind);
      (block ? summary_.pixelBytes : summary_.storedBytes) += bytes;
    }
    summary_.inflatedBytes = inflated_.Charged();
    Done(report);
  }

  void Failed(const PlannedEntry& entry, std::exception_ptr error) override {
    Done(FailureReportOf(entry, error));
    // Past the budget of inflated bytes the work would have no bound: the walk ends.
    try {
      std::rethrow_exception(error);
    } catch (const platform::EInflateBudget&) {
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

  void Done(const EntryReport& report) {
    switch (report.action) {
      case EntryReport::Action::Skip:
        ++summary_.skipped;
        break;
      case EntryReport::Action::Nothing:
        ++summary_.nothing;
        break;
      case EntryReport::Action::Fail:
        ++summary_.failed;
        if (!summary_.endsAt) summary_.endsAt = report;
        break;
      default:
        break;
    }
    ++summary_.entries;
    host_.EntryDone(report);
    host_.Progress(report.index + 1, summary_.totalEntries);
  }

  RunHost& host_;
  InspectionSummary& summary_;
  platform::ByteBudget& output_;
  platform::ByteBudget& inflated_;
};

}  // namespace

Inspection::Inspection(std::filesystem::path source, RunHost& host, RunOptions options,
                       std::stop_token stop)
    : source_(std::move(source)),
      host_(host),
      options_(std::move(options)),
      stop_(std::move(stop)) {}

void Inspection::Execute() {
  summary_ = InspectionSummary{};
  const platform::ZlibMemoryCache zlibMemory;  // for the pictures inflated on this thread
  const std::optional<platform::ByteBuffer> source = LoadSourceFile(source_, host_);
  if (!source) return;
  if (stop_.stop_requested()) throw platform::ECancelled();
  const ContainerHeader header = ReadContainerHeader(*source);
  host_.ContainerRead(header, source->size());
  EntryPlanner planner(header, *source, options_.selection);
  summary_.totalEntries = planner.Total();
  WalkLimits limits(options_, source->size());
  const MakePicture inspect = [&](const PictureJob& job, std::stop_token stop) {
    return output::InspectPicture(job.picture, std::move(stop), &limits.largeBlocks,
                                  &limits.inflated);
  };
  EncoderSlot encoder(inspect, WorkerCount(options_), options_.order, stop_);
  InspectionSink sink(host_, summary_, limits.output, limits.inflated);
  try {
    Walk(planner, encoder, sink, stop_);
  } catch (const platform::EInflateBudget&) {
    // The sink noted where it stopped.
  }
  summary_.completed = true;
}

}  // namespace kelvane::extract
