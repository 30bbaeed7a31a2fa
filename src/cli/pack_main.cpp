// kelvane-pack: puts the pictures of a folder back into a picture container (see --help). This
// file only wires the command line to the packer.
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/args.h"
#include "cli/console.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/pack_args.h"
#include "cli/pack_report.h"
#include "kelvane/kelvane.h"
#include "pack/container_file.h"
#include "pack/errors.h"
#include "pack/messages.h"
#include "pack/packer.h"
#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/heap.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;
using kelvane::cli::kPackProgramName;
using kelvane::cli::PackArguments;
using kelvane::cli::StandardOutput;
using kelvane::platform::FormatText;

// The most bytes a file of the folder may have: what a container's picture area can hold.
constexpr std::uint64_t kMostFileBytes = 0xFFFFFF;

// Reads a file of the folder whole: a regular file, never a link or a device.
std::vector<std::uint8_t> ReadFolderFile(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  std::optional<kelvane::platform::InputFile> file =
      fs::is_regular_file(status) ? kelvane::platform::InputFile::Open(path) : std::nullopt;
  if (!file || !file->IsRegularFile()) {
    throw kelvane::pack::EPackError(std::string(kelvane::pack::kNotAPlainFile));
  }
  if (file->Size() > kMostFileBytes) {
    throw kelvane::pack::EPackError(FormatText(
        kelvane::pack::kTooLargeFile, {kelvane::platform::GroupedThousands(file->Size())}));
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file->Size()));
  std::size_t got = 0;
  std::string reason;
  while (got < bytes.size()) {
    const std::optional<std::size_t> n =
        file->Read(std::span(bytes.data() + got, bytes.size() - got), reason);
    if (!n) throw kelvane::pack::EPackError(FormatText(kelvane::pack::kCannotRead, {reason}));
    if (*n == 0) break;
    got += *n;
  }
  bytes.resize(got);
  return bytes;
}

// The files of `folder`, each read when the packer asks for it.
std::vector<kelvane::pack::FolderFile> FolderFiles(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    throw kelvane::pack::EPackError(
        FormatText(kelvane::pack::kNoFolder, {kelvane::platform::PathText(folder)}));
  }
  std::vector<kelvane::pack::FolderFile> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const fs::path path = entry.path();
    files.push_back(
        {kelvane::platform::PathText(path.filename()), [path] { return ReadFolderFile(path); }});
  }
  return files;
}

// What is said of one error: its message, with how to change a budget that it passed.
std::string Said(const kelvane::platform::Exception& e) {
  std::string message = e.Message();
  if (const auto* refusal = dynamic_cast<const kelvane::pack::EPackError*>(&e)) {
    if (const auto budget = refusal->Budget()) {
      message += *budget == kelvane::platform::ByteBudget::Kind::Output
                     ? kelvane::cli::kOutputBudgetHint
                     : kelvane::cli::kInflateBudgetHint;
    }
  }
  return message + (e.Reason().empty() ? "" : " (" + e.Reason() + ")");
}

// Reports the error that ended the pack: with --json as the record, and on standard error a
// line for each file refused (or for the one error).
int Failed(const PackArguments& parsed, StandardOutput& out,
           const kelvane::platform::Exception& e) {
  std::vector<std::string> refusals;
  std::vector<std::string> lines;
  if (const auto* refused = dynamic_cast<const kelvane::pack::EPackError*>(&e)) {
    for (const kelvane::pack::EPackError& one : refused->Refusals()) {
      refusals.push_back(one.Message());
      lines.push_back(Said(one));
    }
  }
  if (lines.empty()) lines.push_back(Said(e));
  if (parsed.json) {
    out.WriteLine(kelvane::cli::PackRecord(parsed, nullptr, e.Message(), e.Reason(), refusals));
  }
  for (const std::string& line : lines) {
    out.ReportLine(std::string(kPackProgramName) + ": " + line);
  }
  return kelvane::cli::kExitRunFailed;
}

int Run(const std::vector<std::string>& arguments) {
  const std::vector<std::string_view> args(arguments.begin(), arguments.end());
  const PackArguments parsed = kelvane::cli::ParsePackArgs(args);
  StandardOutput out;
  if (parsed.action == PackArguments::Action::UsageError) {
    std::string text = kelvane::cli::UsageErrorText(kPackProgramName, parsed.error);
    text.pop_back();
    out.ReportLine(text);
    return kelvane::cli::kExitUsage;
  }
  if (parsed.action != PackArguments::Action::Run) {
    std::string text = parsed.action == PackArguments::Action::Help
                           ? kelvane::cli::PackUsageText()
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
    std::optional<kelvane::pack::Target> target;
    if (!parsed.dryRun) {
      target.emplace();
      target->inPlace = parsed.inPlace;
      target->backup = parsed.backup;
      target->path = parsed.inPlace ? original : kelvane::platform::PathFromText(parsed.output);
    }
    const kelvane::pack::PackFiles packFiles(original, target, parsed.wait, interrupts.Token());
    const std::vector<kelvane::pack::FolderFile> files =
        FolderFiles(kelvane::platform::PathFromText(parsed.folder));
    kelvane::pack::PackOptions options;
    options.jobs = parsed.jobs;
    options.stop = interrupts.Token();
    options.maxInflatedBytes = parsed.maxInflated;
    options.maxOutputBytes = parsed.maxOutput;
    const kelvane::pack::Packed packed = kelvane::pack::Pack(packFiles.Original(), files, options);
    if (interrupts.Received() != 0) throw kelvane::platform::ECancelled();
    packFiles.Write(packed.container);
    if (parsed.json) {
      out.WriteLine(kelvane::cli::PackRecord(parsed, &packed.report, {}, {}));
    } else if (!parsed.quiet) {
      std::string text = kelvane::cli::PackReportText(parsed, packed.report);
      text.pop_back();
      out.WriteLine(text);
    }
  } catch (const kelvane::platform::ECancelled&) {
    out.ReportLine(std::string(kPackProgramName) + ": " + std::string(kelvane::cli::kInterrupted));
    return 128 + interrupts.Received();
  } catch (const kelvane::platform::Exception& e) {
    return Failed(parsed, out, e);
  } catch (const std::bad_alloc&) {
    return Failed(parsed, out, kelvane::platform::EOutOfMemory());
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
