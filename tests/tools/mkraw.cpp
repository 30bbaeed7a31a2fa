// kelvane-mkraw: writes seeded picture containers.
//   kelvane-mkraw pack OUT [--seed N] [--pictures N] [--megabytes N] [--largest N]
//     [--filler-after]   an icon pack (--largest: no picture wider than N, so that many pictures
//     fit the 16 MiB area; of N megabytes, the bytes beyond the pictures' before the container,
//     or with --filler-after after it)
//   kelvane-mkraw sample OUT                  the sample container (samples/icons.raw)
//   kelvane-mkraw seeds FOLDER                the fuzzing seeds, as in fuzz/seeds
//   kelvane-mkraw broken NAME OUT [--seed N]  one of the broken shapes
//   kelvane-mkraw list-broken                 the names of the broken shapes
//   kelvane-mkraw short-streams OUT [--megabytes N] [--entries N]
//                                             one stream of N MiB of zeros (64) read by many
//                                             entries (93000) that each end a little early
//   kelvane-mkraw one-large OUT [--megabytes N]
//                                             one picture of N MiB of zeros (960), 255 wide
//   kelvane-mkraw hostile OUT [--pictures N] [--side N]
//                                             N stored PNG files (8) that claim more than they
//                                             hold: a text chunk of 2 GiB, or with --side a
//                                             header of N x N pixels over 10 bytes of data
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "output/picture_output.h"
#include "platform/stream.h"
#include "support/container_builder.h"

