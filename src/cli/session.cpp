#include "cli/session.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

#include "cli/gallery.h"
#include "cli/json_records.h"
#include "cli/listing.h"
#include "cli/messages.h"
#include "cli/progress.h"
#include "extract/image_folder.h"
#include "extract/inspection.h"
#include "extract/picture_name.h"
#include "extract/run.h"
#include "output/picture_output.h"
#include "platform/exceptions.h"
#include "platform/file_manager.h"
#include "platform/text.h"

namespace kelvane::cli {
namespace {

namespace fs = std::filesystem;
using Mode = Arguments::Mode;

// The entries --index, --width and --kind choose.
class ChoiceSelection final : public extract::EntrySelection {
 public:
  explicit ChoiceSelection(const Choice& choice) : choice_(choice) {}

  bool Takes(std::int64_t index, const extract::PictureRecord& record) const override {
    if (!In(choice_.indices, index)) return false;
    if (choice_.widths.empty() && choice_.kinds.empty()) return true;
    // A choice of widths or kinds takes pictures only.
    if (!record.holdsPicture || !In(choice_.widths, record.picture.width)) return false;
    return choice_.kinds.empty() || std::find(choice_.kinds.begin(), choice_.kinds.end(),
                                              record.picture.kind) != choice_.kinds.end();
  }

 private:
  static bool In(const std::vector<Choice::Range>& ranges, std::int64_t value) {
    if (ranges.empty()) return true;
    return std::any_of(ranges.begin(), ranges.end(), [value](const Choice::Range& r) {
      return value >= r.first && value <= r.last;
    });
  }
  const Choice& choice_;
};

// The reports of a run or an inspection as the command line shows them: the text log, the rows
// of a listing, the lines of a test, or JSON records; the progress; the file manager.
class ConsoleHost final : public extract::RunHost {
 public:
  ConsoleHost(const std::string& source, const Arguments& args, StandardOutput& out)
      : source_(source),
        args_(args),
        out_(out),
        progress_(out, args.progress == Arguments::Progress::Always ||
                           (args.progress == Arguments::Progress::Auto && out.ErrorIsTerminal())) {}

  void AppendLine(std::string_view line) override {
    if (args_.mode == Mode::Extract && !args_.quiet && !args_.json) out_.WriteLine(line);
  }
  void ShowMessage(std::string_view text) override {
    message_ = text;
    out_.Report(source_, text);
  }
  void OpenFolder(const fs::path& folder) override {
    if (!args_.open) return;
    if (args_.gallery) {
      if (!platform::OpenOnDesktop(folder / extract::kGalleryPage))
        out_.Report(source_, kNoBrowser);
    } else if (!platform::OpenOnDesktop(folder)) {
      out_.Report(source_, kNoFileManager);
    }
  }
  void Progress(std::int64_t done, std::int64_t total) override { progress_.Update(done, total); }
  void ContainerRead(const extract::ContainerHeader& header, std::uint64_t sourceSize) override {
    progress_.SetSourceBytes(sourceSize);
    if (args_.json) {
      out_.WriteLine(ContainerRecord(Describe(), &header, sourceSize));
      containerShown_ = true;
    } else if (args_.mode == Mode::List) {
      out_.WriteLine(ListingHeading());
    }
  }
  bool WantsEntryReports() const override {
    return args_.json || args_.gallery || args_.mode != Mode::Extract;
  }
  void EntryDone(const extract::EntryReport& report) override {
    if (args_.json) {
      out_.WriteLine(EntryRecord(report));
    } else if (args_.mode == Mode::List) {
      out_.WriteLine(ListingRow(report));
    } else if (args_.mode == Mode::Test) {
      const std::string line = TestLine(source_, report);
      if (!line.empty()) out_.WriteLine(line);
    }
    if (args_.gallery) gallery_.Add(report);
  }

  cli::JsonSource Describe() const {
    return {args_.mode == Mode::Extract ? "extract"
            : args_.mode == Mode::List  ? "list"
                                        : "test",
            source_};
  }
  // A JSON stream starts with its container record, also when the source was never read.
  void EnsureContainerRecord() {
    if (args_.json && !containerShown_) out_.WriteLine(ContainerRecord(Describe(), nullptr, 0));
    containerShown_ = true;
  }
  // The message shown instead of a run ("file not found!"), if one was.
  const std::string& Message() const { return message_; }
  GalleryPage& Gallery() { return gallery_; }

