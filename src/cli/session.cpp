#include "cli/session.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>

#include "cli/icon_maker.h"
#include "cli/json_records.h"
#include "cli/listing.h"
#include "cli/messages.h"
#include "cli/progress.h"
#include "kelvane/kelvane.h"
#include "platform/exceptions.h"
#include "platform/file_manager.h"
#include "platform/text.h"

namespace kelvane::cli {
namespace {

namespace fs = std::filesystem;
using Mode = Arguments::Mode;

// How long --open waits for the desktop's opener to say whether it could open the folder.
constexpr std::chrono::milliseconds kOpenerWait{5000};

// What the library reports of a run or an inspection, as the command line shows it: the text
// log, the rows of a listing, the lines of a test, or JSON records; and the progress.
class ConsoleReports {
 public:
  ConsoleReports(const std::string& source, const Arguments& args, StandardOutput& out)
      : source_(source),
        args_(args),
        out_(out),
        progress_([&out](std::string_view text) { out.ShowProgress(text); },
                  ShowsProgress(args.progress, out.ErrorIsTerminal())) {}

  // Sets in `options` the functions that report here, and what the command line asks for.
  template <typename Options>
  void Attach(Options& options) {
    options.jobs = args_.jobs;
    options.choice = args_.choice;
    options.budgets = {args_.maxOutput, args_.maxInflated};
    options.progress = [this](std::int64_t done, std::int64_t total) {
      progress_.Update(done, total);
    };
    options.header = [this](const ContainerInfo& info) { HeaderRead(info); };
    if (args_.json || args_.mode != Mode::Extract) {
      options.entry = [this](const Entry& entry) { EntryDone(entry); };
    }
  }

  void HeaderRead(const ContainerInfo& info) {
    progress_.SetSourceBytes(info.sourceBytes);
    if (args_.json) {
      out_.WriteLine(ContainerRecord(Describe(), &info));
      containerShown_ = true;
    } else if (args_.mode == Mode::List) {
      out_.WriteLine(ListingHeading());
    }
  }
  void EntryDone(const Entry& entry) {
    if (args_.json) {
      out_.WriteLine(EntryRecord(entry));
    } else if (args_.mode == Mode::List) {
      out_.WriteLine(ListingRow(entry));
    } else if (args_.mode == Mode::Test && !args_.quiet) {
      const std::string line = TestLine(source_, entry);
      if (!line.empty()) out_.WriteLine(line);
    }
  }

  JsonSource Describe() const {
    return {args_.mode == Mode::Extract ? "extract"
            : args_.mode == Mode::List  ? "list"
                                        : "test",
            source_};
  }
  // A JSON stream starts with its container record, also when the source was never read.
  void EnsureContainerRecord() {
    if (args_.json && !containerShown_) out_.WriteLine(ContainerRecord(Describe(), nullptr));
    containerShown_ = true;
  }

 private:
  std::string source_;
  const Arguments& args_;
  StandardOutput& out_;
  ProgressLine progress_;
  bool containerShown_ = false;
};

// What the command line says of an error that ended a run or a look: the library's message,
// and for a budget how to change it.
std::string CommandLineMessage(const Error& error) {
  std::string text = error.what();
  if (error.code() == Error::Code::OutputBudget) text += kOutputBudgetHint;
  if (error.code() == Error::Code::InflateBudget) text += kInflateBudgetHint;
  return text;
}

// Whether a run that ended early put anything into its image folder.
bool Wrote(const ExtractSummary& summary) {
  const Counts& c = summary.counts;
  return c.pngFromBlocks + c.storedPng + c.unknown > 0;
}

}  // namespace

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
  const bool shows = args_.mode == Mode::List || !args_.quiet;
  if (args_.sources.size() < 2 || args_.json || !shows) return;
  if (taken_ > 0) out_.WriteLine("");
  out_.WriteLine(platform::FormatText(kSourceHeading, {source}));
}

Session::Outcome Session::Take(const std::string& source) {
  Heading(source);
  const Outcome outcome = !args_.icon.empty()           ? Icon(source)
                          : args_.mode == Mode::Extract ? Extract(source)
                                                        : Inspect(source);
  ++taken_;
  if (outcome != Outcome::Ran) failed_.push_back(source);
  out_.Flush();
  return outcome;
}

void Session::Finish() {
  if (args_.sources.size() < 2 || taken_ < 2 || out_.ReaderGone()) return;
  std::string which;
  for (const std::string& source : failed_) which += (which.empty() ? "" : ", ") + source;
  out_.ReportLine(std::string(kProgramName) + ": " +
                  (failed_.empty() ? platform::FormatText(kNoneFailed, {std::to_string(taken_)})
                                   : platform::FormatText(
                                         kSomeFailed, {std::to_string(taken_),
                                                       std::to_string(failed_.size()), which})));
}

Session::Outcome Session::Failed(const std::string& source, const Error& error) {
  if (error.code() == Error::Code::Cancelled) return Stopped(source);
  out_.Report(source, CommandLineMessage(error));
  return Outcome::Failed;
}

