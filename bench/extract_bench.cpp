// Extraction throughput: generates a seeded icon pack of about 30 MB, runs
// `kelvane-extract --quiet` on it several times, and compares the median time with the bare zlib
// work on the same pictures (inflate, then swizzle, Sub filter and deflate at level 7, all in
// memory), measured in the same run. Peak memory is the extractor's maximum resident set.
// The last two lines are "extract/zlib: R" (extraction time over bare work time; lower is
// better) and "peak-rss-over-source-mb: N".
//
//   kelvane_extract_bench [--megabytes 30] [--runs 5] [--extractor PATH]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "bare_encode.h"
#include "extract/container.h"
#include "support/container_builder.h"
#include "support/files.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct ChildRun {
  bool ok = false;
  double seconds = 0;
  long maxRssKb = 0;
};

ChildRun RunExtractor(const std::string& extractor, const std::string& source) {
  std::vector<std::string> args{extractor, "--quiet", source};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ChildRun run;
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, extractor.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.maxRssKb = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

struct CompressedBlock {
  std::span<const std::uint8_t> stream;
  std::size_t width;
};

// The compressed pixel blocks of a container, found with the extractor's own layout code.
std::vector<CompressedBlock> CompressedBlocks(std::span<const std::uint8_t> source) {
  using namespace kelvane::extract;
  const ContainerHeader header = ReadContainerHeader(source);
  std::vector<CompressedBlock> blocks;
  const std::int64_t pictures = CheckDirectory(header, source);
  for (std::int32_t k = 0; k < pictures; ++k) {
    const PictureRecord record = ReadPictureRecord(header, source, k);
    if (!record.HoldsPicture(source.size())) continue;
    const auto start = static_cast<std::size_t>(record.dataStart);
    if (source[start] != 0x78 || source[start - 11] == 0) continue;
    blocks.push_back(
        {source.subspan(start, static_cast<std::size_t>(record.dataLength)), source[start - 11]});
  }
  return blocks;
}

// What any extractor must do for the pictures, with nothing around it: inflate, swizzle, Sub
// filter, deflate at level 7. Files are read before the clock starts.
double BareZlibWork(const std::filesystem::path& container) {
  std::ifstream in(container, std::ios::binary);
  const std::vector<std::uint8_t> source{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
  const std::vector<CompressedBlock> blocks = CompressedBlocks(source);
  std::vector<std::uint8_t> raw;
  std::vector<std::uint8_t> filtered;
  std::vector<std::uint8_t> out;
  std::size_t sink = 0;
  const auto start = Clock::now();
  for (const CompressedBlock& block : blocks) {
    raw.resize(4 * 255 * 255);
    uLongf rawLength = raw.size();
    if (uncompress(raw.data(), &rawLength, block.stream.data(), block.stream.size()) != Z_OK)
      std::abort();
    const std::size_t length = kelvane::bench::BareEncode(
        raw.data(), block.width, rawLength / 4 / block.width, filtered, out);
    if (length == 0) std::abort();
    sink += length;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (sink == 0) std::abort();
  return seconds;
}
// Runs `work` in a child process and gives back the number it reports. Heavy work stays out of
// this process, so that its memory never counts towards an extractor it starts (a child's
// peak resident set includes what its parent held at the time of exec).
template <class Work>
double InChild(Work work) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const double value = work();
    if (write(fds[1], &value, sizeof value) != sizeof value) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  double value = -1;
  if (read(fds[0], &value, sizeof value) != sizeof value) value = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (value < 0) {
    std::fprintf(stderr, "kelvane_extract_bench: a measuring child failed\n");
    std::exit(1);
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = 30;
  int runs = 7;
  std::string extractor = KELVANE_EXTRACT_PATH;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--megabytes") {
      megabytes = std::atof(argv[i + 1]);
    } else if (arg == "--runs") {
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (arg == "--extractor") {
      extractor = argv[i + 1];
    }
  }

  kelvane::testing::TempDir dir;
  const auto source = dir / "pack.raw";
  const double pictureCount = InChild([&] {
    const auto pack = kelvane::samples::MakeSizedPack(7, static_cast<std::size_t>(megabytes * 1e6));
    std::ofstream out(source, std::ios::binary);
    out.write(reinterpret_cast<const char*>(pack.container.bytes.data()),
              static_cast<std::streamsize>(pack.container.bytes.size()));
    return static_cast<double>(pack.pictures.size());
  });
  const double sourceMb = static_cast<double>(std::filesystem::file_size(source)) / 1e6;
  std::printf("source: %.1f MB, %.0f pictures\n", sourceMb, pictureCount);

  // Runs of the extractor and of the bare work alternate, so that both see the same machine.
  std::vector<double> extractTimes;
  std::vector<double> bareTimes;
  long peakKb = 0;
  for (int r = 0; r < runs; ++r) {
    std::filesystem::remove_all(dir / "pack_img");
    const ChildRun run = RunExtractor(extractor, source.string());
    if (!run.ok) {
      std::fprintf(stderr, "kelvane_extract_bench: %s failed\n", extractor.c_str());
      return 1;
    }
    extractTimes.push_back(run.seconds);
    peakKb = std::max(peakKb, run.maxRssKb);
    bareTimes.push_back(InChild([&] { return BareZlibWork(source); }));
    std::printf("run %d: extract %.3f s, bare zlib work %.3f s\n", r + 1, run.seconds,
                bareTimes.back());
  }
  const double extract = Median(extractTimes);
  const double bare = Median(bareTimes);
  const double peakMb = static_cast<double>(peakKb) * 1024 / 1e6;
  std::printf("extract median: %.3f s per run, %.1f MB of source per second\n", extract,
              sourceMb / extract);
  std::printf("bare zlib work median: %.3f s\n", bare);
  std::printf("peak resident memory of the extractor: %.1f MB\n", peakMb);
  std::printf("extract/zlib: %.3f\n", extract / bare);
  std::printf("peak-rss-over-source-mb: %.1f\n", peakMb - sourceMb);
  return 0;
}
