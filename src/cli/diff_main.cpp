// kelvane-diff: what changed between two versions of a picture container (see --help). This
// file only wires the command line to the library's comparison.
#include <string>
#include <string_view>
#include <vector>

#include "cli/console.h"
#include "cli/diff_args.h"
#include "cli/diff_report.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "kelvane/kelvane.h"
#include "platform/heap.h"
#include "platform/text.h"

namespace {

using kelvane::cli::DiffArguments;
using kelvane::cli::kDiffProgramName;
using kelvane::cli::Request;
using kelvane::cli::StandardOutput;

// Parses, compares, prints and returns the exit status. An exception from the comparison becomes a
// message and a status here.
int Run(const std::vector<std::string>& arguments) {
  // The views point into `arguments`, which has to outlive them; `parsed` keeps strings of its
  // own.
  const std::vector<std::string_view> args(arguments.begin(), arguments.end());
  const DiffArguments parsed = kelvane::cli::ParseDiffArgs(args);
  StandardOutput out;
  if (parsed.request == Request::UsageError) {
    std::string text = kelvane::cli::UsageErrorText(kDiffProgramName, parsed.error);
    // The last character is dropped because ReportLine ends the line itself; the text must not be
    // empty for this.
    text.pop_back();
    out.ReportLine(text);
    return kelvane::cli::kExitTrouble;
  }
  if (parsed.request != Request::Run) {
    std::string text = parsed.request == Request::Help ? kelvane::cli::DiffUsageText()
                                                       : kelvane::VersionText(kDiffProgramName);
    text.pop_back();
    out.WriteLine(text);
    out.Flush();
    // Asked only after Flush, since text still in the buffer has met no error yet. Help that could
    // not be written counts as trouble.
    return out.Error().empty() ? kelvane::cli::kExitNoDifference : kelvane::cli::kExitTrouble;
  }
  kelvane::platform::KeepHeapForReuse();
  // Has to stand before Diff, which may start threads: on POSIX a thread inherits the signals
  // blocked here, and one started earlier could still be killed by Ctrl-C.
  const kelvane::cli::InterruptWatch interrupts;
  kelvane::Comparison comparison;
  try {
    kelvane::DiffOptions options;
    options.jobs = parsed.jobs;
    options.stop = interrupts.Token();
    options.budgets.maxInflatedBytes = parsed.maxInflated;
    // Of the output forms only the JSON records carry a sha256 of each side, so the digests are
    // asked for just then.
    options.containerDigests = parsed.json;
    if (!parsed.report.empty()) options.report = kelvane::platform::PathFromText(parsed.report);
    comparison = kelvane::Diff(kelvane::platform::PathFromText(parsed.before),
                               kelvane::platform::PathFromText(parsed.after), options);
  } catch (const kelvane::Error& e) {
    if (e.code() == kelvane::Error::Code::Cancelled) {
      out.ReportLine(std::string(kDiffProgramName) + ": " +
                     std::string(kelvane::cli::kInterrupted));
      // 130 after Ctrl-C (128 + 2), 143 after a termination request (128 + 15). The watch stores
      // the number before it requests the stop, so it is set once that stop cancels the
      // comparison.
      return 128 + interrupts.Received();
    }
    // A reader of the JSON Lines gets a closing record for a failure too. ReportLine flushes
    // standard output first, so the record goes out before the message.
    if (parsed.json) out.WriteLine(kelvane::cli::DiffTroubleRecord(e.brief(), e.reason()));
    out.ReportLine(std::string(kDiffProgramName) + ": " + e.what());
    return kelvane::cli::kExitTrouble;
  } catch (const std::exception& e) {
    out.ReportLine(std::string(kDiffProgramName) + ": " + e.what());
    return kelvane::cli::kExitTrouble;
  }
  if (parsed.json) {
    for (const std::string& line : kelvane::cli::DiffRecords(comparison, parsed.showSame)) {
      out.WriteLine(line);
    }
  } else if (!parsed.quiet) {
    for (const kelvane::Difference& d : comparison.differences) {
      if (d.change == kelvane::Change::Same && !parsed.showSame) continue;
      out.WriteLine(parsed.nameOnly ? kelvane::cli::DifferenceName(d) : kelvane::DifferenceText(d));
    }
    // Left out with --name-only, so that what is printed is names and nothing else.
    if (!parsed.nameOnly) out.WriteLine(kelvane::ComparisonSummary(comparison));
  }
  // A full disk or a closed pipe may show only when the buffer is written out, so this comes
  // before Error() is asked. A write error then outranks the outcome of the comparison: the status
  // is 2, not 0 or 1.
  out.Flush();
  if (!out.Error().empty()) {
    out.ReportLine(std::string(kDiffProgramName) + ": " +
                   kelvane::platform::FormatText(kelvane::cli::kWriteError, {out.Error()}));
    return kelvane::cli::kExitTrouble;
  }
  return comparison.differs() ? kelvane::cli::kExitDifferences : kelvane::cli::kExitNoDifference;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  return Run(kelvane::cli::ProgramArguments(argc, argv));
}
#else
int main(int argc, char** argv) {
  return Run(kelvane::cli::ProgramArguments(argc, argv));
}
#endif
