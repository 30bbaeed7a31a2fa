// kelvane-extract: for each SOURCE, what "Browse" and then "Start" do in the window.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.h"
#include "extract/image_folder.h"
#include "extract/run.h"
#include "platform/exceptions.h"
#include "platform/file_manager.h"

namespace {

using kelvane::cli::kProgramName;

void ReportError(std::string_view source, std::string_view message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%.*s: %.*s: %.*s\n", static_cast<int>(kProgramName.size()),
               kProgramName.data(), static_cast<int>(source.size()), source.data(),
               static_cast<int>(message.size()), message.data());
}

class ConsoleHost final : public kelvane::extract::RunHost {
 public:
  ConsoleHost(std::string_view source, bool quiet, bool open)
      : source_(source), quiet_(quiet), open_(open) {}

  void AppendLine(std::string_view line) override {
    if (quiet_) return;
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  void ShowMessage(std::string_view text) override {
    failed_ = true;
    ReportError(source_, text);
  }
  void OpenFolder(const std::filesystem::path& folder) override {
    if (open_ && !kelvane::platform::OpenInFileManager(folder)) {
      ReportError(source_, "warning: the file manager (xdg-open) could not be started");
    }
  }
  bool Failed() const { return failed_; }

 private:
  std::string_view source_;
  bool quiet_;
  bool open_;
  bool failed_ = false;
};

// Browse, then Start, for one source. True when the run ran to its end.
bool Extract(const std::string& source, bool quiet, bool open) {
  ConsoleHost host(source, quiet, open);
  try {
    const std::filesystem::path folder = kelvane::extract::ImageFolderFor(source);
    kelvane::extract::CreateImageFolder(folder);
    kelvane::extract::ExtractionRun(source, folder, host).Execute();
  } catch (const std::exception& e) {
    ReportError(source, e.what());
    return false;
  }
  return !host.Failed();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto parsed = kelvane::cli::ParseArgs(args);
  switch (parsed.action) {
    case kelvane::cli::Arguments::Action::Help:
      std::fputs(kelvane::cli::UsageText().c_str(), stdout);
      return kelvane::cli::kExitSuccess;
    case kelvane::cli::Arguments::Action::UsageError:
      std::fprintf(stderr, "%s: %s\n%s", kProgramName.data(), parsed.error.c_str(),
                   kelvane::cli::UsageText().c_str());
      return kelvane::cli::kExitUsage;
    case kelvane::cli::Arguments::Action::Run:
      break;
  }
  // A log read by a person appears line by line; one read by a program goes out in blocks.
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, sizeof buffer);
  bool allRan = true;
  for (const std::string& source : parsed.sources) {
    allRan = Extract(source, parsed.quiet, parsed.open) && allRan;
  }
  std::fflush(stdout);
  return allRan ? kelvane::cli::kExitSuccess : kelvane::cli::kExitRunFailed;
}
