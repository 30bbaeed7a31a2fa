// The whole extraction run over a container given as the fuzz input: the input becomes a
// source file in a scratch folder (in memory, under /dev/shm where it exists), the run writes
// through the same planner, encoder and committer as ever, and the harness checks what came out
// before it empties the folder again. One input in sixteen (by its last byte) takes the real way
// into the image folder beside the source (a folder opened, locked, temporary files renamed);
// the others write into folders in memory, which costs no system call a picture. Checked:
//   - every output name is WIDTH-START.EXT with WIDTH 0 to 255, START a signed decimal and
//     EXT ".png" or ".unkn", the width and kind matching the input at START;
//   - every stored picture is exactly the slice of the input that starts at START;
//   - every converted picture is a PNG file of WIDTH pixels a row;
//   - nothing appears anywhere but in the image folder;
//   - the same run on two encoding threads, into a second folder, ends the same way: the same
//     log lines, the same error, the same files with the same bytes;
// and, on the first bytes of the input taken as a file name, that the image folder rule drops
// whole characters only.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "extract/image_folder.h"
#include "extract/run.h"
#include "platform/exceptions.h"
#include "platform/picture_folder.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Violation(const char* what) {
  std::fprintf(stderr, "fuzz_extract: %s\n", what);
  std::abort();
}

// Keeps the log lines but the last, which names the folder; a line that repeats the one before
// it counts as a repeat of it (thousands of skip lines cost no allocation each).
class LogHost final : public kelvane::extract::RunHost {
 public:
  void AppendLine(std::string_view line) override {
    if (line.starts_with("Path to images: ")) return;
    if (!lines.empty() && lines.back().first == line) {
      ++lines.back().second;
    } else {
      lines.emplace_back(line, 1);
    }
  }
  void ShowMessage(std::string_view, std::string_view) override {
    Violation("the source file was not found");
  }
  void OpenFolder(const fs::path&) override {}
  std::vector<std::pair<std::string, int>> lines;
};

struct Scratch {
  fs::path root;
  fs::path source;
  fs::path folder;
  fs::path parallelFolder;
};

// How a run over the scratch source into `folder` on `jobs` threads ended.
struct RunEnd {
  std::vector<std::pair<std::string, int>> lines;
  std::string error;  // empty when it ran to its end
};

// `inMemory`, when given, takes the pictures in place of `folder`.
RunEnd Run(const Scratch& scratch, const fs::path& folder, unsigned jobs,
           kelvane::platform::MemoryFolder* inMemory) {
  LogHost host;
  RunEnd end;
  kelvane::extract::RunOptions options;
  options.jobs = jobs;
  kelvane::extract::ExtractionRun run(scratch.source, folder, host, options);
  if (inMemory != nullptr) run.UseFolder(*inMemory);
  try {
    run.Execute();
  } catch (const kelvane::platform::Exception& e) {
    // A bad container ends its run with an error: an expected outcome.
    end.error = e.what();
    if (end.error.empty()) Violation("an error without a message");
  }
  end.lines = std::move(host.lines);
  return end;
}

const Scratch& ScratchFolders() {
  static const Scratch scratch = [] {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    Scratch s;
    s.root = base / ("kelvane-fuzz-" + std::to_string(std::random_device{}()));
    fs::remove_all(s.root);
    fs::create_directories(s.root);
    s.source = s.root / "in.raw";
    s.folder = kelvane::extract::ImageFolderFor(s.source);
    fs::create_directory(s.folder);
    s.parallelFolder = s.root / "parallel_img";
    fs::create_directory(s.parallelFolder);
    std::atexit([] {
      std::error_code e;
      fs::remove_all(ScratchFolders().root, e);
    });
    return s;
  }();
  return scratch;
}

bool ParseDecimal(std::string_view text, bool allowSign, long long* value) {
  bool negative = false;
  if (allowSign && !text.empty() && text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return false;
  long long v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = negative ? -v : v;
  return true;
}

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::vector<std::uint8_t> bytes(fs::file_size(path));
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    Violation("an output file cannot be read back");
  }
  return bytes;
}

void WriteAll(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size))) {
    Violation("the source cannot be written");
  }
}

void CheckOutput(const std::string& name, const std::vector<std::uint8_t>& content,
                 const std::uint8_t* data, std::size_t size) {
  const auto dash = name.find('-');
  const auto dot = name.rfind('.');
  if (dash == std::string::npos || dot == std::string::npos || dot < dash)
    Violation("bad name shape");
  long long width = 0;
  long long start = 0;
  if (!ParseDecimal(std::string_view(name).substr(0, dash), false, &width) || width > 255) {
    Violation("bad width in a name");
  }
  if (!ParseDecimal(std::string_view(name).substr(dash + 1, dot - dash - 1), true, &start)) {
    Violation("bad start in a name");
  }
  const std::string extension = name.substr(dot);
  if (extension != ".png" && extension != ".unkn") Violation("bad extension");
  // The record: width byte 11 before the data start, data inside the input.
  if (start < 11 || static_cast<unsigned long long>(start) >= size)
    Violation("start outside the input");
  if (data[start - 11] != width) Violation("width does not match the record");
  const std::uint8_t first = data[start];
  const bool stored = extension == ".unkn" || first == 0x89;
  if (extension == ".unkn" && (first == 0x89 || first == 0x78)) Violation("kind does not match");
  if (extension == ".png" && first != 0x89 && first != 0x78) Violation("kind does not match");
  if (stored) {
    if (content.size() > size - static_cast<std::size_t>(start) ||
        !std::equal(content.begin(), content.end(), data + start)) {
      Violation("a stored picture is not a slice of the input");
    }
    return;
  }
  // A converted picture: the PNG signature and a header whose width is the record's.
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (content.size() < 8 + 25 + 12 ||
      !std::equal(std::begin(kSignature), std::end(kSignature), content.begin())) {
    Violation("a converted picture is not a PNG file");
  }
  const std::uint32_t pngWidth = (std::uint32_t{content[16]} << 24) |
                                 (std::uint32_t{content[17]} << 16) |
                                 (std::uint32_t{content[18]} << 8) | content[19];
  if (pngWidth != width) Violation("a converted picture has the wrong width");
}

