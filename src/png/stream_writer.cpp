/*
 * Writes a PNG image to a stream: the signature first, then the image's chunks in list order, each
 * through its own SaveChunk. The header chunk rebuilds its data from its fields just before it is
 * framed, so edits to those fields reach the output.
 */
#include "png/stream_writer.h"

#include "png/crc.h"

namespace kelvane::png {
namespace {

std::array<std::uint8_t, 4> BigEndian(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

}  // namespace

void WriteChunkFrame(platform::OutputStream& stream, ChunkName name,
                     std::span<const std::uint8_t> data) {
  stream.Write(BigEndian(static_cast<std::uint32_t>(data.size())));
  stream.Write(name.Bytes());
  if (!data.empty()) stream.Write(data);
  // The first call's result seeds the second, so type code and data are summed as one run; the
  // closing XOR comes once, after both.
  const std::uint32_t crc = UpdateCrc(UpdateCrc(0xFFFFFFFFu, name.Bytes()), data) ^ 0xFFFFFFFFu;
  stream.Write(BigEndian(crc));
}

void TChunk::SaveChunk(platform::OutputStream& stream) {
  WriteChunkFrame(stream, name_, data_);
}

void TChunkIHDR::SaveChunk(platform::OutputStream& stream) {
  // Two 4-byte numbers and five single bytes: 4 + 4 + 5 = 13. The size is set before the pointer
  // below is taken.
  SetDataSize(13);
  const auto put32 = [](std::uint8_t* at, std::uint32_t value) {
    const auto bytes = BigEndian(value);
    std::copy(bytes.begin(), bytes.end(), at);
  };
  std::uint8_t* data = Data().data();
  put32(data, HeaderFields.width);
  put32(data + 4, HeaderFields.height);
  data[8] = HeaderFields.bitDepth;
  data[9] = HeaderFields.colorType;
  data[10] = HeaderFields.compressionMethod;
  data[11] = HeaderFields.filterMethod;
  data[12] = Owner().InterlaceKind;
  TChunk::SaveChunk(stream);
}

void TPNGObject::WriteToStream(platform::OutputStream& stream) {
  stream.Write(kPngSignature);
  const std::int32_t count = chunks_.Count();
  for (std::int32_t i = 0; i < count; ++i) chunks_.Item(i)->SaveChunk(stream);
}

}  // namespace kelvane::png