Session::Outcome Session::Extract(const std::string& source) {
  ConsoleReports reports(source, args_, out_);
  const fs::path sourcePath = platform::PathFromText(source);
  Outcome outcome = Outcome::Failed;
  RunEnd end;
  ExtractSummary summary;
  try {
    const fs::path folder = folders_.Prepare(sourcePath);
    end.folder = platform::PathText(folder);
    ExtractOptions options;
    reports.Attach(options);
    if (!args_.quiet && !args_.json) {
      options.log = [this](const std::string& line) { out_.WriteLine(line); };
    }
    options.waitForFolder = args_.wait;
    options.stop = quit_.get_token();
    options.gallery = args_.gallery;
    try {
      // The page of a user's is refused in the words of the command line, before the library
      // would refuse it in its own.
      if (args_.gallery) {
        if (const std::optional<std::string> refusal = GalleryRefusal(folder)) {
          throw Error(Error::Code::Folder, *refusal + std::string(kNotOurPageHint));
        }
      }
      summary = kelvane::Extract(sourcePath, folder, options);
    } catch (const ExtractError& e) {
      summary = e.summary();
      folders_.Finished(sourcePath, folder, Wrote(summary));
      throw;
    } catch (...) {
      folders_.Finished(sourcePath, folder, false);
      throw;
    }
    folders_.Finished(sourcePath, folder, true);
    if (!summary.gallery.empty()) end.gallery = platform::PathText(summary.gallery);
    if (args_.open) OpenFolder(source, summary);
    outcome = Completed(source, summary.counts);
  } catch (const Error& e) {
    outcome = Failed(source, e);
    end.error = e.brief();
    end.reason = e.reason();
  } catch (const platform::Exception& e) {
    // The command line's own refusals of a folder (-C, --parents).
    out_.Report(source, platform::TextWithReason(e));
    end.error = e.Message();
    end.reason = e.Reason();
  } catch (const std::exception& e) {
    out_.Report(source, e.what());
    end.error = e.what();
  }
  if (args_.json) {
    reports.EnsureContainerRecord();
    end.summary = &summary;
    out_.WriteLine(RunSummaryRecord(reports.Describe(), end));
  }
  return outcome;
}

void Session::OpenFolder(const std::string& source, const ExtractSummary& summary) {
  if (!summary.gallery.empty()) {
    if (!platform::OpenOnDesktop(summary.gallery, kOpenerWait)) out_.Report(source, kNoBrowser);
  } else if (!platform::OpenOnDesktop(summary.folder, kOpenerWait)) {
    out_.Report(source, kNoFileManager);
  }
}

Session::Outcome Session::Icon(const std::string& source) {
  try {
    const std::string line = WriteIcon(platform::PathFromText(source), args_, quit_.get_token());
    if (!args_.quiet) out_.WriteLine(line);
    return Outcome::Ran;
  } catch (const Error& e) {
    return Failed(source, e);
  } catch (const platform::Exception& e) {
    out_.Report(source, platform::TextWithReason(e));
  } catch (const std::exception& e) {
    out_.Report(source, e.what());
  }
  return Outcome::Failed;
}

void Session::NothingChosen(const std::string& source, std::int64_t taken) {
  if (taken == 0 && args_.Chooses()) out_.Report(source, kNothingChosen);
}

Session::Outcome Session::Completed(const std::string& source, const Counts& counts) {
  NothingChosen(source, counts.taken);
  const std::int64_t skipped = counts.skipped;
  if (skipped > 0) {
    out_.Report(source, skipped == 1
                            ? std::string(kOneSkipped)
                            : platform::FormatText(kManySkipped, {std::to_string(skipped)}));
  }
  // A container whose pictures it does not hold gave what it could, and failed.
  if (counts.missing() > 0) {
    out_.Report(source, kelvane::DamageText(counts));
    return Outcome::Failed;
  }
  return args_.strict && skipped > 0 ? Outcome::Failed : Outcome::Ran;
}

Session::Outcome Session::Inspect(const std::string& source) {
  ConsoleReports reports(source, args_, out_);
  InspectOptions options;
  reports.Attach(options);
  options.stop = quit_.get_token();
  Outcome outcome = Outcome::Failed;
  Inspection found;
  std::string error;
  std::string reason;
  try {
    found = kelvane::Inspect(platform::PathFromText(source), options);
    NothingChosen(source, found.counts.taken);
    const bool fails = TestFails(found, args_.strict);
    outcome = args_.mode == Mode::List || !fails ? Outcome::Ran : Outcome::Failed;
    if (args_.json) {
      // The summary record says it all.
    } else if (args_.mode == Mode::List) {
      out_.WriteLine(ListingTotals(found));
    } else if (fails || !args_.quiet) {
      out_.WriteLine(TestVerdict(source, found, args_.strict));
    }
  } catch (const InspectError& e) {
    found = e.found();
    outcome = Failed(source, e);
    error = e.brief();
    reason = e.reason();
  } catch (const std::exception& e) {
    out_.Report(source, e.what());
    error = e.what();
  }
  if (args_.json) {
    reports.EnsureContainerRecord();
    out_.WriteLine(InspectionSummaryRecord(reports.Describe(), found, error, reason));
  }
  return outcome;
}

}  // namespace kelvane::cli
