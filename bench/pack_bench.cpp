// Packing against extracting, in one run: a seeded pack of about 200 MB is extracted with
// kelvane-extract; a tenth of its pictures is edited (colours turned over, each file written
// again in its kind), and kelvane-pack puts the folder back; then every picture is edited, and
// packed again. Both programs run on every hardware thread, and write where nothing stands (the
// freeing of a file they replaced would fall within their time). First, one pixel block of 256 MiB
// of pixels (from a stream of 256 KB) is packed unchanged and edited, and the packer's peak
// resident memory measured against its pixels. The last lines are
//   "pack-10/extract: R"           the pack with a tenth edited over the extraction (lower is
//                                  better)
//   "pack-100/extract: R"          the pack with every picture edited over the extraction
//   "pack-100-seconds: S"          its time
//   "pack-10-peak/extract-peak: R", "pack-100-peak/extract-peak: R"  the packs' peak resident
//                                  memory over the extraction's
//   "large-peak/pixels: R"         the peak of the pack of the edited large block over its pixels
//   "large-unchanged-peak/pixels: R"  the same, unchanged
// and of versions: kelvane-diff of the pack against the one with a tenth edited, and
// kelvane-extract --update of the unchanged pack into its own folder, with the folder's
// manifest and without it, each over the extraction:
//   "diff-10/extract: R", "update-manifest/extract: R", "update/extract: R"
// and of edits carried: the tenth edited carried onto a next version (a picture inserted before
// its last tenth, which moves them) and the patch of those edits, over the extraction and over
// the container:
//   "carry-10/extract: R", "patch-10/container: R"
//
//   kelvane_pack_bench [--megabytes 200] [--runs 3]
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "output/picture_output.h"
#include "pack/png_decoder.h"
#include "platform/stream.h"
#include "png/bgra_png.h"
#include "support/container_builder.h"
#include "support/files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// One run of a program: its time and its peak resident memory.
struct Ran {
  double seconds;
  long peakKb;
};

// `allowed`: an exit status besides 0 that is no failure (kelvane-diff's 1 for differences).
Ran Run(std::vector<std::string> args, int allowed = 0) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // What earlier steps wrote is on the disk first, so that no program pays for another's.
  sync();
  const auto start = Clock::now();
  // Forked, not spawned: a spawned child's peak starts at the highest its parent ever held, a
  // forked one's at what its parent holds now.
  const pid_t pid = fork();
  if (pid < 0) std::exit(1);
  if (pid == 0) {
    execve(argv[0], argv.data(), environ);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != allowed)) {
    std::fprintf(stderr, "kelvane_pack_bench: %s failed\n", args[0].c_str());
    std::exit(1);
  }
  return {std::chrono::duration<double>(Clock::now() - start).count(), usage.ru_maxrss};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Edits every `every`-th file of `folder`: a PNG's colours turned over and written again (a
// pixel block's or a stored PNG's alike: both keep their size), unknown bytes turned over but for
// the first.
int Edit(const fs::path& folder, int every) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  int edited = 0;
  for (std::size_t i = 0; i < files.size(); i += static_cast<std::size_t>(every), ++edited) {
    Bytes bytes = kelvane::testing::ReadFileBytes(files[i]);
    if (files[i].extension() == ".png") {
      const kelvane::pack::RgbaImage image = kelvane::pack::DecodePng(bytes);
      Bytes bgra(image.pixels.size());
      for (std::size_t p = 0; p < bgra.size(); p += 4) {
        bgra[p] = static_cast<std::uint8_t>(255 - image.pixels[p + 2]);
        bgra[p + 1] = static_cast<std::uint8_t>(255 - image.pixels[p + 1]);
        bgra[p + 2] = static_cast<std::uint8_t>(255 - image.pixels[p]);
        bgra[p + 3] = image.pixels[p + 3];
      }
      kelvane::platform::MemoryStream stream;
      kelvane::output::WritePixelBlockAsPng(bgra, static_cast<std::int32_t>(image.width), stream);
      bytes = stream.TakeBytes();
    } else {
      for (std::size_t b = 1; b < bytes.size(); ++b)
        bytes[b] = static_cast<std::uint8_t>(~bytes[b]);
    }
    kelvane::testing::WriteFileBytes(files[i], bytes);
  }
  return edited;
}

