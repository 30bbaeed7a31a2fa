// kelvane-extract: for each SOURCE, what "Browse" and then "Start" do in the window, or a look
// into it (--list, --test). This file only wires the command line to the session.
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.h"
#include "cli/console.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/session.h"
#include "kelvane/kelvane.h"
#include "platform/heap.h"
#include "platform/text.h"

namespace {

using kelvane::cli::kProgramName;
using kelvane::cli::StandardOutput;

// Runs the whole command and returns its exit status. A usage error, help and version are answered
// before the heap, the interrupt watch and the session are set up.
int Run(const std::vector<std::string>& arguments) {
  std::vector<std::string_view> args(arguments.begin(), arguments.end());
  const auto parsed = kelvane::cli::ParseArgs(args);
  using kelvane::cli::Request;
  if (parsed.request == Request::UsageError) {
    StandardOutput out;
    std::string text = kelvane::cli::UsageErrorText(kProgramName, parsed.error);
    // kUsageError ends in a newline, which is taken off because the text is handed over as a line.
    text.pop_back();
    out.ReportLine(text);
    return kelvane::cli::kExitUsage;
  }
  if (parsed.request == Request::Help || parsed.request == Request::Version) {
    StandardOutput out;
    std::string text = parsed.request == Request::Help ? kelvane::cli::UsageText()
                                                       : kelvane::VersionText(kProgramName);
    text.pop_back();
    out.WriteLine(text);
    // A failed write may show only once the buffer is out, so the error is asked for after the
    // flush.
    out.Flush();
    return out.Error().empty() ? kelvane::cli::kExitSuccess : kelvane::cli::kExitRunFailed;
  }
  kelvane::platform::KeepHeapForReuse();
  // The watch and `out` are declared before the session that is given them, so they are destroyed
  // after it.
  const kelvane::cli::InterruptWatch interrupts;
  StandardOutput out;
  // Tested before any source is opened, so a refusal leaves nothing half done.
  if (parsed.toStandardOutput && out.OutputIsTerminal()) {
    out.ReportLine(std::string(kProgramName) + ": " + std::string(kelvane::cli::kStdoutToTerminal));
    return kelvane::cli::kExitUsage;
  }
  kelvane::cli::Session session(parsed, out, interrupts.Token());
  try {
    session.TakeAll(parsed.sources);
  } catch (const std::exception& e) {
    // What no source's own report took (memory that ran out between sources, say).
    out.Flush();
    out.ReportLine(std::string(kProgramName) + ": " + e.what());
    return kelvane::cli::kExitRunFailed;
  }
  session.Finish();
  out.Flush();
  // The order decides which status wins. A signal comes first: Ctrl-C is signal 2 and gives 130. A
  // reader that went away comes before the write error, so a closed pipe ends without a message.
  // Only then do the runs themselves count.
  if (interrupts.Received() != 0) return 128 + interrupts.Received();
  if (out.ReaderGone()) return kelvane::cli::kExitReaderGone;
  if (!out.Error().empty()) {
    out.ReportLine(std::string(kProgramName) + ": " +
                   kelvane::platform::FormatText(kelvane::cli::kWriteError, {out.Error()}));
    return kelvane::cli::kExitRunFailed;
  }
  return session.AllRan() ? kelvane::cli::kExitSuccess : kelvane::cli::kExitRunFailed;
}

}  // namespace

#ifdef _WIN32
// Windows hands the arguments over as wide characters here; both entry points turn them into the
// same list of strings for Run.
int wmain(int argc, wchar_t** argv) {
  return Run(kelvane::cli::ProgramArguments(argc, argv));
}
#else
int main(int argc, char** argv) {
  return Run(kelvane::cli::ProgramArguments(argc, argv));
}
#endif
