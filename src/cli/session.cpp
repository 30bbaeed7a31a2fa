#include "cli/session.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "cli/icon_maker.h"
#include "cli/json_records.h"
#include "cli/listing.h"
#include "cli/messages.h"
#include "cli/progress.h"
#include "cli/source_output.h"
#include "kelvane/kelvane.h"
#include "platform/exceptions.h"
#include "platform/file_manager.h"
#include "platform/heap.h"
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
  ConsoleReports(const std::string& source, const Arguments& args, SourceOutput& out)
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
  SourceOutput& out_;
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

// Each entry whose picture a run that went on past it could not make, as --test tells it.
void ReportFailures(SourceOutput& out, const std::string& source,
                    const std::vector<Entry>& failures) {
  for (const Entry& entry : failures) out.Report(source, EntryPlace(entry) + ": " + entry.reason);
}

// Whether a run that ended early put anything into its image folder.
bool Wrote(const ExtractSummary& summary) {
  const Counts& c = summary.counts;
  return c.pngFromBlocks + c.storedPng + c.unknown > 0;
}

// A command takes its sources side by side while the sources in hand are smaller than this in
// all; a larger source is taken alone.
constexpr std::uint64_t kSourceBytesAtOnce = std::uint64_t{1} << 30;
// How many sources a thread may be ahead of the first one not yet through, their output kept.
constexpr std::size_t kAheadPerThread = 4;

std::uint64_t SizeOf(const fs::path& source) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(source, error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace

// One source in hand.
struct Session::Job {
  std::size_t place = 0;  // in the command line's order
  std::string source;
  SourceOutput out;
  std::uint64_t bytes = 0;  // the source's size, as far as it is known
  // Extracting: the image folder, made ready before the run, or why it could not be.
  std::optional<ImageFolders::Prepared> folder;
  std::exception_ptr folderError;
  bool wrote = false;  // the run put files into the folder
};

// Joins two reasons to stop in `quit_`: the caller's stop token and a reader that has gone away.
// The work of a source then has a single token to watch.
Session::Session(const Arguments& args, StandardOutput& out, std::stop_token stop)
    : args_(args),
      out_(out),
      forwardStop_(std::move(stop), [this] { quit_.request_stop(); }),
      folders_(args) {
  out_.OnReaderGone([this] { quit_.request_stop(); });
}

Session::~Session() = default;

unsigned Session::SourcesAtOnce(std::size_t sources) const {
  // An icon file is written beside its source, where another source's may go; the folders of
  // --open are opened in the sources' order, each once its run is through; and under a limit of
  // address space or data the memory goes to the pictures of one source, not to the stacks and
  // sources of several.
  if (sources < 2 || !args_.icon.empty() || args_.open || platform::MemoryIsLimited()) return 1;
  unsigned threads = args_.jobs != 0 ? args_.jobs : std::thread::hardware_concurrency();
  return static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), sources));
}