namespace {

int Usage(std::FILE* to = stderr) {
  std::fputs(
      "usage: kelvane-mkraw pack OUT [--seed N] [--pictures N] [--megabytes N] [--largest N]\n"
      "                          [--filler-after]\n"
      "       kelvane-mkraw sample OUT\n"
      "       kelvane-mkraw seeds FOLDER\n"
      "       kelvane-mkraw broken NAME OUT [--seed N]\n"
      "       kelvane-mkraw list-broken\n"
      "       kelvane-mkraw short-streams OUT [--megabytes N] [--entries N]\n"
      "       kelvane-mkraw one-large OUT [--megabytes N]\n"
      "       kelvane-mkraw hostile OUT [--pictures N] [--side N]\n",
      to);
  return 2;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Seeds for the fuzz targets, all made from the generator's pictures and containers.
bool WriteSeeds(const std::filesystem::path& folder) {
  using namespace kelvane::samples;
  for (const char* target : {"extract", "inflate", "png_writer", "pack", "preview"}) {
    std::filesystem::create_directories(folder / target);
  }
  bool ok = true;
  const auto put = [&](const char* target, const std::string& name,
                       const std::vector<std::uint8_t>& bytes) {
    ok = WriteFile((folder / target / ("seed-" + name)).string(), bytes) && ok;
  };
  // Containers: small valid packs, and every broken shape.
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    put("extract", "pack-" + std::to_string(seed),
        BuildContainer(IconPack(seed, 3 + seed, 0, 24)).bytes);
  }
  for (const auto& name : BrokenShapeNames()) put("extract", name, BrokenShape(name, 1));
  // zlib streams after two estimate bytes: icon blocks at several levels, one with trailing
  // bytes, and an empty stream.
  const std::vector<std::uint8_t> estimate{0x10, 0x00};
  int n = 0;
  for (const int level : {0, 1, 6, 9}) {
    const auto picture = CompressedPicture(MakePicture(PictureStyle::GrainyIcon, 16, 16, 5 + level),
                                           level, level == 6 ? 9 : 0);
    std::vector<std::uint8_t> bytes = estimate;
    bytes.insert(bytes.end(), picture.data.begin(), picture.data.end());
    put("inflate", "stream-" + std::to_string(n++), bytes);
  }
  std::vector<std::uint8_t> empty{0x00, 0x00};
  const auto none = CompressedPicture(PixelBlock{1, 0, {}});
  empty.insert(empty.end(), none.data.begin(), none.data.end());
  put("inflate", "empty", empty);
  // Images: colour type and depth index, width, height, filters, level, table, then samples.
  for (std::uint8_t pair = 0; pair < 15; ++pair) {
    std::vector<std::uint8_t> bytes{pair, static_cast<std::uint8_t>(3 + pair), 5, 0x1F, 7, pair};
    const auto pixels = MakePicture(PictureStyle::Icon, 8, 8, pair);
    bytes.insert(bytes.end(), pixels.bgra.begin(), pixels.bgra.end());
    put("png_writer", "image-" + std::to_string(pair), bytes);
  }
  // Edited pictures of the sample, each after the byte that chooses its entry: pixel blocks of
  // 16 and 24 pixels, the stored PNG of 16, the unknown bytes; and a PNG file cut short.
  const auto pngOf = [](int size, std::uint32_t seed) {
    kelvane::platform::MemoryStream stream;
    const auto pixels = MakePicture(PictureStyle::Icon, size, size, seed);
    kelvane::output::WritePixelBlockAsPng(pixels.bgra, size, stream);
    return stream.TakeBytes();
  };
  const auto choose = [](std::uint8_t entry, std::vector<std::uint8_t> file) {
    file.insert(file.begin(), entry);
    return file;
  };
  put("pack", "block-16", choose(0, pngOf(16, 21)));
  put("pack", "block-24", choose(1, pngOf(24, 22)));
  put("pack", "stored-16", choose(8, pngOf(16, 23)));
  std::vector<std::uint8_t> unknown(40, 0x41);
  put("pack", "unknown", choose(11, unknown));
  std::vector<std::uint8_t> cut = pngOf(16, 24);
  cut.resize(cut.size() / 2);
  put("pack", "block-cut", choose(0, cut));
  // Containers of their own, after the byte that says so (and chooses the picture) and their
  // length, then the file: small packs with an edited picture, and hostile stored PNG files
  // replaced by hostile ones.
  const auto own = [](std::uint8_t entry, const std::vector<std::uint8_t>& container,
                      std::vector<std::uint8_t> file) {
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(0x80 | entry),
                                    static_cast<std::uint8_t>(container.size()),
                                    static_cast<std::uint8_t>(container.size() >> 8)};
    bytes.insert(bytes.end(), container.begin(), container.end());
    bytes.insert(bytes.end(), file.begin(), file.end());
    return bytes;
  };
  const auto hostile = [](const std::vector<std::uint8_t>& png) {
    return BuildContainer(std::vector<SamplePicture>(2, UnknownPicture(png, 16))).bytes;
  };
  put("pack", "own-pack", own(1, BuildContainer(IconPack(5, 4, 0, 16)).bytes, pngOf(16, 25)));
  put("pack", "own-long-chunk",
      own(0, hostile(PngWithLongChunk("zTXt")), PngWithLongChunk("iTXt")));
  put("pack", "own-large-side",
      own(1, hostile(PngOfDeclaredSide(16384)), PngOfDeclaredSide(16384)));
  // Containers for the preview: small packs, the broken shapes, and hostile PNG files.
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    put("preview", "pack-" + std::to_string(seed),
        BuildContainer(IconPack(seed, 4 + seed, 0, 32)).bytes);
  }
  for (const auto& name : BrokenShapeNames()) put("preview", name, BrokenShape(name, 2));
  put("preview", "long-chunk", hostile(PngWithLongChunk("tEXt")));
  put("preview", "large-side", hostile(PngOfDeclaredSide(16384)));
  return ok;
}

}  // namespace

