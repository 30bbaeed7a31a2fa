// kelvane-mkico: puts PNG files (the application icons our PNG writer draws) into one Windows icon
// file, one image each, stored as PNG as Windows Vista and later read them.
//   kelvane-mkico OUT.ico IN.png...
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(Bytes& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

std::uint32_t BigEndian32(const Bytes& in, std::size_t at) {
  return std::uint32_t{in[at]} << 24 | std::uint32_t{in[at + 1]} << 16 |
         std::uint32_t{in[at + 2]} << 8 | in[at + 3];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: kelvane-mkico OUT.ico IN.png...\n", stderr);
    return 2;
  }
  std::vector<Bytes> images;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    Bytes png{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The signature, then the header chunk's length and type: its data holds width and height.
    if (png.size() < 33 || png[0] != 0x89 || png[12] != 'I' || png[13] != 'H') {
      std::fprintf(stderr, "kelvane-mkico: %s is not a PNG file\n", argv[i]);
      return 1;
    }
    images.push_back(std::move(png));
  }
  // The header, one directory entry an image, then the images.
  Bytes out;
  Put16(out, 0);  // reserved
  Put16(out, 1);  // an icon
  Put16(out, static_cast<std::uint32_t>(images.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (const Bytes& png : images) {
    const std::uint32_t width = BigEndian32(png, 16);
    const std::uint32_t height = BigEndian32(png, 20);
    out.push_back(static_cast<std::uint8_t>(width >= 256 ? 0 : width));  // 0 stands for 256
    out.push_back(static_cast<std::uint8_t>(height >= 256 ? 0 : height));
    out.push_back(0);  // no palette
    out.push_back(0);  // reserved
    Put16(out, 1);     // colour planes
    Put16(out, 32);    // bits a pixel
    Put32(out, static_cast<std::uint32_t>(png.size()));
    Put32(out, offset);
    offset += static_cast<std::uint32_t>(png.size());
  }
  for (const Bytes& png : images) out.insert(out.end(), png.begin(), png.end());
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!file) {
    std::fprintf(stderr, "kelvane-mkico: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