// Edits the one picture of `folder`, a large pixel block of zeros, written again a row at a time
// as a person's tool would write it: its first row red, the rest white and clear.
void EditLarge(const fs::path& folder) {
  const fs::path file = fs::directory_iterator(folder)->path();
  const std::optional<kelvane::pack::ImageSize> size =
      kelvane::pack::PngSize(kelvane::testing::ReadFileBytes(file));
  kelvane::platform::FileStream stream(file);
  kelvane::png::BgraPngWriter writer(static_cast<std::int32_t>(size->width),
                                     static_cast<std::int32_t>(size->height), stream);
  Bytes row(std::size_t{4} * size->width);
  for (std::uint32_t y = 0; y < size->height; ++y) {
    for (std::size_t p = 0; p < row.size(); p += 4) {
      row[p] = row[p + 1] = static_cast<std::uint8_t>(y == 0 ? 0 : 255);
      row[p + 2] = 255;
      row[p + 3] = static_cast<std::uint8_t>(y == 0 ? 255 : 0);
    }
    writer.WriteRow(row);
  }
  writer.Finish();
  stream.Close();
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = 200;
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--megabytes") megabytes = std::atof(argv[i + 1]);
    if (arg == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  }
  const std::string extractor = KELVANE_EXTRACT_PATH;
  const std::string packer = KELVANE_PACK_PATH;
  const std::string differ = KELVANE_DIFF_PATH;
  kelvane::testing::TempDir dir;
  // One large pixel block, unchanged and edited: first, while this program holds little, for a
  // child's peak counts what its parent held when it was started.
  constexpr std::uint64_t kLarge = std::uint64_t{256} << 20;
  const fs::path large = dir / "large.raw";
  const fs::path largeFolder = dir / "large_img";
  kelvane::testing::WriteFileBytes(
      large, kelvane::samples::BuildContainer({kelvane::samples::ZerosPicture(kLarge, 255)}).bytes);
  Run({extractor, "--quiet", large.string()});
  const Ran unchanged = Run({packer, "--quiet", "--dry-run", large.string(), largeFolder.string()});
  EditLarge(largeFolder);
  const Ran edited = Run({packer, "--quiet", large.string(), largeFolder.string(), "-o",
                          (dir / "large-new.raw").string()});
  const double pixelsKb = static_cast<double>(kLarge) / 1024;
  std::printf(
      "a pixel block of %.0f MiB: packed unchanged %.3f s, peak %.0f MB; edited %.3f s, peak %.0f "
      "MB\n",
      pixelsKb / 1024, unchanged.seconds, unchanged.peakKb / 1024.0, edited.seconds,
      edited.peakKb / 1024.0);

  const fs::path source = dir / "pack.raw";
  const fs::path folder = dir / "pack_img";
  const fs::path next = dir / "pack-2.raw";
  {
    // Made and let go before anything is measured, for a child's peak would count them.
    const kelvane::samples::SizedPack sized =
        kelvane::samples::MakeSizedPack(11, static_cast<std::size_t>(megabytes * 1e6));
    kelvane::testing::WriteFileBytes(source, sized.container.bytes);
    std::printf("a pack of %.1f MB\n", static_cast<double>(fs::file_size(source)) / 1e6);
    // Its next version: a picture inserted before the last tenth, which moves them all.
    std::vector<kelvane::samples::SamplePicture> pictures = sized.pictures;
    pictures.insert(pictures.begin() + static_cast<std::ptrdiff_t>(pictures.size() * 9 / 10),
                    kelvane::samples::CompressedPicture(kelvane::samples::MakePicture(
                        kelvane::samples::PictureStyle::Icon, 32, 32, 4242)));
    kelvane::samples::ContainerLayout layout;
    layout.seed = 11;
    layout.marker = sized.container.marker;
    kelvane::testing::WriteFileBytes(next,
                                     kelvane::samples::BuildContainer(pictures, layout).bytes);
  }
  malloc_trim(0);

  // Each program writes where nothing stands: what it replaces would be freed within its time.
  std::vector<double> extract;
  long extractPeakKb = 0;
  for (int r = 0; r < runs; ++r) {
    fs::remove_all(folder);
    const Ran ran = Run({extractor, "--quiet", source.string()});
    extract.push_back(ran.seconds);
    extractPeakKb = std::max(extractPeakKb, ran.peakKb);
  }
  const std::size_t pictures =
      static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
  // `runs` packs of the folder into `made`, where nothing stands: their median and highest peak.
  const auto packs = [&](const fs::path& made) {
    std::vector<double> seconds;
    long peakKb = 0;
    for (int r = 0; r < runs; ++r) {
      fs::remove(made);
      const Ran ran =
          Run({packer, "--quiet", source.string(), folder.string(), "-o", made.string()});
      seconds.push_back(ran.seconds);
      peakKb = std::max(peakKb, ran.peakKb);
    }
    return std::pair{Median(seconds), peakKb};
  };
  const int tenth = Edit(folder, 10);
  const auto [tenthSeconds, tenthPeakKb] = packs(dir / "new.raw");
  // Versions: the pack against the one with a tenth edited; an update of the unchanged pack
  // into its own fresh folder, with the manifest the extraction left there and without it.
  std::vector<double> diff;
  std::vector<double> updateManifest;
  std::vector<double> update;
  const fs::path mirror = dir / "mirror";
  for (int r = 0; r < runs; ++r) {
    diff.push_back(
        Run({differ, "--quiet", source.string(), (dir / "new.raw").string()}, 1).seconds);
    fs::remove_all(mirror);
    Run({extractor, "--quiet", "--manifest", "-C", mirror.string(), source.string()});
    updateManifest.push_back(
        Run({extractor, "--quiet", "--update", "-C", mirror.string(), source.string()}).seconds);
    fs::remove(mirror / "pack_img" / "manifest.jsonl");
    update.push_back(
        Run({extractor, "--quiet", "--update", "-C", mirror.string(), source.string()}).seconds);
  }
  std::printf("diff with a tenth edited %.3f s; update with its manifest %.3f s, without %.3f s\n",
              Median(diff), Median(updateManifest), Median(update));

  // Edits carried: the tenth edited, onto the next version, and as a patch.
  std::vector<double> carry;
  for (int r = 0; r < runs; ++r) {
    fs::remove(dir / "carried.raw");
    carry.push_back(Run({packer, "--quiet", "--base", source.string(), next.string(),
                         folder.string(), "-o", (dir / "carried.raw").string()})
                        .seconds);
  }
  Run({packer, "--quiet", source.string(), folder.string(), "--patch",
       (dir / "edits.kpatch").string()});
  const auto patchBytes = static_cast<double>(fs::file_size(dir / "edits.kpatch"));
  std::printf("carry a tenth onto the next version %.3f s; their patch %.0f bytes\n", Median(carry),
              patchBytes);

  Edit(folder, 1);
  const auto [allSeconds, allPeakKb] = packs(dir / "all.raw");
  std::printf(
      "extract %.3f s (median of %d), peak %.0f MB; pack with %d of %zu pictures edited %.3f s, "
      "peak %.0f MB; with all edited %.3f s, peak %.0f MB\n",
      Median(extract), runs, extractPeakKb / 1024.0, tenth, pictures, tenthSeconds,
      tenthPeakKb / 1024.0, allSeconds, allPeakKb / 1024.0);

  std::printf("pack-10/extract: %.3f\npack-100/extract: %.3f\npack-100-seconds: %.3f\n",
              tenthSeconds / Median(extract), allSeconds / Median(extract), allSeconds);
  std::printf("pack-10-peak/extract-peak: %.2f\npack-100-peak/extract-peak: %.2f\n",
              static_cast<double>(tenthPeakKb) / static_cast<double>(extractPeakKb),
              static_cast<double>(allPeakKb) / static_cast<double>(extractPeakKb));
  std::printf("diff-10/extract: %.3f\nupdate-manifest/extract: %.3f\nupdate/extract: %.3f\n",
              Median(diff) / Median(extract), Median(updateManifest) / Median(extract),
              Median(update) / Median(extract));
  std::printf("carry-10/extract: %.3f\npatch-10/container: %.4f\n", Median(carry) / Median(extract),
              patchBytes / static_cast<double>(fs::file_size(source)));
  std::printf("large-peak/pixels: %.2f\nlarge-unchanged-peak/pixels: %.2f\n",
              static_cast<double>(edited.peakKb) / pixelsKb,
              static_cast<double>(unchanged.peakKb) / pixelsKb);
  return 0;
}
