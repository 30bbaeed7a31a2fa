// kelvane-mkraw: writes seeded picture containers.
//   kelvane-mkraw pack OUT [--seed N] [--pictures N] [--megabytes N]
//   kelvane-mkraw sample OUT
//   kelvane-mkraw broken NAME OUT [--seed N]
//   kelvane-mkraw list-broken
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/container_builder.h"

namespace {

int Usage() {
  std::fputs(
      "usage: kelvane-mkraw pack OUT [--seed N] [--pictures N] [--megabytes N]\n"
      "       kelvane-mkraw sample OUT\n"
      "       kelvane-mkraw broken NAME OUT [--seed N]\n"
      "       kelvane-mkraw list-broken\n",
      stderr);
  return 2;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words;
  unsigned long seed = 1;
  unsigned long pictures = 40;
  double megabytes = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--seed" || arg == "--pictures" || arg == "--megabytes") && i + 1 < argc) {
      const char* value = argv[++i];
      if (arg == "--seed") seed = std::strtoul(value, nullptr, 10);
      if (arg == "--pictures") pictures = std::strtoul(value, nullptr, 10);
      if (arg == "--megabytes") megabytes = std::strtod(value, nullptr);
    } else {
      words.push_back(arg);
    }
  }
  using namespace kelvane::samples;
  if (words.size() == 1 && words[0] == "list-broken") {
    for (const auto& name : BrokenShapeNames()) std::printf("%s\n", name.c_str());
    return 0;
  }
  std::vector<std::uint8_t> bytes;
  std::string out;
  if (words.size() == 2 && words[0] == "pack") {
    out = words[1];
    const auto target = static_cast<std::size_t>(megabytes * 1e6);
    std::size_t count = 0;
    if (target > 0) {
      SizedPack pack = MakeSizedPack(static_cast<std::uint32_t>(seed), target);
      count = pack.pictures.size();
      bytes = std::move(pack.container.bytes);
    } else {
      const auto pack = IconPack(static_cast<std::uint32_t>(seed), pictures);
      ContainerLayout layout;
      layout.seed = static_cast<std::uint32_t>(seed);
      count = pack.size();
      bytes = BuildContainer(pack, layout).bytes;
    }
    std::printf("kelvane-mkraw: %zu pictures, %zu bytes: %s\n", count, bytes.size(), out.c_str());
  } else if (words.size() == 2 && words[0] == "sample") {
    out = words[1];
    bytes = BuildContainer(SamplePack()).bytes;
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
