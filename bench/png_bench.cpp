// Encoding throughput of our PNG writer against libpng doing the same work (Sub filter,
// level 7, window 15, memory level 8, default strategy, 65535-byte IDAT chunks) and against the
// bare minimum (swizzle, Sub filter and one deflate, no PNG framing). All output goes to memory.
// The last two lines of output are the ratios "ours/libpng: R" and "ours/zlib: R" (higher is
// better for us).
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bare_encode.h"
#include "output/picture_output.h"
#include "platform/stream.h"
#include "platform/zlib_memory.h"
#include "support/icon_synth.h"

namespace {

using kelvane::samples::MakePicture;
using kelvane::samples::PictureStyle;
using kelvane::samples::PixelBlock;

const std::vector<PixelBlock>& Pictures() {
  static const std::vector<PixelBlock> pictures = [] {
    std::vector<PixelBlock> set;
    std::uint32_t seed = 1;
    for (int round = 0; round < 3; ++round) {
      for (const int size : {16, 20, 24, 32, 40, 48, 64, 72, 96, 128, 180, 255}) {
        set.push_back(MakePicture(PictureStyle::Icon, size, size, seed++));
      }
    }
    set.push_back(MakePicture(PictureStyle::Icon, 255, 255, seed++));
    set.push_back(MakePicture(PictureStyle::Noise, 255, 255, seed++));
    set.push_back(MakePicture(PictureStyle::Noise, 255, 512, seed++));
    return set;
  }();
  return pictures;
}

std::int64_t PixelBytes() {
  std::int64_t total = 0;
  for (const auto& p : Pictures()) total += static_cast<std::int64_t>(p.bgra.size());
  return total;
}

// (a) Our writer at its defaults, from the pixel block to a complete PNG in memory.
void BM_Ours(benchmark::State& state) {
  const kelvane::platform::ZlibMemoryCache zlibMemory;  // as each thread of an extraction has
  kelvane::platform::MemoryStream out;
  for (auto _ : state) {
    for (const auto& picture : Pictures()) {
      out.Clear();
      kelvane::output::WritePixelBlockAsPng(picture.bgra, picture.width, out);
      benchmark::DoNotOptimize(out.Bytes().data());
    }
  }
  state.SetBytesProcessed(state.iterations() * PixelBytes());
}

void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void FlushNothing(png_structp) {}

void ThrowOnError(png_structp, png_const_charp message) {
  throw std::runtime_error(message);
}

// (b) libpng set to the same work, reading the blue-green-red-alpha rows directly.
void BM_Libpng(benchmark::State& state) {
  std::vector<std::uint8_t> out;
  std::vector<png_bytep> rows;
  for (auto _ : state) {
    for (const auto& picture : Pictures()) {
      out.clear();
      png_structp png =
          png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ThrowOnError, nullptr);
      png_infop info = png_create_info_struct(png);
      png_set_write_fn(png, &out, AppendToVector, FlushNothing);
      png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGBA,
                   PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
      png_set_compression_level(png, 7);
      png_set_compression_window_bits(png, 15);
      png_set_compression_mem_level(png, 8);
      png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
      png_set_compression_buffer_size(png, 65535);
      png_write_info(png, info);
      png_set_bgr(png);
      rows.resize(picture.height);
      for (int y = 0; y < picture.height; ++y) {
        rows[y] = const_cast<png_bytep>(&picture.bgra[4u * y * picture.width]);
      }
      png_write_image(png, rows.data());
      png_write_end(png, info);
      png_destroy_write_struct(&png, &info);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * PixelBytes());
}

// (c) The bare work: swizzle to RGBA, Sub filter, one deflate call; no chunks, no CRC.
void BM_BareZlib(benchmark::State& state) {
  std::vector<std::uint8_t> filtered;
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    for (const auto& picture : Pictures()) {
      if (kelvane::bench::BareEncode(picture.bgra.data(), picture.width, picture.height, filtered,
                                     out) == 0) {
        state.SkipWithError("deflate did not finish");
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * PixelBytes());
}

constexpr int kRepetitions = 5;
BENCHMARK(BM_Ours)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Libpng)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_BareZlib)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// Keeps the median throughput of each benchmark as it is reported.
class MedianCollector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        const auto it = run.counters.find("bytes_per_second");
        if (it != run.counters.end()) medians[run.run_name.function_name] = it->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double ours = reporter.medians["BM_Ours"];
  const double libpng = reporter.medians["BM_Libpng"];
  const double zlib = reporter.medians["BM_BareZlib"];
  std::printf("\npictures: %zu, pixel bytes per pass: %lld\n", Pictures().size(),
              static_cast<long long>(PixelBytes()));
  std::printf("ours:   %8.2f MB/s of pixels (median)\n", ours / 1e6);
  std::printf("libpng: %8.2f MB/s of pixels (median)\n", libpng / 1e6);
  std::printf("zlib:   %8.2f MB/s of pixels (median)\n", zlib / 1e6);
  std::printf("ours/libpng: %.3f\n", libpng > 0 ? ours / libpng : 0.0);
  std::printf("ours/zlib: %.3f\n", zlib > 0 ? ours / zlib : 0.0);
  return 0;
}
