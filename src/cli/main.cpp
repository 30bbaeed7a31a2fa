// kelvane-extract: for each SOURCE, what "Browse" and then "Start" do in the window.
#include <exception>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.h"
#include "cli/console.h"
#include "extract/image_folder.h"
#include "extract/run.h"
#include "platform/exceptions.h"
#include "platform/file_manager.h"
#include "platform/heap.h"
#include "platform/text.h"
#include "version/version.h"

namespace {

using kelvane::cli::kProgramName;
using kelvane::cli::StandardOutput;

class ConsoleHost final : public kelvane::extract::RunHost {
 public:
  ConsoleHost(std::string_view source, const kelvane::cli::Arguments& args, StandardOutput& out)
      : source_(source), args_(args), out_(out) {}

  void AppendLine(std::string_view line) override {
    if (!args_.quiet) out_.WriteLine(line);
  }
  void ShowMessage(std::string_view text) override { out_.Report(source_, text); }
  void OpenFolder(const std::filesystem::path& folder) override {
    if (args_.open && !kelvane::platform::OpenInFileManager(folder)) {
      out_.Report(source_, "warning: the file manager could not be started");
    }
  }

 private:
  std::string_view source_;
  const kelvane::cli::Arguments& args_;
  StandardOutput& out_;
};

enum class Outcome { Ran, Failed, Interrupted };

// What the command line says of an error that ended a run: its message, the system's reason
// after it, and for the output budget how to change it.
std::string CommandLineMessage(const kelvane::platform::Exception& error) {
  std::string text = error.Message();
  if (!error.Reason().empty()) text += " (" + error.Reason() + ")";
  if (dynamic_cast<const kelvane::platform::EOutputBudget*>(&error) != nullptr) {
    text += " --max-output SIZE raises the limit; 0 lifts it.";
  }
  if (dynamic_cast<const kelvane::platform::EInflateBudget*>(&error) != nullptr) {
    text += " --max-inflated SIZE raises the limit; 0 lifts it.";
  }
  return text;
}

// Browse, then Start, for one source.
Outcome Extract(const std::string& source, const kelvane::cli::Arguments& args, StandardOutput& out,
                std::stop_token stop) {
  ConsoleHost host(source, args, out);
  const std::filesystem::path sourcePath = kelvane::platform::PathFromText(source);
  const std::filesystem::path folder = kelvane::extract::ImageFolderFor(sourcePath);
  Outcome outcome = Outcome::Failed;
  try {
    kelvane::extract::RunOptions options;
    // The run makes the folder, as Browse would, and removes it again when it fails before
    // writing a picture.
    options.makeFolder = true;
    options.maxOutputBytes = args.maxOutput;
    options.maxInflatedBytes = args.maxInflated;
    options.waitForFolder = args.wait;
    options.jobs = args.jobs;
    kelvane::extract::ExtractionRun run(sourcePath, folder, host, options, stop);
    run.Execute();
    const kelvane::extract::RunSummary& summary = run.Summary();
    if (summary.completed) {
      outcome = Outcome::Ran;
      if (summary.skipped > 0) {
        out.Report(source, std::to_string(summary.skipped) +
                               (summary.skipped == 1 ? " picture skipped" : " pictures skipped"));
        if (args.strict) outcome = Outcome::Failed;
      }
    }
  } catch (const kelvane::platform::ECancelled&) {
    out.Report(source, "interrupted");
    outcome = Outcome::Interrupted;
  } catch (const kelvane::platform::Exception& e) {
    out.Report(source, CommandLineMessage(e));
  } catch (const std::exception& e) {
    out.Report(source, e.what());
  }
  out.Flush();
  return outcome;
}

int Run(const std::vector<std::string>& arguments) {
  std::vector<std::string_view> args(arguments.begin(), arguments.end());
  const auto parsed = kelvane::cli::ParseArgs(args);
  using Action = kelvane::cli::Arguments::Action;
  if (parsed.action == Action::UsageError) {
    StandardOutput out;
    std::string text = kelvane::cli::UsageErrorText(parsed.error);
    text.pop_back();
    out.ReportLine(text);
    return kelvane::cli::kExitUsage;
  }
  if (parsed.action == Action::Help || parsed.action == Action::Version) {
    StandardOutput out;
    std::string text = parsed.action == Action::Help ? kelvane::cli::UsageText()
                                                     : kelvane::VersionText(kProgramName);
    text.pop_back();
    out.WriteLine(text);
    out.Flush();
    return out.Error().empty() ? kelvane::cli::kExitSuccess : kelvane::cli::kExitRunFailed;
  }
  kelvane::platform::KeepHeapForReuse();
  const kelvane::cli::InterruptWatch interrupts;
  StandardOutput out;
  bool allRan = true;
  for (const std::string& source : parsed.sources) {
    const Outcome outcome = Extract(source, parsed, out, interrupts.Token());
    if (outcome == Outcome::Interrupted || interrupts.Received() != 0) break;
    allRan = outcome == Outcome::Ran && allRan;
  }
  out.Flush();
  if (interrupts.Received() != 0) return 128 + interrupts.Received();
  if (!out.Error().empty()) {
    out.ReportLine(std::string(kProgramName) + ": write error: " + out.Error());
    return kelvane::cli::kExitRunFailed;
  }
  return allRan ? kelvane::cli::kExitSuccess : kelvane::cli::kExitRunFailed;
}

}  // namespace

#ifdef _WIN32
// Arguments arrive as UTF-16 and are taken as UTF-8 from here on.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.push_back(kelvane::platform::PathText(std::filesystem::path(argv[i])));
  }
  return Run(arguments);
}
#else
int main(int argc, char** argv) {
  return Run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
#endif
