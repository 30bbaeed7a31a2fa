/*
 * Takes the sources of a command line one after another and shows what comes of each.
 * Session::Take picks the icon, extraction or inspection; the last two run with a ConsoleHost,
 * which turns their reports into text or JSON as they arrive. Errors are caught for each source
 * and become an Outcome, so one bad source does not keep the caller from taking the next. Take
 * also counts the sources and collects the failed ones, which Finish sums up and which therefore
 * has to come last.
 */
#include "cli/session.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>

#include "cli/icon_maker.h"
#include "cli/json_records.h"
#include "cli/listing.h"
#include "cli/messages.h"
#include "cli/progress.h"
#include "extract/inspection.h"
#include "extract/picture_name.h"
#include "extract/run.h"
#include "extract/words.h"
#include "gallery/gallery_page.h"
#include "gallery/messages.h"
#include "output/picture_output.h"
#include "platform/exceptions.h"
#include "platform/file_manager.h"
#include "platform/text.h"

namespace kelvane::cli {
namespace {

namespace fs = std::filesystem;
using Mode = Arguments::Mode;

// How long --open waits for the desktop's opener to say whether it could open the folder.
constexpr std::chrono::milliseconds kOpenerWait{5000};

// The reports of a run or an inspection as the command line shows them: the text log, the rows
// of a listing, the lines of a test, or JSON records; the progress; the file manager.
class ConsoleHost final : public extract::RunHost {
 public:
  ConsoleHost(const std::string& source, const Arguments& args, StandardOutput& out)
      : source_(source),
        args_(args),
        out_(out),
        progress_([&out](std::string_view text) { out.ShowProgress(text); },
                  ShowsProgress(args.progress, out.ErrorIsTerminal())) {}

