// Extraction throughput on two seeded sets: an icon pack of about 30 MB, and a set whose largest
// picture comes last (800 icons, then one picture of 255 x 6000 pixels). For each it runs
// `kelvane-extract --quiet` with one encoding thread and with one a hardware thread, several
// times, and measures beside them, in the same run, the bare zlib work on the same pictures on
// one thread (inflate, then swizzle, Sub filter and deflate at level 7, all in memory). Peak
// memory is the extractor's maximum resident set. The last lines are
//   "parallel/sequential: R"   the speed-up of the parallel run, the lower of the two sets
//   "extract/zlib: R"          the parallel run's time over the bare work's, the higher of the two
//   "peak-rss-over-source-mb: N"  peak memory less the source's size, the higher of the two
//   "list/extract: R", "test/extract: R"  --list and --test on one thread over the extraction
//                               on one thread, on the icon pack (they inflate, and make no PNG)
//   "large-picture-peak-over-source-mb: N"  on one picture of 960 MiB from a stream of under
//                               1 MB, the highest peak of --list, --test, an extraction and one
//                               with --gallery, less the source's size
//
//   kelvane_extract_bench [--megabytes 30] [--runs 7] [--jobs N] [--extractor PATH]
//                         [--large-megabytes 960]
#include <fcntl.h>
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
#include <thread>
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