// Character boundaries of `text` when it is well-formed UTF-8 (by lead byte and continuation
// bytes); nothing when it is not.
std::optional<std::vector<std::size_t>> CharacterStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80                    ? 1
                               : lead >= 0xC2 && lead <= 0xDF ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return std::nullopt;
    }
    starts.push_back(i);
    i += length;
  }
  starts.push_back(text.size());
  return starts;
}

// The folder rule: the path less its last 4 characters, then "_img"; a path whose file name
// (after the last "/") has fewer than 4 characters keeps them all. What is kept is a prefix of
// the path, 4 to 16 bytes shorter (or the whole path), and never shorter than its folder part;
// for a path that is well-formed UTF-8 it is exactly the path less its last 4 characters.
void CheckFolderRule(const std::uint8_t* data, std::size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 24));
#ifdef _WIN32
  // Windows paths are UTF-16: only text that is UTF-8 can be one.
  if (!CharacterStarts(path)) return;
#endif
  const std::string folder = kelvane::platform::PathText(
      kelvane::extract::ImageFolderFor(kelvane::platform::PathFromText(path)));
  if (folder.size() < 4 || folder.compare(folder.size() - 4, 4, "_img") != 0) Violation("no _img");
  const std::string kept = folder.substr(0, folder.size() - 4);
  if (path.compare(0, kept.size(), kept) != 0) Violation("the folder is not a prefix of the path");
  const std::size_t slash = path.find_last_of(kelvane::platform::kPathSeparators);
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  if (kept.size() < nameStart) Violation("the folder rule cut into the folder part of the path");
  const std::size_t dropped = path.size() - kept.size();
  if (dropped > 16 || (dropped < 4 && dropped != 0))
    Violation("the folder rule dropped too much or too little");
  if (const auto starts = CharacterStarts(path)) {
    const std::size_t characters = starts->size() - 1;
    std::size_t nameCharacters = 0;
    for (std::size_t i = 0; i < characters; ++i) nameCharacters += (*starts)[i] >= nameStart;
    const std::size_t expected = nameCharacters < 4 ? path.size() : (*starts)[characters - 4];
    if (kept.size() != expected) Violation("the folder rule did not drop 4 whole characters");
  }
}

// The run into the image folder beside the source and into a second one on two threads; the
// folders are emptied again.
void CheckRealFolders(const std::uint8_t* data, std::size_t size) {
  const Scratch& scratch = ScratchFolders();
  for (const auto& entry : fs::directory_iterator(scratch.root)) {
    if (entry.path() != scratch.source && entry.path() != scratch.folder &&
        entry.path() != scratch.parallelFolder) {
      Violation("a file outside the image folder");
    }
  }
  std::vector<fs::path> written;
  for (const auto& entry : fs::directory_iterator(scratch.folder)) written.push_back(entry.path());
  std::size_t parallelCount = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(scratch.parallelFolder)) {
    ++parallelCount;
  }
  if (parallelCount != written.size()) Violation("two threads wrote another number of files");
  for (const auto& file : written) {
    if (!fs::is_regular_file(file)) Violation("a non-file in the image folder");
    const std::vector<std::uint8_t> content = ReadAll(file);
    CheckOutput(file.filename().string(), content, data, size);
    if (content != ReadAll(scratch.parallelFolder / file.filename())) {
      Violation("two threads wrote other bytes");
    }
    fs::remove(file);
    fs::remove(scratch.parallelFolder / file.filename());
  }
}

void CheckMemoryFolders(const std::uint8_t* data, std::size_t size,
                        const kelvane::platform::MemoryFolder& sequential,
                        const kelvane::platform::MemoryFolder& parallel) {
  if (sequential.Pending() != 0 || parallel.Pending() != 0) Violation("a file was never let go");
  const auto files = sequential.Files();
  if (files != parallel.Files()) Violation("two threads wrote other files");
  for (const auto& [name, content] : files) CheckOutput(name, content, data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckFolderRule(data, size);
  const Scratch& scratch = ScratchFolders();
  WriteAll(scratch.source, data, size);
  const bool realFolders = size == 0 || data[size - 1] % 16 == 0;
  kelvane::platform::MemoryFolder sequentialFolder(scratch.folder);
  kelvane::platform::MemoryFolder parallelFolder(scratch.parallelFolder);
  const RunEnd sequential =
      Run(scratch, scratch.folder, 1, realFolders ? nullptr : &sequentialFolder);
  const RunEnd parallel =
      Run(scratch, scratch.parallelFolder, 2, realFolders ? nullptr : &parallelFolder);
  if (parallel.error != sequential.error) Violation("two threads ended with another error");
  if (parallel.lines != sequential.lines) Violation("two threads logged other lines");
  if (realFolders) {
    CheckRealFolders(data, size);
  } else {
    CheckMemoryFolders(data, size, sequentialFolder, parallelFolder);
  }
  return 0;
}
