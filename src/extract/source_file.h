// Loading a source container into memory: whole, or only the parts a run needs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "extract/container.h"
#include "extract/run_host.h"
#include "platform/byte_buffer.h"
#include "platform/file_io.h"

namespace kelvane::extract {

// Opens the file at `path` to read it. When it cannot be opened, or is no file to read (a
// folder, a device, a pipe), shows "file not found!" through `host` (with the reason for the
// latter) and gives nothing.
std::optional<platform::InputFile> OpenSourceFile(const std::filesystem::path& path, RunHost& host);

// Reads the whole file at `path`, opened as OpenSourceFile opens it (nothing when it cannot
// be). Throws what ReadSourceFile throws.
std::optional<platform::ByteBuffer> LoadSourceFile(const std::filesystem::path& path, RunHost& host,
                                                   unsigned threads = 0);

// Reads the whole of an opened source, into a buffer that may grow by `room` bytes in place; a
// large one in pieces on up to `threads` threads (0: one a hardware thread).
// Throws platform::Exception when it is not a regular file ("file not found!" with its reason),
// is larger than 2147483647 bytes, or cannot be read whole.
platform::ByteBuffer ReadSourceFile(platform::InputFile& file, std::size_t room = 0,
                                    unsigned threads = 0);

// Whether a source of `size` bytes is read in parts, only where a run looks: one smaller than a
// read's piece costs less read whole at once.
bool ReadInParts(std::uint64_t size);

// Reads `bytes` of an opened source from `offset` on: how many there were before its end.
// Throws platform::Exception with the system's reason when it cannot.
std::size_t ReadPiece(platform::InputFile& file, std::uint64_t offset,
                      std::span<std::uint8_t> bytes);

// Bytes [at, at + size) of a source.
struct SourceRange {
  std::uint64_t at = 0;
  std::uint64_t size = 0;
};

// `ranges` in order, those that touch or overlap made one, the empty ones left out.
std::vector<SourceRange> MergedRanges(std::vector<SourceRange> ranges);

// An opened source read into a buffer of its whole size a part at a time, so that a run that
// needs only some of its bytes reads only those into memory: the parts never read cost none.
// Large parts are read in pieces side by side, as ReadSourceFile reads.
class SourceReader {
 public:
  // Throws as ReadSourceFile does for a file that is no regular file or is too large. `file`
  // must outlive the reader. `threads`, `room`: as ReadSourceFile takes them.
  explicit SourceReader(platform::InputFile& file, unsigned threads = 0, std::size_t room = 0);

  // Every byte of the source, of which only those read so far may be looked at.
  std::span<const std::uint8_t> Bytes() const { return buffer_; }
  bool Whole() const { return whole_; }

  // Reads what tells where the source's pictures lie: the container header, found a piece at a
  // time apart from the buffer (the bytes before the marker are read and let go), and the
  // directory. Reads everything when the source has no marker, or no header or directory that
  // lies inside it: what is wrong is then found as of a source read whole.
  void ReadLayout();
  // The container header, as ReadContainerHeader reads it of the source read whole (and throws),
  // without searching the buffer again once ReadLayout found the marker.
  Header ReadHeader() const;
  // Reads every byte not read yet into the buffer. Throws as ReadSourceFile does when the file
  // comes up short.
  void ReadAll();
  // Reads the bytes of `needed` not read yet into the buffer, and no others: the run then looks
  // at no others. Throws as ReadAll does.
  void ReadOnly(std::vector<SourceRange> needed);
  // Reads bytes [at, at + into.size()) of the file into `into`, not into the buffer: whether
  // the file held them all. Called on any thread.
  bool ReadApart(std::uint64_t at, std::span<std::uint8_t> into);
  // The number of threads the reader reads on.
  unsigned Threads() const { return threads_; }
  // The buffer, once the reader is done with.
  platform::ByteBuffer Take() && { return std::move(buffer_); }

 private:
  // Reads `ranges` (in order, apart, none read yet).
  void ReadRanges(const std::vector<SourceRange>& ranges);

  platform::InputFile& file_;
  unsigned threads_;
  platform::ByteBuffer buffer_;
  std::vector<SourceRange> read_;  // in order, apart
  bool whole_ = false;
  std::optional<std::int32_t> marker_;  // found by ReadLayout
};

}  // namespace kelvane::extract
