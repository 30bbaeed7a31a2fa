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
//   "ideal-at-all-threads: A B C D E"  then the scaling tables: for 1, 2, 4, 8 and all threads,
//                               the time of one command and the fraction of its ideal,
//                               max(LIMIT / threads, the largest picture alone), LIMIT being the
//                               bare work on one thread in the same rounds; on 236 icon-like
//                               pictures, 5,000 icons of 16 to 64 pixels, a pack of 200 MB, and
//                               in one command 1,000 sample-sized containers and 50 of 5 MB
//   "file-floor-ratio: R"      the 5,000 icons on all threads over writing and renaming their
//                               files in one folder on as many threads, with nothing else done
//   "looks/extract-worst: R"   --list and --test over the extraction on the 200 MB pack at the
//                               same thread count, the highest at any count
//
//   kelvane_extract_bench [--megabytes 30] [--runs 7] [--jobs N] [--extractor PATH]
//                         [--large-megabytes 960] [--scaling-runs 3] [--pack-megabytes 200]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <thread>
#include <utility>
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

// Runs the program args[0] with its arguments, its standard output going nowhere (and with
// `quiet`, its errors too).
ChildRun RunArgs(std::vector<std::string> args, bool quiet = false) {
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
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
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
// filter, deflate at level 7, on one thread; and of that, the largest picture's alone (one PNG
// stream cannot be split without changing its bytes, so no number of threads makes a set faster
// than that). Files are read before the clock starts.
struct BareWork {
  double seconds = 0;
  double largestPicture = 0;
};
BareWork BareZlibWorkOf(const std::filesystem::path& container) {
  std::ifstream in(container, std::ios::binary);
  const std::vector<std::uint8_t> source{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
  const std::vector<CompressedBlock> blocks = CompressedBlocks(source);
  std::vector<std::uint8_t> raw;
  std::vector<std::uint8_t> filtered;
  std::vector<std::uint8_t> out;
  std::size_t sink = 0;
  BareWork work;
  const auto start = Clock::now();
  raw.resize(4 * 255 * 255);
  for (const CompressedBlock& block : blocks) {
    const auto pictureStart = Clock::now();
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
    work.largestPicture = std::max(
        work.largestPicture, std::chrono::duration<double>(Clock::now() - pictureStart).count());
  }
  work.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (sink == 0) std::abort();
  return work;
}

// Runs `work` in a child process and gives back the number it reports. Heavy work stays out of
// this process, so that its memory never counts towards an extractor it starts (a child's
// peak resident set includes what its parent held at the time of exec).
template <class Work>
auto InChild(Work work) {
  using Value = decltype(work());
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const Value value = work();
    if (write(fds[1], &value, sizeof value) != sizeof value) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Value value{};
  const bool got = read(fds[0], &value, sizeof value) == sizeof value;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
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
    bare.push_back(InChild([&] { return BareZlibWorkOf(source).seconds; }));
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

// 1, 2, 4, 8 and all the machine's threads (those below it).
std::vector<unsigned> ThreadCounts(unsigned all) {
  std::vector<unsigned> counts;
  for (const unsigned n : {1u, 2u, 4u, 8u}) {
    if (n < all) counts.push_back(n);
  }
  counts.push_back(all);
  return counts;
}

void RemoveImageFolders(const std::vector<std::filesystem::path>& sources) {
  for (const auto& source : sources) {
    std::filesystem::remove_all(source.parent_path() / (source.stem().string() + "_img"));
  }
}

// One command over `sources` on `threads`: its seconds.
double RunCommand(const std::string& extractor, const std::vector<std::filesystem::path>& sources,
                  unsigned threads) {
  RemoveImageFolders(sources);
  std::vector<std::string> args{extractor, "--quiet", "--jobs", std::to_string(threads)};
  for (const auto& source : sources) args.push_back(source.string());
  // The sample-sized containers each say that one of their entries holds no picture.
  const ChildRun run = RunArgs(args, true);
  if (!run.ok) {
    std::fprintf(stderr, "kelvane_extract_bench: %s failed\n", extractor.c_str());
    std::exit(1);
  }
  return run.seconds;
}

// What the ideal on `threads` is: the bare work spread over them, but never below its largest
// picture alone.
double Ideal(const BareWork& limit, unsigned threads) {
  return std::max(limit.seconds / threads, limit.largestPicture);
}

// One command over `sources` at each thread count, in rounds that alternate the counts and the
// bare work (LIMIT, on one thread), against the ideal. Returns the fraction of the ideal on all
// threads.
double MeasureScaling(const char* name, const std::vector<std::filesystem::path>& sources,
                      const std::string& extractor, unsigned all, int runs) {
  const std::vector<unsigned> counts = ThreadCounts(all);
  std::vector<std::vector<double>> times(counts.size());
  std::vector<double> limits;
  std::vector<double> largest;
  double sourceMb = 0;
  for (const auto& source : sources) {
    sourceMb += static_cast<double>(std::filesystem::file_size(source)) / 1e6;
  }
  for (int r = 0; r < runs; ++r) {
    for (std::size_t i = 0; i < counts.size(); ++i) {
      times[i].push_back(RunCommand(extractor, sources, counts[i]));
    }
    const BareWork bare = InChild([&] {
      BareWork sum;
      for (const auto& source : sources) {
        const BareWork one = BareZlibWorkOf(source);
        sum.seconds += one.seconds;
        sum.largestPicture = std::max(sum.largestPicture, one.largestPicture);
      }
      return sum;
    });
    limits.push_back(bare.seconds);
    largest.push_back(bare.largestPicture);
  }
  const BareWork limit{Median(limits), Median(largest)};
  std::printf("%s: %zu source%s, %.1f MB; LIMIT %.3f s, its largest picture %.3f s\n", name,
              sources.size(), sources.size() == 1 ? "" : "s", sourceMb, limit.seconds,
              limit.largestPicture);
  std::printf("  threads  ");
  for (const unsigned n : counts) std::printf("%8u", n);
  std::printf("\n  seconds  ");
  for (const auto& t : times) std::printf("%8.3f", Median(t));
  std::printf("\n  of ideal ");
  double atAll = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    atAll = Ideal(limit, counts[i]) / Median(times[i]);
    std::printf("%8.2f", atAll);
  }
  std::printf("\n");
  return atAll;
}

// --list and --test against the extraction at each thread count, in rounds that alternate the
// three: the median of each ratio. Returns the highest ratio at any count.
double MeasureLooksScaling(const std::filesystem::path& source, const std::string& extractor,
                           unsigned all, int runs) {
  const std::vector<unsigned> counts = ThreadCounts(all);
  std::vector<std::vector<double>> list(counts.size()), test(counts.size());
  for (int r = 0; r < runs; ++r) {
    for (std::size_t i = 0; i < counts.size(); ++i) {
      const double extraction = RunCommand(extractor, {source}, counts[i]);
      for (const char* look : {"--list", "--test"}) {
        const ChildRun run = RunArgs({extractor, look, "--no-progress", "--jobs",
                                      std::to_string(counts[i]), source.string()},
                                     true);
        if (!run.ok) {
          std::fprintf(stderr, "kelvane_extract_bench: %s %s failed\n", extractor.c_str(), look);
          std::exit(1);
        }
        (look[2] == 'l' ? list : test)[i].push_back(run.seconds / extraction);
      }
    }
  }
  std::printf("  --list and --test over the extraction at the same thread count\n  threads  ");
  for (const unsigned n : counts) std::printf("%8u", n);
  double worst = 0;
  for (const auto* rows : {&list, &test}) {
    std::printf(rows == &list ? "\n  list     " : "\n  test     ");
    for (const auto& ratios : *rows) {
      std::printf("%8.3f", Median(ratios));
      worst = std::max(worst, Median(ratios));
    }
  }
  std::printf("\n");
  return worst;
}

// What creating, writing and renaming the files of `folder` (an extraction's) costs in a folder of
// their own on `threads`, with nothing else done: the floor of an extraction of many small
// pictures.
double FileFloor(const std::filesystem::path& folder, unsigned threads) {
  std::vector<std::pair<std::string, std::size_t>> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files.emplace_back(entry.path().filename().string(), entry.file_size());
  }
  const std::filesystem::path floor = folder.parent_path() / "file_floor";
  std::filesystem::remove_all(floor);
  std::filesystem::create_directory(floor);
  const std::vector<char> bytes(1 << 20, 'x');
  std::atomic<std::size_t> next{0};
  const auto start = Clock::now();
  {
    std::vector<std::jthread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
          const std::string name = (floor / files[i].first).string();
          const std::string temporary = name + ".part";
          const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
          if (fd < 0) std::abort();
          for (std::size_t left = files[i].second; left > 0;) {
            const std::size_t n = std::min(left, bytes.size());
            if (::write(fd, bytes.data(), n) != static_cast<ssize_t>(n)) std::abort();
            left -= n;
          }
          if (::close(fd) != 0 || std::rename(temporary.c_str(), name.c_str()) != 0) std::abort();
        }
      });
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::filesystem::remove_all(floor);
  return seconds;
}