  // Log lines are for plain extraction only; among JSON records or the rows of a listing they
  // would spoil the output.
  void AppendLine(std::string_view line) override {
    if (args_.mode == Mode::Extract && !args_.quiet && !args_.json) out_.WriteLine(line);
  }
  void ShowMessage(std::string_view text, std::string_view reason) override {
    // The text is kept without its reason, for the error field of the JSON summary, while the user
    // sees both.
    message_ = text;
    out_.Report(source_, reason.empty() ? std::string(text)
                                        : std::string(text) + " (" + std::string(reason) + ")");
  }
  void OpenFolder(const fs::path& folder) override {
    if (!args_.open) return;
    // With a gallery the page is opened in place of the folder. A failure is only reported and
    // leaves the outcome alone.
    if (args_.gallery) {
      if (!platform::OpenOnDesktop(folder / extract::kGalleryPage, kOpenerWait))
        out_.Report(source_, kNoBrowser);
    } else if (!platform::OpenOnDesktop(folder, kOpenerWait)) {
      out_.Report(source_, kNoFileManager);
    }
  }
  void Progress(std::int64_t done, std::int64_t total) override { progress_.Update(done, total); }
  void ContainerRead(const extract::ContainerHeader& header, std::uint64_t sourceSize) override {
    // Until the size is known the progress line counts the source as 0 bytes and shows a rate of
    // 0.
    progress_.SetSourceBytes(sourceSize);
    if (args_.json) {
      out_.WriteLine(ContainerRecord(Describe(), &header, sourceSize));
      containerShown_ = true;
    } else if (args_.mode == Mode::List) {
      out_.WriteLine(ListingHeading());
    }
  }
  bool WantsEntryReports() const override {
    // A plain extraction has no use for the reports: EntryDone would do nothing with them.
    return args_.json || args_.gallery || args_.mode != Mode::Extract;
  }
  void EntryDone(const extract::EntryReport& report) override {
    if (args_.json) {
      out_.WriteLine(EntryRecord(report));
    } else if (args_.mode == Mode::List) {
      out_.WriteLine(ListingRow(report));
    } else if (args_.mode == Mode::Test && !args_.quiet) {
      const std::string line = TestLine(source_, report);
      // An empty line means that there is nothing to say of this entry.
      if (!line.empty()) out_.WriteLine(line);
    }
    // Stands outside the chain above, since a gallery can be gathered along with JSON records.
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
  gallery::GalleryPage& Gallery() { return gallery_; }

 private:
  std::string source_;
  // Held by reference, like the output below, so both must outlive the host.
  const Arguments& args_;
  StandardOutput& out_;
  ProgressLine progress_;
  std::string message_;
  // Set once the container record is out, so that EnsureContainerRecord does not write a second
  // one.
  bool containerShown_ = false;
  gallery::GalleryPage gallery_;
};

// What the command line says of an error that ended a run: its message, then for a picture
// that could not be inflated where it is and why, else the system's reason; for a budget, how
// to change it.
std::string CommandLineMessage(const platform::Exception& error,
                               const extract::RunSummary& summary) {
  std::string text = extract::ErrorText(error, summary.failed);
  // The budget errors are told apart by their type, so that each gets the hint on its own option.
  if (dynamic_cast<const platform::EOutputBudget*>(&error) != nullptr) text += kOutputBudgetHint;
  if (dynamic_cast<const platform::EInflateBudget*>(&error) != nullptr) text += kInflateBudgetHint;
  return text;
}

// Whether a run put anything into its image folder.
bool Wrote(const extract::RunSummary& summary) {
  // A completed run counts even with no pictures; one that broke off counts once it has a picture
  // of any kind.
  return summary.completed || summary.pngFromBlocks + summary.storedPng + summary.unknown > 0;
}

// The limits and the choice of entries the command line sets for a run or a look.
extract::RunOptions OptionsFor(const Arguments& args) {
  extract::RunOptions options;
  options.maxOutputBytes = args.maxOutput;
  options.maxInflatedBytes = args.maxInflated;
  options.jobs = args.jobs;
  // The options point at the choice inside `args`, which has to stay alive for as long as they are
  // used. Without a choice the selection is left at its default.
  if (!args.choice.TakesAll()) options.selection = &args.choice;
  return options;
}

}  // namespace

// Joins two reasons to stop in `quit_`: the caller's stop token and a reader that has gone away.
// The work of a source then has a single token to watch.
Session::Session(const Arguments& args, StandardOutput& out, std::stop_token stop)
    : args_(args),
      out_(out),
      forwardStop_(std::move(stop), [this] { quit_.request_stop(); }),
      folders_(args) {
  out_.OnReaderGone([this] { quit_.request_stop(); });
}

Session::Outcome Session::Stopped(const std::string& source) {
  // A reader that has gone wants nothing more, not even a word on why the output ends.
  if (out_.ReaderGone()) return Outcome::ReaderGone;
  out_.Report(source, kInterrupted);
  return Outcome::Interrupted;
}

void Session::Heading(const std::string& source) {
  // --quiet silences the headings except for a listing, whose rows are printed all the same and
  // need to be told apart.
  const bool shows = args_.mode == Mode::List || !args_.quiet;
  if (args_.sources.size() < 2 || args_.json || !shows) return;
  // `taken_` still counts only the sources before this one, so the blank line stands between
  // sources and not above the first.
  if (taken_ > 0) out_.WriteLine("");
  out_.WriteLine(platform::FormatText(kSourceHeading, {source}));
}

Session::Outcome Session::Take(const std::string& source) {
  Heading(source);
  // An icon goes before the mode: when one is asked for, the source is neither extracted nor
  // inspected.
  const Outcome outcome = !args_.icon.empty()           ? Icon(source)
                          : args_.mode == Mode::Extract ? Extract(source)
                                                        : Inspect(source);
  ++taken_;
  // Interrupted and ReaderGone are counted as failed too, since the source was not finished.
  if (outcome != Outcome::Ran) failed_.push_back(source);
  out_.Flush();
  return outcome;
}

void Session::Finish() {
  // One source needs no summing up, and neither does a list that was left after its first.
  if (args_.sources.size() < 2 || taken_ < 2 || out_.ReaderGone()) return;
  std::string which;
  for (const std::string& source : failed_) which += (which.empty() ? "" : ", ") + source;
  out_.ReportLine(std::string(kProgramName) + ": " +
                  (failed_.empty() ? platform::FormatText(kNoneFailed, {std::to_string(taken_)})
                                   : platform::FormatText(
                                         kSomeFailed, {std::to_string(taken_),
                                                       std::to_string(failed_.size()), which})));
}

// Runs one extraction and brings its possible ends together: completed, refused with a message,
// cancelled or failed. `outcome` starts as Failed, so only Completed and Stopped can change it.
// `summary` and `end` are declared outside the try block because the JSON record after it needs
// them on every path.
Session::Outcome Session::Extract(const std::string& source) {
  ConsoleHost host(source, args_, out_);
  const fs::path sourcePath = platform::PathFromText(source);
  Outcome outcome = Outcome::Failed;
  RunEnd end;
  extract::RunSummary summary;
  fs::path folder;
  try {
    folder = folders_.Prepare(sourcePath);
    end.folder = platform::PathText(folder);
    // A page that is not ours must not be overwritten, so this is checked before the run starts.
    // The folder is given back as unwritten first, because the inner handler below does not cover
    // this throw.
    if (args_.gallery && !gallery::IsOurPage(folder / extract::kGalleryPage)) {
      folders_.Finished(sourcePath, folder, false);
      throw platform::Exception(
          platform::FormatText(gallery::kNotOurPage,
                               {platform::PathText(folder / extract::kGalleryPage)}) +
          std::string(kNotOurPageHint));
    }
    extract::RunOptions options = OptionsFor(args_);
    // The run makes the folder, as Browse would, and removes it again when it fails before
    // writing a picture.
    options.makeFolder = true;
    options.waitForFolder = args_.wait;
    if (args_.gallery) {
      // The lambda refers to `host`, `end` and `source`, which outlive the run. The gallery's path
      // is noted only after Write has returned, so a page that failed is not named in the record.
      options.finish = [&](platform::PictureFolder& pictures) {
        host.Gallery().Write(pictures, source);
        end.gallery = platform::PathText(pictures.Path() / extract::kGalleryPage);
      };
    }
    extract::ExtractionRun run(sourcePath, folder, host, options, quit_.get_token());
    try {
      run.Execute();
    } catch (...) {
      // The summary is fetched before the error goes on: the outer handlers use it for the message
      // and the JSON record, and `run` is gone by then. The folder is settled here too, so that a
      // run that throws reports it as one that returns does.
      summary = run.Summary();
      folders_.Finished(sourcePath, folder, Wrote(summary));
      throw;
    }
    summary = run.Summary();
    folders_.Finished(sourcePath, folder, Wrote(summary));
    if (summary.completed) {
      outcome = Completed(source, summary);
    } else {
      // The run ended without throwing but did not complete; the host has already shown the
      // message, so it is only noted for the record.
      end.error = host.Message();
    }
  } catch (const platform::ECancelled& e) {
    end.error = e.Message();
    outcome = Stopped(source);
  } catch (const platform::Exception& e) {
    out_.Report(source, CommandLineMessage(e, summary));
    end.error = e.Message();
    end.reason = e.Reason();
  } catch (const std::exception& e) {
    out_.Report(source, e.what());
    end.error = e.what();
  }
  if (args_.json) {
    // Comes before the summary, because a run that failed early has not written the container
    // record yet.
    host.EnsureContainerRecord();
    end.summary = &summary;
    out_.WriteLine(RunSummaryRecord(host.Describe(), end));
  }
  return outcome;
}

// Needs no host: WriteIcon returns the line to show. No JSON record is written here, and errors
// are only reported.
Session::Outcome Session::Icon(const std::string& source) {
  try {
    const std::string line = WriteIcon(platform::PathFromText(source), args_, quit_.get_token());
    if (!args_.quiet) out_.WriteLine(line);
    return Outcome::Ran;
  } catch (const platform::ECancelled&) {
    return Stopped(source);
  } catch (const platform::Exception& e) {
    out_.Report(source, CommandLineMessage(e, {}));
  } catch (const std::exception& e) {
    out_.Report(source, e.what());
  }
  return Outcome::Failed;
}

void Session::NothingChosen(const std::string& source, std::int64_t taken) {
  // Speaks only when the user narrowed the choice; an empty container without one is no surprise.
  // The outcome is not touched.
  if (taken == 0 && !args_.choice.TakesAll()) out_.Report(source, kNothingChosen);
}

Session::Outcome Session::Completed(const std::string& source, const extract::RunSummary& summary) {
  NothingChosen(source, summary.taken);
  const std::int64_t skipped = summary.skipped;
  if (skipped > 0) {
    out_.Report(source, skipped == 1
                            ? std::string(kOneSkipped)
                            : platform::FormatText(kManySkipped, {std::to_string(skipped)}));
  }
  // A container whose pictures it does not hold gave what it could, and failed.
  if (summary.Missing() > 0) {
    out_.Report(source, extract::DamageText(summary));
    return Outcome::Failed;
  }
  return args_.strict && skipped > 0 ? Outcome::Failed : Outcome::Ran;
}

// Serves both the listing and the test, which differ in what is printed and in whether damage
// counts. `inspection` is made outside the try block, since the JSON record reads its summary
// after an error as well.
Session::Outcome Session::Inspect(const std::string& source) {
  ConsoleHost host(source, args_, out_);
  extract::Inspection inspection(platform::PathFromText(source), host, OptionsFor(args_),
                                 quit_.get_token());
  Outcome outcome = Outcome::Failed;
  std::string error;
  try {
    inspection.Execute();
    const extract::InspectionSummary& summary = inspection.Summary();
    if (!summary.completed) {
      error = host.Message();
    } else {
      NothingChosen(source, summary.taken);
      const bool fails = TestFails(summary, args_.strict);
      // A listing that completed has done its job whatever it found; only a test turns its
      // findings into a failure.
      outcome = args_.mode == Mode::List || !fails ? Outcome::Ran : Outcome::Failed;
      if (args_.json) {
        // The summary record says it all.
      } else if (args_.mode == Mode::List) {
        out_.WriteLine(ListingTotals(summary));
      } else if (fails || !args_.quiet) {
        out_.WriteLine(TestVerdict(source, summary, args_.strict));
      }
    }
  } catch (const platform::ECancelled& e) {
    error = e.Message();
    outcome = Stopped(source);
  } catch (const platform::Exception& e) {
    out_.Report(source, CommandLineMessage(e, {}));
    error = e.Message();
  } catch (const std::exception& e) {
    out_.Report(source, e.what());
    error = e.what();
  }
  if (args_.json) {
    // As in Extract, the stream gets its container record before the summary even when the source
    // could not be read.
    host.EnsureContainerRecord();
    out_.WriteLine(InspectionSummaryRecord(host.Describe(), inspection.Summary(), error));
  }
  return outcome;
}

}  // namespace kelvane::cli