int Run(int argc, char** argv) {
  std::vector<std::string> words;
  unsigned long seed = 1;
  unsigned long pictures = 40;
  int largest = 255;
  unsigned long entries = 93000;
  unsigned long side = 0;
  bool picturesGiven = false;
  bool fillerAfter = false;
  double megabytes = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--seed" || arg == "--pictures" || arg == "--megabytes" || arg == "--entries" ||
         arg == "--largest" || arg == "--side") &&
        i + 1 < argc) {
      const char* value = argv[++i];
      if (arg == "--seed") seed = std::strtoul(value, nullptr, 10);
      if (arg == "--pictures") pictures = std::strtoul(value, nullptr, 10);
      if (arg == "--pictures") picturesGiven = true;
      if (arg == "--side") side = std::strtoul(value, nullptr, 10);
      if (arg == "--largest") largest = static_cast<int>(std::strtol(value, nullptr, 10));
      if (arg == "--megabytes") megabytes = std::strtod(value, nullptr);
      if (arg == "--entries") entries = std::strtoul(value, nullptr, 10);
    } else if (arg == "--filler-after") {
      fillerAfter = true;
    } else {
      words.push_back(arg);
    }
  }
  using namespace kelvane::samples;
  if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h")) {
    Usage(stdout);
    return 0;
  }
  if (words.size() == 1 && words[0] == "list-broken") {
    for (const auto& name : BrokenShapeNames()) std::printf("%s\n", name.c_str());
    return 0;
  }
  if (words.size() == 2 && words[0] == "seeds") return WriteSeeds(words[1]) ? 0 : 1;
  std::vector<std::uint8_t> bytes;
  std::string out;
  if (words.size() == 2 && words[0] == "pack") {
    out = words[1];
    const auto target = static_cast<std::size_t>(megabytes * 1e6);
    std::size_t count = 0;
    if (target > 0) {
      SizedPack pack = MakeSizedPack(static_cast<std::uint32_t>(seed), target, fillerAfter);
      count = pack.pictures.size();
      bytes = std::move(pack.container.bytes);
    } else {
      const auto pack = IconPack(static_cast<std::uint32_t>(seed), pictures, 0, largest);
      ContainerLayout layout;
      layout.seed = static_cast<std::uint32_t>(seed);
      count = pack.size();
      bytes = BuildContainer(pack, layout).bytes;
    }
    std::printf("kelvane-mkraw: %zu pictures, %zu bytes: %s\n", count, bytes.size(), out.c_str());
  } else if (words.size() == 2 && words[0] == "sample") {
    out = words[1];
    bytes = BuildContainer(SamplePack()).bytes;
  } else if (words.size() == 2 && words[0] == "short-streams") {
    out = words[1];
    const auto mib = static_cast<std::uint64_t>((megabytes > 0 ? megabytes : 64) * (1 << 20));
    bytes = ShortStreams(mib, static_cast<int>(entries)).bytes;
  } else if (words.size() == 2 && words[0] == "one-large") {
    out = words[1];
    const auto mib = static_cast<std::uint64_t>((megabytes > 0 ? megabytes : 960) * (1 << 20));
    bytes = BuildContainer({ZerosPicture(mib, 255)}).bytes;
  } else if (words.size() == 2 && words[0] == "hostile") {
    out = words[1];
    const std::vector<std::uint8_t> png =
        side > 0 ? PngOfDeclaredSide(static_cast<std::uint32_t>(side)) : PngWithLongChunk("tEXt");
    const std::vector<SamplePicture> hostile(picturesGiven ? pictures : 8, UnknownPicture(png, 16));
    bytes = BuildContainer(hostile).bytes;
  } else if (words.size() == 3 && words[0] == "broken") {
    out = words[2];
    try {
      bytes = BrokenShape(words[1], static_cast<std::uint32_t>(seed));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kelvane-mkraw: %s\n", e.what());
      return 2;
    }
  } else {
    return Usage();
  }
  if (!WriteFile(out, bytes)) {
    std::fprintf(stderr, "kelvane-mkraw: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    // A pack of more pictures than one directory reaches, say: --largest keeps them smaller.
    std::fprintf(stderr, "kelvane-mkraw: %s\n", e.what());
    return 1;
  }
}