// The sets of the scaling tables, each against its ideal at 1, 2, 4, 8 and all threads: three
// containers, and two batches of many in one command; on the 5,000 icons the file floor too.
void MeasureAllScaling(const std::filesystem::path& dir, const std::string& extractor, unsigned all,
                       int runs, double packMegabytes) {
  namespace fs = std::filesystem;
  namespace samples = kelvane::samples;
  const fs::path icons236 = dir / "icons236.raw";
  const fs::path icons5000 = dir / "icons5000.raw";
  const fs::path pack = dir / "pack_large.raw";
  std::vector<fs::path> small, medium;
  for (int i = 0; i < 1000; ++i)
    small.push_back(dir / "small" / ("s" + std::to_string(i) + ".raw"));
  for (int i = 0; i < 50; ++i)
    medium.push_back(dir / "medium" / ("m" + std::to_string(i) + ".raw"));
  InChild([&] {
    WriteContainer(icons236, samples::BuildContainer(samples::IconPack(11, 236)).bytes);
    WriteContainer(icons5000, samples::BuildContainer(samples::IconPack(5, 5000, 0, 64)).bytes);
    WriteContainer(
        pack,
        samples::MakeSizedPack(9, static_cast<std::size_t>(packMegabytes * 1e6)).container.bytes);
    fs::create_directories(dir / "small");
    const std::vector<std::uint8_t> sample = samples::BuildContainer(samples::SamplePack()).bytes;
    for (const fs::path& path : small) WriteContainer(path, sample);
    fs::create_directories(dir / "medium");
    for (std::size_t i = 0; i < medium.size(); ++i) {
      WriteContainer(
          medium[i],
          samples::MakeSizedPack(static_cast<std::uint32_t>(100 + i), 5000000).container.bytes);
    }
    return 0.0;
  });
  std::printf(
      "scaling (median of %d rounds; of ideal: max(LIMIT / threads, the largest picture "
      "alone) over the time)\n",
      runs);
  const double a = MeasureScaling("236 icon-like pictures", {icons236}, extractor, all, runs);
  const double b = MeasureScaling("5,000 icons of 16-64 px", {icons5000}, extractor, all, runs);
  std::vector<double> extraction, floor;
  for (int r = 0; r < runs; ++r) {
    extraction.push_back(RunCommand(extractor, {icons5000}, all));
    floor.push_back(FileFloor(dir / "icons5000_img", all));
  }
  std::printf(
      "  file floor (writing and renaming the same files in one folder on %u threads) "
      "%.3f s: the extraction takes %.2f times it\n",
      all, Median(floor), Median(extraction) / Median(floor));
  const double c = MeasureScaling("a generated pack", {pack}, extractor, all, runs);
  const double looks = MeasureLooksScaling(pack, extractor, all, runs);
  const double d = MeasureScaling("sample-sized containers", small, extractor, all, runs);
  const double e = MeasureScaling("containers of 5 MB", medium, extractor, all, runs);
  std::printf(
      "ideal-at-all-threads: %.2f %.2f %.2f %.2f %.2f (236 icons, 5,000 icons, pack, "
      "1,000 small, 50 medium)\nfile-floor-ratio: %.2f\nlooks/extract-worst: %.3f\n",
      a, b, c, d, e, Median(extraction) / Median(floor), looks);
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = 30;
  double largeMegabytes = 960;
  int runs = 7;
  int scalingRuns = 3;
  double packMegabytes = 200;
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
    } else if (arg == "--scaling-runs") {
      scalingRuns = std::max(0, std::atoi(argv[i + 1]));
    } else if (arg == "--pack-megabytes") {
      packMegabytes = std::atof(argv[i + 1]);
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
  if (scalingRuns > 0) MeasureAllScaling(dir.Path(), extractor, jobs, scalingRuns, packMegabytes);
  return 0;
}
