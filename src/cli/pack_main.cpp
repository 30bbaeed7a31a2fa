// kelvane-pack: puts the pictures of a folder back into a picture container (see --help). This
// file only wires the command line to the packer.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/args.h"
#include "cli/console.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/pack_args.h"
#include "cli/pack_report.h"
#include "kelvane/kelvane.h"
#include "platform/file_io.h"
#include "platform/heap.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;
using kelvane::cli::kPackProgramName;
using kelvane::cli::PackArguments;
using kelvane::cli::Request;
using kelvane::cli::StandardOutput;
using kelvane::platform::FormatText;

// What is said of one refusal or error: its message, with how to change a budget that it
// passed, and the system's reason.
std::string Said(const std::string& message, const std::string& reason,
                 std::optional<kelvane::Error::Code> budget) {
  std::string said = message;
  if (budget) {
    said += *budget == kelvane::Error::Code::OutputBudget ? kelvane::cli::kOutputBudgetHint
                                                          : kelvane::cli::kInflateBudgetHint;
  }
  return said + (reason.empty() ? "" : " (" + reason + ")");
}

// Reports the error that ended the pack: with --json as the record, and on standard error a
// line for each file refused (or for the one error).
int Failed(const PackArguments& parsed, StandardOutput& out, const kelvane::Error& e,
           std::optional<kelvane::Error::Code> budget = {},
           const std::vector<kelvane::PackError::Refusal>& refused = {}) {
  std::vector<std::string> refusals;
  std::vector<std::string> lines;
  for (const kelvane::PackError::Refusal& one : refused) {
    refusals.push_back(one.message);
    lines.push_back(Said(one.message, one.reason, one.budget));
  }
  if (lines.empty()) lines.push_back(Said(e.brief(), e.reason(), budget));
  if (parsed.json) {
    out.WriteLine(kelvane::cli::PackRecord(parsed, nullptr, e.brief(), e.reason(), refusals));
  }
  for (const std::string& line : lines) {
    out.ReportLine(std::string(kPackProgramName) + ": " + line);
  }
  return kelvane::cli::kExitRunFailed;
}

// The lines of a map of names: the file's name, a blank, the picture's (whose name holds none);
// blank lines and lines that begin with # are passed over. Throws kelvane::Error (NotFound,
// InvalidArgument) naming the file and the line.
std::vector<std::pair<std::string, std::string>> ReadMap(const std::string& path) {
  std::optional<kelvane::platform::InputFile> file =
      kelvane::platform::InputFile::Open(kelvane::platform::PathFromText(path));
  std::string text;
  std::string reason;
  if (!file || !file->IsRegularFile() || file->Size() > (std::uint64_t{64} << 20)) {
    throw kelvane::Error(kelvane::Error::Code::NotFound,
                         FormatText(kelvane::cli::kMapUnreadable, {path}));
  }
  text.resize(static_cast<std::size_t>(file->Size()));
  std::span<std::uint8_t> into(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
  const std::optional<std::size_t> got = file->ReadAt(0, into, reason);
  if (!got || *got != text.size()) {
    throw kelvane::Error(kelvane::Error::Code::NotFound,
                         FormatText(kelvane::cli::kMapUnreadable, {path}), reason);
  }
  std::vector<std::pair<std::string, std::string>> names;
  std::size_t number = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    const std::size_t blank = line.find_last_of(" \t");
    if (blank == std::string::npos || blank == 0 || blank + 1 == line.size()) {
      throw kelvane::Error(kelvane::Error::Code::InvalidArgument,
                           FormatText(kelvane::cli::kMapLine, {path, std::to_string(number)}));
    }
    std::size_t nameEnd = blank;
    while (nameEnd > 0 && (line[nameEnd - 1] == ' ' || line[nameEnd - 1] == '\t')) --nameEnd;
    names.emplace_back(line.substr(0, nameEnd), line.substr(blank + 1));
  }
  return names;
}

int Run(const std::vector<std::string>& arguments) {
  const std::vector<std::string_view> args(arguments.begin(), arguments.end());
  const PackArguments parsed = kelvane::cli::ParsePackArgs(args);
  StandardOutput out;
  if (parsed.request == Request::UsageError) {
    std::string text = kelvane::cli::UsageErrorText(kPackProgramName, parsed.error);
    text.pop_back();
    out.ReportLine(text);
    return kelvane::cli::kExitUsage;
  }
  if (parsed.request != Request::Run) {
    std::string text = parsed.request == Request::Help ? kelvane::cli::PackUsageText()
                                                       : kelvane::VersionText(kPackProgramName);
    text.pop_back();
    out.WriteLine(text);
    out.Flush();
    return out.Error().empty() ? kelvane::cli::kExitSuccess : kelvane::cli::kExitRunFailed;
  }
  kelvane::platform::KeepHeapForReuse();
  // Ctrl-C and its kin stop the pack before NEW is written; no temporary file is left.
  const kelvane::cli::InterruptWatch interrupts;
  const fs::path original = kelvane::platform::PathFromText(parsed.original);
  try {
    kelvane::PackOptions options;
    options.jobs = parsed.jobs;
    options.stop = interrupts.Token();
    options.budgets = {parsed.maxOutput, parsed.maxInflated};
    if (!parsed.dryRun) {
      options.inPlace = parsed.inPlace;
      options.backup = parsed.backup;
      if (!parsed.inPlace) options.output = kelvane::platform::PathFromText(parsed.output);
    }
    options.waitForFile = parsed.wait;
    if (!parsed.map.empty()) options.names = ReadMap(parsed.map);
    if (!parsed.base.empty()) options.base = kelvane::platform::PathFromText(parsed.base);
    options.rebase = parsed.rebase;
    options.conflicts = parsed.keepMine     ? kelvane::Conflicts::KeepMine
                        : parsed.keepTheirs ? kelvane::Conflicts::KeepTheirs
                                            : kelvane::Conflicts::Refuse;
    const fs::path folder = kelvane::platform::PathFromText(parsed.folder);
    const kelvane::PackReport report =
        !parsed.patch.empty()
            ? kelvane::MakePatch(original, folder, kelvane::platform::PathFromText(parsed.patch),
                                 options)
        : !parsed.apply.empty()
            ? kelvane::ApplyPatch(original, kelvane::platform::PathFromText(parsed.apply), options)
            : kelvane::Pack(original, folder, options);
    if (parsed.json) {
      out.WriteLine(kelvane::cli::PackRecord(parsed, &report, {}, {}));
    } else if (!parsed.quiet) {
      std::string text = kelvane::cli::PackReportText(parsed, report);
      text.pop_back();
      out.WriteLine(text);
    }
  } catch (const kelvane::PackError& e) {
    return Failed(parsed, out, e, e.budget(), e.refusals());
  } catch (const kelvane::Error& e) {
    if (e.code() == kelvane::Error::Code::Cancelled) {
      out.ReportLine(std::string(kPackProgramName) + ": " +
                     std::string(kelvane::cli::kInterrupted));
      return 128 + interrupts.Received();
    }
    return Failed(parsed, out, e);
  } catch (const std::exception& e) {
    out.ReportLine(std::string(kPackProgramName) + ": " + e.what());
    return kelvane::cli::kExitRunFailed;
  }
  out.Flush();
  if (!out.Error().empty()) {
    out.ReportLine(std::string(kPackProgramName) + ": " +
                   FormatText(kelvane::cli::kWriteError, {out.Error()}));
    return kelvane::cli::kExitRunFailed;
  }
  return kelvane::cli::kExitSuccess;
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