 private:
  std::string source_;
  const Arguments& args_;
  StandardOutput& out_;
  ProgressLine progress_;
  std::string message_;
  bool containerShown_ = false;
  GalleryPage gallery_;
};

// What the command line says of an error that ended a run: its message, then for a picture
// that could not be inflated where it is and why, else the system's reason; for a budget, how
// to change it.
std::string CommandLineMessage(const platform::Exception& error,
                               const extract::RunSummary& summary) {
  std::string text = error.Message();
  if (summary.failed && dynamic_cast<const output::EDecompressionError*>(&error) != nullptr) {
    text += " (" + EntryPlace(*summary.failed) + ": " + summary.failed->reason + ")";
  } else if (!error.Reason().empty()) {
    text += " (" + error.Reason() + ")";
  }
  if (dynamic_cast<const platform::EOutputBudget*>(&error) != nullptr) text += kOutputBudgetHint;
  if (dynamic_cast<const platform::EInflateBudget*>(&error) != nullptr) text += kInflateBudgetHint;
  return text;
}

// The image folder of `source`: beside it, or inside `directory` when one is given (made, one
// level, when missing).
fs::path ImageFolderOf(const fs::path& source, const std::string& directory) {
  const fs::path beside = extract::ImageFolderFor(source);
  if (directory.empty()) return beside;
  const fs::path inside = platform::PathFromText(directory);
  extract::CreateImageFolder(inside);
  return inside / beside.filename();
}

// The limits and the choice of entries the command line sets for a run or a look.
extract::RunOptions OptionsFor(const Arguments& args, const ChoiceSelection& selection) {
  extract::RunOptions options;
  options.maxOutputBytes = args.maxOutput;
  options.maxInflatedBytes = args.maxInflated;
  options.jobs = args.jobs;
  if (!args.choice.Any()) options.selection = &selection;
  return options;
}

}  // namespace

Session::Session(const Arguments& args, StandardOutput& out, std::stop_token stop)
    : args_(args), out_(out), stop_(std::move(stop)) {}

void Session::Heading(const std::string& source) {
  const bool shows = args_.mode != Mode::Extract || !args_.quiet;
  if (args_.sources.size() < 2 || args_.json || !shows) return;
  if (taken_ > 0) out_.WriteLine("");
  out_.WriteLine(platform::FormatText(kSourceHeading, {source}));
}

Session::Outcome Session::Take(const std::string& source) {
  Heading(source);
  const Outcome outcome = args_.mode == Mode::Extract ? Extract(source) : Inspect(source);
  ++taken_;
  if (outcome != Outcome::Ran) failed_.push_back(source);
  out_.Flush();
  return outcome;
}

void Session::Finish() {
  if (args_.sources.size() < 2 || taken_ < 2) return;
  std::string which;
  for (const std::string& source : failed_) which += (which.empty() ? "" : ", ") + source;
  out_.ReportLine(std::string(kProgramName) + ": " +
                  (failed_.empty() ? platform::FormatText(kNoneFailed, {std::to_string(taken_)})
                                   : platform::FormatText(
                                         kSomeFailed, {std::to_string(taken_),
                                                       std::to_string(failed_.size()), which})));
}

Session::Outcome Session::Extract(const std::string& source) {
  ConsoleHost host(source, args_, out_);
  const ChoiceSelection selection(args_.choice);
  const fs::path sourcePath = platform::PathFromText(source);
  Outcome outcome = Outcome::Failed;
  RunEnd end;
  extract::RunSummary summary;
  try {
    const fs::path folder = ImageFolderOf(sourcePath, args_.directory);
    end.folder = platform::PathText(folder);
    extract::RunOptions options = OptionsFor(args_, selection);
    // The run makes the folder, as Browse would, and removes it again when it fails before
    // writing a picture.
    options.makeFolder = true;
    options.waitForFolder = args_.wait;
    if (args_.gallery) {
      options.finish = [&](platform::PictureFolder& pictures) {
        host.Gallery().Write(pictures, source);
        end.gallery = platform::PathText(pictures.Path() / extract::kGalleryPage);
      };
    }
    extract::ExtractionRun run(sourcePath, folder, host, options, stop_);
    try {
      run.Execute();
    } catch (...) {
      summary = run.Summary();
      throw;
    }
    summary = run.Summary();
    if (summary.completed) {
      outcome = Completed(source, summary.skipped);
    } else {
      end.error = host.Message();
    }
  } catch (const platform::ECancelled& e) {
    out_.Report(source, kInterrupted);
    end.error = e.Message();
    outcome = Outcome::Interrupted;
  } catch (const platform::Exception& e) {
    out_.Report(source, CommandLineMessage(e, summary));
    end.error = e.Message();
    end.reason = e.Reason();
  } catch (const std::exception& e) {
    out_.Report(source, e.what());
    end.error = e.what();
  }
  if (args_.json) {
    host.EnsureContainerRecord();
    end.summary = &summary;
    out_.WriteLine(RunSummaryRecord(host.Describe(), end));
  }
  return outcome;
}

Session::Outcome Session::Completed(const std::string& source, std::int64_t skipped) {
  if (skipped == 0) return Outcome::Ran;
  out_.Report(source, skipped == 1 ? std::string(kOneSkipped)
                                   : platform::FormatText(kManySkipped, {std::to_string(skipped)}));
  return args_.strict ? Outcome::Failed : Outcome::Ran;
}

Session::Outcome Session::Inspect(const std::string& source) {
  ConsoleHost host(source, args_, out_);
  const ChoiceSelection selection(args_.choice);
  extract::Inspection inspection(platform::PathFromText(source), host, OptionsFor(args_, selection),
                                 stop_);
  Outcome outcome = Outcome::Failed;
  std::string error;
  try {
    inspection.Execute();
    const extract::InspectionSummary& summary = inspection.Summary();
    if (!summary.completed) {
      error = host.Message();
    } else {
      const bool whole = !summary.endsAt && !(args_.strict && summary.skipped > 0);
      outcome = args_.mode == Mode::List || whole ? Outcome::Ran : Outcome::Failed;
      if (!args_.json) {
        out_.WriteLine(args_.mode == Mode::List ? ListingTotals(summary)
                                                : TestVerdict(source, summary));
      }
    }
  } catch (const platform::ECancelled& e) {
    out_.Report(source, kInterrupted);
    error = e.Message();
    outcome = Outcome::Interrupted;
  } catch (const platform::Exception& e) {
    out_.Report(source, CommandLineMessage(e, {}));
    error = e.Message();
  } catch (const std::exception& e) {
    out_.Report(source, e.what());
    error = e.what();
  }
  if (args_.json) {
    host.EnsureContainerRecord();
    out_.WriteLine(InspectionSummaryRecord(host.Describe(), inspection.Summary(), error));
  }
  return outcome;
}

}  // namespace kelvane::cli