// Runs the program args[0] with its arguments, its standard output going nowhere.
ChildRun RunArgs(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ChildRun run;
  const auto start = Clock::now();
  pid_t pid = 0;
  // What it prints (a listing) goes nowhere: the bench's own lines stay readable.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.maxRssKb = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

ChildRun RunExtractor(const std::string& extractor, const std::string& source, unsigned jobs,
                      const std::string& look = "") {
  if (!look.empty()) return RunArgs({extractor, look, "--no-progress", "--jobs", "1", source});
  return RunArgs({extractor, "--quiet", "--jobs", std::to_string(jobs), source});
}

struct CompressedBlock {
  std::span<const std::uint8_t> stream;
  std::size_t width;
};

// The compressed pixel blocks of a container, found with the extractor's own layout code.
std::vector<CompressedBlock> CompressedBlocks(std::span<const std::uint8_t> source) {
  using namespace kelvane::extract;
  const kelvane::Header header = ReadContainerHeader(source);
  std::vector<CompressedBlock> blocks;
  const std::int64_t pictures = CheckDirectory(header, source);
  for (std::int32_t k = 0; k < pictures; ++k) {
    const PictureRecord record = ReadPictureRecord(header, source, k);
    if (!record.holdsPicture || record.picture.kind != kelvane::Kind::PixelBlock ||
        record.picture.width == 0) {
      continue;
    }
    blocks.push_back({record.picture.data, record.picture.width});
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
  raw.resize(4 * 255 * 255);
  for (const CompressedBlock& block : blocks) {
    uLongf rawLength = raw.size();
    int result;
    while ((result = uncompress(raw.data(), &rawLength, block.stream.data(),
                                block.stream.size())) == Z_BUF_ERROR) {
      raw.resize(2 * raw.size());
      rawLength = raw.size();
    }
    if (result != Z_OK) std::abort();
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

struct SetFigures {
  double sequential = 0;  // median seconds of --jobs 1
  double parallel = 0;    // median seconds of --jobs N
  double bare = 0;        // median seconds of the bare work on one thread
  double peakOverSourceMb = 0;
};

SetFigures MeasureSet(const char* name, const std::filesystem::path& source,
                      const std::string& extractor, unsigned jobs, int runs) {
  const double sourceMb = static_cast<double>(std::filesystem::file_size(source)) / 1e6;
  std::printf("%s: %.1f MB of source\n", name, sourceMb);
  const auto folder = source.parent_path() / (source.stem().string() + "_img");
  // The runs alternate, so that every kind sees the same machine.
  std::vector<double> sequential, parallel, bare;
  long peakKb = 0;
  for (int r = 0; r < runs; ++r) {
    for (const unsigned n : {1u, jobs}) {
      std::filesystem::remove_all(folder);
      const ChildRun run = RunExtractor(extractor, source.string(), n);
      if (!run.ok) {
        std::fprintf(stderr, "kelvane_extract_bench: %s failed\n", extractor.c_str());
        std::exit(1);
      }
      (n == 1 ? sequential : parallel).push_back(run.seconds);
      if (n == jobs) peakKb = std::max(peakKb, run.maxRssKb);
    }
    bare.push_back(InChild([&] { return BareZlibWork(source); }));
    std::printf("  run %d: --jobs 1 %.3f s, --jobs %u %.3f s, bare zlib work %.3f s\n", r + 1,
                sequential.back(), jobs, parallel.back(), bare.back());
  }
  SetFigures f;
  f.sequential = Median(sequential);
  f.parallel = Median(parallel);
  f.bare = Median(bare);
  f.peakOverSourceMb = static_cast<double>(peakKb) * 1024 / 1e6 - sourceMb;
  std::printf(
      "  medians: --jobs 1 %.3f s, --jobs %u %.3f s (%.1f MB of source a second), bare "
      "%.3f s\n",
      f.sequential, jobs, f.parallel, sourceMb / f.parallel, f.bare);
  std::printf(
      "  parallel/sequential %.3f, extract/zlib %.3f (sequential %.3f), peak memory "
      "%.1f MB over the source\n",
      f.sequential / f.parallel, f.parallel / f.bare, f.sequential / f.bare, f.peakOverSourceMb);
  return f;
}

// --list and --test on one thread against the extraction on one: they only inflate.
void MeasureLooks(const std::filesystem::path& source, const std::string& extractor, int runs,
                  double extraction) {
  std::vector<double> list, test;
  for (int r = 0; r < runs; ++r) {
    for (const char* look : {"--list", "--test"}) {
      const ChildRun run = RunExtractor(extractor, source.string(), 1, look);
      if (!run.ok) {
        std::fprintf(stderr, "kelvane_extract_bench: %s %s failed\n", extractor.c_str(), look);
        std::exit(1);
      }
      (look[2] == 'l' ? list : test).push_back(run.seconds);
    }
  }
  std::printf(
      "  --list %.3f s, --test %.3f s (medians, one thread): %.1f%% and %.1f%% of the "
      "extraction on one thread\n",
      Median(list), Median(test), 100 * Median(list) / extraction, 100 * Median(test) / extraction);
  std::printf("list/extract: %.3f\ntest/extract: %.3f\n", Median(list) / extraction,
              Median(test) / extraction);
}

// One picture of `megabytes` MiB of zeros: a look and an extraction never hold it whole, so their
// peak stays far below its size. Returns the highest peak over the source's size.
double MeasureLargePicture(const std::filesystem::path& source, const std::string& extractor,
                           unsigned jobs) {
  const double sourceMb = static_cast<double>(std::filesystem::file_size(source)) / 1e6;
  std::printf("one large picture: %.2f MB of source\n", sourceMb);
  double highest = 0;
  const std::vector<std::vector<std::string>> modes{
      {"--list"}, {"--test"}, {"--quiet"}, {"--quiet", "--gallery"}};
  for (const auto& mode : modes) {
    std::filesystem::remove_all(source.parent_path() / (source.stem().string() + "_img"));
    std::vector<std::string> args{extractor, "--no-progress", "--jobs", std::to_string(jobs)};
    args.insert(args.end(), mode.begin(), mode.end());
    args.push_back(source.string());
    const ChildRun run = RunArgs(args);
    if (!run.ok) {
      std::fprintf(stderr, "kelvane_extract_bench: %s failed\n", extractor.c_str());
      std::exit(1);
    }
    const double over = static_cast<double>(run.maxRssKb) * 1024 / 1e6 - sourceMb;
    highest = std::max(highest, over);
    std::printf("  %-18s %.3f s, peak %.1f MB over the source\n",
                (mode.front() + (mode.size() > 1 ? " " + mode.back() : "")).c_str(), run.seconds,
                over);
  }
  return highest;
}

void WriteContainer(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = 30;
  double largeMegabytes = 960;
  int runs = 7;
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  std::string extractor = KELVANE_EXTRACT_PATH;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--megabytes") {
      megabytes = std::atof(argv[i + 1]);
    } else if (arg == "--runs") {
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (arg == "--jobs") {
      jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[i + 1])));
    } else if (arg == "--large-megabytes") {
      largeMegabytes = std::atof(argv[i + 1]);
    } else if (arg == "--extractor") {
      extractor = argv[i + 1];
    }
  }
  double load[3] = {0, 0, 0};
  if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
    std::fclose(file);
  }
  std::printf("%u hardware threads; load average before the runs: %.2f %.2f %.2f\n",
              std::thread::hardware_concurrency(), load[0], load[1], load[2]);

  kelvane::testing::TempDir dir;
  const auto pack = dir / "pack.raw";
  const auto largestLast = dir / "largest_last.raw";
  const auto large = dir / "large.raw";
  InChild([&] {
    WriteContainer(pack,
                   kelvane::samples::MakeSizedPack(7, static_cast<std::size_t>(megabytes * 1e6))
                       .container.bytes);
    WriteContainer(largestLast,
                   kelvane::samples::BuildContainer(kelvane::samples::LargestLastSet(3)).bytes);
    const auto bytes = static_cast<std::uint64_t>(largeMegabytes * (1 << 20));
    WriteContainer(
        large,
        kelvane::samples::BuildContainer({kelvane::samples::ZerosPicture(bytes, 255)}).bytes);
    return 0.0;
  });
  const SetFigures a = MeasureSet("icon pack", pack, extractor, jobs, runs);
  MeasureLooks(pack, extractor, runs, a.sequential);
  const SetFigures b = MeasureSet("largest picture last", largestLast, extractor, jobs, runs);
  std::printf("parallel/sequential: %.3f\n",
              std::min(a.sequential / a.parallel, b.sequential / b.parallel));
  std::printf("extract/zlib: %.3f\n", std::max(a.parallel / a.bare, b.parallel / b.bare));
  std::printf("peak-rss-over-source-mb: %.1f\n", std::max(a.peakOverSourceMb, b.peakOverSourceMb));
  const double largePeak = MeasureLargePicture(large, extractor, jobs);
  std::printf("large-picture-peak-over-source-mb: %.1f\n", largePeak);
  return 0;
}
