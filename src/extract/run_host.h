// What a run needs from the world outside the core: the window and the command-line extractor
// each implement it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "extract/container.h"
#include "extract/entry_report.h"

namespace kelvane::extract {

class RunHost {
 public:
  virtual ~RunHost() = default;
  // Appends one line to the run log.
  virtual void AppendLine(std::string_view line) = 0;
  // Shows a message and returns once the user has seen it ("file not found!"); `reason`, when
  // not empty, says why in the system's words, for a host that shows more than the message.
  virtual void ShowMessage(std::string_view text, std::string_view reason) = 0;
  // Opens `folder` in the file manager, without waiting for it.
  virtual void OpenFolder(const std::filesystem::path& folder) = 0;
  // `done` of the `total` directory entries are through (their lines logged, their files in
  // place). Called after every entry: a host that shows it decides how often to redraw.
  virtual void Progress(std::int64_t done, std::int64_t total) {
    static_cast<void>(done);
    static_cast<void>(total);
  }
  // The container's header was read: before its log lines. For a host that logs in its own form.
  virtual void ContainerRead(const Header& header, std::uint64_t sourceSize) {
    static_cast<void>(header);
    static_cast<void>(sourceSize);
  }
  // What became of one entry the run took, in directory order, once it is through (for a
  // failing picture, just before the run ends). For a host that logs in its own form, and only
  // when it wants them: a report costs a little for each of millions of entries.
  virtual bool WantsEntryReports() const { return false; }
  virtual void EntryDone(const Entry& report) { static_cast<void>(report); }
};

}  // namespace kelvane::extract