void Session::TakeAll(const std::vector<std::string>& sources) {
  outcomes_.assign(sources.size(), Outcome::Ran);
  const unsigned atOnce = SourcesAtOnce(sources.size());
  atOnce_ = atOnce;
  if (atOnce < 2) return Runner(sources, nullptr);
  // One set of threads makes the pictures of every source in hand, started once.
  workers_ = std::make_shared<Workers>(args_.jobs);
  OrderedOutput ordered(out_);
  std::vector<std::jthread> runners;
  std::exception_ptr error;
  std::mutex errorMutex;
  for (unsigned i = 0; i < atOnce; ++i) {
    try {
      runners.emplace_back([&] {
        try {
          Runner(sources, &ordered);
        } catch (...) {
          quit_.request_stop();
          const std::lock_guard lock(errorMutex);
          if (!error) error = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      break;  // the system's limit of threads: fewer sources at once
    }
  }
  if (runners.empty()) Runner(sources, &ordered);
  runners.clear();  // joins
  if (error) std::rethrow_exception(error);
}

void Session::Runner(const std::vector<std::string>& sources, OrderedOutput* ordered) {
  while (std::optional<Job> job = Next(sources, ordered)) {
    const Outcome outcome = Take(*job);
    Through(*job, outcome, ordered);
    if (outcome == Outcome::Interrupted || outcome == Outcome::ReaderGone) return;
  }
}

std::optional<Session::Job> Session::Next(const std::vector<std::string>& sources,
                                          OrderedOutput* ordered) {
  std::unique_lock lock(mutex_);
  const bool extracts = args_.mode == Mode::Extract && args_.icon.empty();
  fs::path path;
  std::uint64_t bytes = 0;
  for (;;) {
    if (quit_.stop_requested() || next_ == sources.size()) return std::nullopt;
    path = platform::PathFromText(sources[next_]);
    bytes = SizeOf(path);
    // A source whose image folder meets another's in hand waits for it, as one taken after it
    // would; so does one that would take the sources in hand past their size at once, and one
    // too far ahead of the first not yet through, whose output waits in memory.
    const bool tooFar = ordered != nullptr && next_ >= ordered->First() + kAheadPerThread * atOnce_;
    const bool waits = inHand_ > 0 && (tooFar || (extracts && folders_.Busy(path)) ||
                                       bytesInHand_ + bytes > kSourceBytesAtOnce);
    if (!waits) break;
    const std::size_t seen = through_;
    changed_.wait(lock, quit_.get_token(), [&] { return through_ != seen; });
  }
  Job job{next_, sources[next_], ordered ? ordered->Open() : SourceOutput(out_),
          bytes, std::nullopt,   nullptr,
          false};
  ++next_;
  Heading(job);
  if (extracts) {
    try {
      job.folder = folders_.Prepare(path);
    } catch (...) {
      job.folderError = std::current_exception();
    }
  }
  ++inHand_;
  bytesInHand_ += job.bytes;
  return job;
}

void Session::Through(Job& job, Outcome outcome, OrderedOutput* ordered) {
  if (ordered != nullptr) {
    ordered->Close(job.place);
  } else {
    out_.Flush();
  }
  {
    const std::lock_guard lock(mutex_);
    if (job.folder) {
      folders_.Finished(platform::PathFromText(job.source), std::move(*job.folder), job.wrote);
    }
    outcomes_[job.place] = outcome;
    --inHand_;
    bytesInHand_ -= job.bytes;
    ++through_;
  }
  changed_.notify_all();
}

Session::Outcome Session::Stopped(SourceOutput& out, const std::string& source) {
  // A reader that has gone wants nothing more, not even a word on why the output ends.
  if (out.ReaderGone()) return Outcome::ReaderGone;
  out.Report(source, kInterrupted);
  return Outcome::Interrupted;
}

void Session::Heading(Job& job) {
  const bool shows = args_.mode == Mode::List || !args_.quiet;
  if (args_.sources.size() < 2 || args_.json || !shows) return;
  if (job.place > 0) job.out.WriteLine("");
  job.out.WriteLine(platform::FormatText(kSourceHeading, {job.source}));
}

Session::Outcome Session::Take(Job& job) {
  if (!args_.icon.empty()) return Icon(job.out, job.source);
  if (args_.toStandardOutput) return PictureToOutput(job.out, job.source);
  if (args_.mode == Mode::Extract) return Extract(job);
  return Inspect(job.out, job.source);
}

void Session::Finish() {
  if (args_.sources.size() < 2 || next_ < 2 || out_.ReaderGone()) return;
  std::string which;
  std::size_t failed = 0;
  for (std::size_t i = 0; i < next_; ++i) {
    if (outcomes_[i] == Outcome::Ran) continue;
    which += (which.empty() ? "" : ", ") + args_.sources[i];
    ++failed;
  }
  out_.ReportLine(std::string(kProgramName) + ": " +
                  (failed == 0
                       ? platform::FormatText(kNoneFailed, {std::to_string(next_)})
                       : platform::FormatText(
                             kSomeFailed, {std::to_string(next_), std::to_string(failed), which})));
}

bool Session::AllRan() const {
  return std::all_of(outcomes_.begin(), outcomes_.begin() + static_cast<std::ptrdiff_t>(next_),
                     [](Outcome outcome) { return outcome == Outcome::Ran; });
}

Session::Outcome Session::Failed(SourceOutput& out, const std::string& source, const Error& error) {
  if (error.code() == Error::Code::Cancelled) return Stopped(out, source);
  out.Report(source, CommandLineMessage(error));
  return Outcome::Failed;
}

Session::Outcome Session::Extract(Job& job) {
  SourceOutput& out = job.out;
  const std::string& source = job.source;
  ConsoleReports reports(source, args_, out);
  const fs::path sourcePath = platform::PathFromText(source);
  Outcome outcome = Outcome::Failed;
  RunEnd end;
  ExtractSummary summary;
  try {
    if (job.folderError) std::rethrow_exception(job.folderError);
    const fs::path& folder = job.folder->folder;
    end.folder = platform::PathText(folder);
    ExtractOptions options;
    reports.Attach(options);
    const bool manifestOut = args_.manifest && *args_.manifest == "-";
    if (!args_.quiet && !args_.json && !manifestOut) {
      options.log = [&out](const std::string& line) { out.WriteLine(line); };
    }
    // The manifest on standard output is made of the entries as they come.
    Manifest manifest;
    if (manifestOut) {
      options.digests = true;
      manifest.source = source;
      options.entry = [&manifest, also = options.entry](const Entry& entry) {
        manifest.taken.push_back(entry);
        if (also) also(entry);
      };
      options.header = [&manifest, also = options.header](const ContainerInfo& info) {
        manifest.header = info.header;
        manifest.sourceBytes = info.sourceBytes;
        manifest.entries = info.entries;
        if (also) also(info);
      };
    } else if (args_.manifest) {
      options.manifest = platform::PathFromText(*args_.manifest);
    }
    options.waitForFolder = args_.wait;
    options.stop = quit_.get_token();
    options.gallery = args_.gallery;
    options.workers = workers_;
    options.existing = args_.existing;
    options.removeOthers = args_.removeOthers;
    options.keepGoing = args_.keepGoing;
    bool keptGoing = false;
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
      job.wrote = Wrote(summary);
      ReportFailures(out, source, summary.failures);
      // A run that went on past pictures it could not make reached its end all the same.
      if (summary.failures.empty() || e.code() != Error::Code::Picture) throw;
      end.error = e.brief();
      end.reason = e.reason();
      keptGoing = true;
    }
    // A run that reached its end, past the pictures it could not make or not.
    if (!keptGoing) job.wrote = true;
    if (manifestOut) {
      manifest.sha256 = summary.sha256;
      std::string text = ManifestText(manifest);
      text.pop_back();
      out.WriteLine(text);
    }
    if (!summary.gallery.empty()) end.gallery = platform::PathText(summary.gallery);
    if (args_.open && !keptGoing) OpenFolder(out, source, summary);
    outcome = Completed(out, source, summary.counts);
    const Counts& c = summary.counts;
    const std::int64_t files = c.pngFromBlocks + c.storedPng + c.unknown;
    if ((args_.existing != ExistingFiles::Replace || args_.removeOthers) && !args_.quiet) {
      out.Report(source,
                 platform::FormatText(
                     kUpdated,
                     {platform::GroupedThousands(static_cast<std::uint64_t>(files - summary.kept)),
                      platform::GroupedThousands(static_cast<std::uint64_t>(summary.kept)),
                      platform::GroupedThousands(static_cast<std::uint64_t>(summary.removed))}));
    }
    if (keptGoing) {
      const std::string failures = std::to_string(summary.failures.size());
      out.Report(source, files == 0 ? platform::FormatText(kNoneMade, {failures})
                         : summary.failures.size() == 1
                             ? std::string(kOneNotMade)
                             : platform::FormatText(kManyNotMade, {failures}));
      outcome = Outcome::Failed;
    }
  } catch (const Error& e) {
    outcome = Failed(out, source, e);
    end.error = e.brief();
    end.reason = e.reason();
  } catch (const platform::Exception& e) {
    // The command line's own refusals of a folder (-C, --parents).
    out.Report(source, platform::TextWithReason(e));
    end.error = e.Message();
    end.reason = e.Reason();
  } catch (const std::exception& e) {
    out.Report(source, e.what());
    end.error = e.what();
  }
  if (args_.json) {
    reports.EnsureContainerRecord();
    end.summary = &summary;
    end.update = args_.existing != ExistingFiles::Replace || args_.removeOthers;
    end.keepGoing = args_.keepGoing;
    out.WriteLine(RunSummaryRecord(reports.Describe(), end));
  }
  return outcome;
}

void Session::OpenFolder(SourceOutput& out, const std::string& source,
                         const ExtractSummary& summary) {
  if (!summary.gallery.empty()) {
    if (!platform::OpenOnDesktop(summary.gallery, kOpenerWait)) out.Report(source, kNoBrowser);
  } else if (!platform::OpenOnDesktop(summary.folder, kOpenerWait)) {
    out.Report(source, kNoFileManager);
  }
}

Session::Outcome Session::Icon(SourceOutput& out, const std::string& source) {
  try {
    const std::string line = WriteIcon(platform::PathFromText(source), args_, quit_.get_token());
    if (!args_.quiet) out.WriteLine(line);
    return Outcome::Ran;
  } catch (const Error& e) {
    return Failed(out, source, e);
  } catch (const platform::Exception& e) {
    out.Report(source, platform::TextWithReason(e));
  } catch (const std::exception& e) {
    out.Report(source, e.what());
  }
  return Outcome::Failed;
}

Session::Outcome Session::PictureToOutput(SourceOutput& out, const std::string& source) {
  try {
    const Container container = Container::Open(platform::PathFromText(source));
    InspectOptions options;
    options.jobs = args_.jobs;
    options.choice = args_.choice;
    options.budgets = {args_.maxOutput, args_.maxInflated};
    options.stop = quit_.get_token();
    options.workers = workers_;
    const Inspection found = container.Inspect(options);
    std::vector<const Entry*> files;
    for (const Entry& entry : found.entries) {
      if (entry.action == Action::Write) files.push_back(&entry);
    }
    if (files.size() > 1) {
      out.Report(source, platform::FormatText(kStdoutManyChosen, {std::to_string(files.size())}));
      return Outcome::Failed;
    }
    if (files.empty()) {
      // What became of the entries chosen: none, or each that gives no file, and why.
      NothingChosen(out, source, found.counts.taken);
      for (const Entry& entry : found.entries) {
        out.Report(source, EntryPlace(entry) + ": " + ActionName(*entry.action) +
                               (entry.reason.empty() ? "" : ": " + entry.reason));
      }
      return Outcome::Failed;
    }
    const std::vector<std::uint8_t> bytes =
        container.File(files.front()->index, {args_.maxOutput, args_.maxInflated});
    out_.WriteBytes(bytes);
    out_.Flush();
    return out_.Error().empty() ? Outcome::Ran : Outcome::Failed;
  } catch (const Error& e) {
    return Failed(out, source, e);
  } catch (const std::exception& e) {
    out.Report(source, e.what());
  }
  return Outcome::Failed;
}

void Session::NothingChosen(SourceOutput& out, const std::string& source, std::int64_t taken) {
  if (taken == 0 && args_.Chooses()) out.Report(source, kNothingChosen);
}

Session::Outcome Session::Completed(SourceOutput& out, const std::string& source,
                                    const Counts& counts) {
  NothingChosen(out, source, counts.taken);
  const std::int64_t skipped = counts.skipped;
  if (skipped > 0) {
    out.Report(source, skipped == 1
                           ? std::string(kOneSkipped)
                           : platform::FormatText(kManySkipped, {std::to_string(skipped)}));
  }
  // A container whose pictures it does not hold gave what it could, and failed.
  if (counts.missing() > 0) {
    out.Report(source, kelvane::DamageText(counts));
    return Outcome::Failed;
  }
  return args_.strict && skipped > 0 ? Outcome::Failed : Outcome::Ran;
}

Session::Outcome Session::Inspect(SourceOutput& out, const std::string& source) {
  ConsoleReports reports(source, args_, out);
  InspectOptions options;
  reports.Attach(options);
  options.stop = quit_.get_token();
  options.workers = workers_;
  Outcome outcome = Outcome::Failed;
  Inspection found;
  std::string error;
  std::string reason;
  try {
    found = kelvane::Inspect(platform::PathFromText(source), options);
    NothingChosen(out, source, found.counts.taken);
    const bool fails = TestFails(found, args_.strict);
    outcome = args_.mode == Mode::List || !fails ? Outcome::Ran : Outcome::Failed;
    if (args_.json) {
      // The summary record says it all.
    } else if (args_.mode == Mode::List) {
      out.WriteLine(ListingTotals(found));
    } else if (fails || !args_.quiet) {
      out.WriteLine(TestVerdict(source, found, args_.strict));
    }
  } catch (const InspectError& e) {
    found = e.found();
    outcome = Failed(out, source, e);
    error = e.brief();
    reason = e.reason();
  } catch (const std::exception& e) {
    out.Report(source, e.what());
    error = e.what();
  }
  if (args_.json) {
    reports.EnsureContainerRecord();
    out.WriteLine(InspectionSummaryRecord(reports.Describe(), found, error, reason));
  }
  return outcome;
}

}  // namespace kelvane::cli
