// TPNGObject: an in-memory PNG image made of a header record, pixel storage, the settings
// that govern how its image data is encoded, and the ordered list of chunk objects that are
// written, in list order, when it is saved.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/byte_buffer.h"
#include "platform/graphic.h"
#include "platform/stream.h"
#include "png/chunk_frame.h"
#include "png/png_types.h"

namespace kelvane::png {

class TPNGObject;

// The base of every chunk: a type code, a data block, and the image it belongs to. A chunk
// class passes its own `kName` to this constructor, so a chunk's type is its class's.
class TChunk {
 public:
  TChunk(TPNGObject& owner, ChunkName name) : owner_(owner), name_(name) {}
  virtual ~TChunk() = default;
  TChunk(const TChunk&) = delete;
  TChunk& operator=(const TChunk&) = delete;

  ChunkName Name() const { return name_; }
  TPNGObject& Owner() const { return owner_; }

  std::span<const std::uint8_t> Data() const { return data_; }
  std::span<std::uint8_t> Data() { return {data_.data(), data_.size()}; }
  std::uint32_t DataSize() const { return static_cast<std::uint32_t>(data_.size()); }
  // Keeps the contents up to the smaller of the old and the new size; new bytes are 0.
  void SetDataSize(std::uint32_t size) { data_.Resize(size); }

  // Writes the chunk into `stream`. The base frames the chunk's own data unchanged.
  virtual void SaveChunk(platform::OutputStream& stream);

 private:
  TPNGObject& owner_;
  ChunkName name_;
  platform::ByteBuffer data_;
};

// The header chunk: the header record and the pixel storage.
//   PixelStore: RowStride x height bytes of colour samples, rows bottom-up (image row 0 is the
//     last row of the block); 24-bit pixels are stored blue, green, red.
//   AlphaStore: colour types 4 and 6 only; width x height bytes, rows top-down, unpadded.
//   LowByteStore: bit depth 16 only; laid out like PixelStore; never read when writing.
// A store that the layout lacks is empty.
class TChunkIHDR final : public TChunk {
 public:
  static constexpr ChunkName kName{"IHDR"};

  explicit TChunkIHDR(TPNGObject& owner) : TChunk(owner, kName) {}

  HeaderRecord HeaderFields;

  // Allocates zero-filled storage for HeaderFields as they stand, freeing any earlier storage.
  // Throws EPNGInvalidSpec for a pair PNG does not allow, EPNGInvalidSize for a width or height
  // below 1 or a size whose storage cannot be addressed, and EOutOfMemory; no storage is
  // held after a failure.
  void PrepareStorage();
  void ReleaseStorage();

  std::int32_t RowStride() const { return rowStride_; }
  std::span<std::uint8_t> PixelStore() { return {pixelStore_.data(), pixelStore_.size()}; }
  std::span<std::uint8_t> AlphaStore() { return {alphaStore_.data(), alphaStore_.size()}; }
  std::span<std::uint8_t> LowByteStore() { return {lowByteStore_.data(), lowByteStore_.size()}; }

  // The header record that the storage was prepared for. Rows are addressed by it, so that
  // a header changed after PrepareStorage can never send a row outside the storage.
  const HeaderRecord& StorageFields() const { return storageFields_; }
  // Whether HeaderFields still describe the storage (size, colour type and bit depth).
  bool StorageMatchesHeader() const;

  // Rebuilds the 13 data bytes from HeaderFields and the image's InterlaceKind, then frames them.
  void SaveChunk(platform::OutputStream& stream) override;

 private:
  HeaderRecord storageFields_;
  std::int32_t rowStride_ = 0;
  platform::ByteBuffer lowByteStore_;
  platform::ByteBuffer pixelStore_;
  platform::ByteBuffer alphaStore_;
};

// The image data chunk. It holds no data: saving it runs the image data encoder, which writes
// the image's rows as one or more IDAT frames.
class TChunkIDAT final : public TChunk {
 public:
  static constexpr ChunkName kName{"IDAT"};
  explicit TChunkIDAT(TPNGObject& owner) : TChunk(owner, kName) {}
  void SaveChunk(platform::OutputStream& stream) override;
};

// The end chunk; its data is always empty.
class TChunkIEND final : public TChunk {
 public:
  static constexpr ChunkName kName{"IEND"};
  explicit TChunkIEND(TPNGObject& owner) : TChunk(owner, kName) {}
};

// The palette chunk of colour type 3. Its data holds EntryCount() grey levels evenly spread
// from black to white.
class TChunkPLTE final : public TChunk {
 public:
  static constexpr ChunkName kName{"PLTE"};
  explicit TChunkPLTE(TPNGObject& owner) : TChunk(owner, kName) {}

  std::uint32_t EntryCount() const { return entryCount_; }
  void SetEntryCount(std::uint32_t count);

 private:
  std::uint32_t entryCount_ = 0;
};

// The image's chunks in file order. It owns them.
class TPNGList {
 public:
  explicit TPNGList(TPNGObject& owner) : owner_(owner) {}

  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  // The chunk at `index`, or null outside 0 to Count() - 1.
  TChunk* Item(std::int32_t index) const;

  // Creates a chunk of class C for the list's image and inserts it where its kind belongs:
  // IHDR first, PLTE right after the header, IEND last, IDAT right before the end chunk, any
  // other kind before the first IDAT (or before IEND when there is none). Throws EPngError
  // for a critical chunk (IHDR, IDAT, PLTE, IEND) outside image creation, and for any other
  // chunk while the list lacks a header or an end chunk; nothing is added then.
  template <class C>
  C& AddChunk() {
    CheckCanAdd(C::kName);
    auto chunk = std::make_unique<C>(owner_);
    C& added = *chunk;
    Insert(std::move(chunk));
    return added;
  }

 private:
  void CheckCanAdd(ChunkName name) const;
  void Insert(std::unique_ptr<TChunk> chunk);
  bool Contains(ChunkName name) const;

  TPNGObject& owner_;
  std::vector<std::unique_ptr<TChunk>> items_;
};

class TPNGObject final : public platform::TGraphic {
 public:
  // An image with the default settings and an empty chunk list.
  TPNGObject();
  TPNGObject(const TPNGObject&) = delete;
  TPNGObject& operator=(const TPNGObject&) = delete;

  // A complete image of the given type and size, every sample 0, with the chunk list IHDR,
  // [PLTE for colour type 3,] IDAT, IEND. A bit depth of 2 becomes 4. Throws EPNGInvalidSpec
  // for a pair PNG does not allow, EPNGInvalidSize for a width or height below 1 or a size
  // whose storage cannot be addressed (before anything is allocated), EOutOfMemory.
  static std::unique_ptr<TPNGObject> CreateEmptyImage(std::uint32_t colorType,
                                                      std::uint32_t bitDepth, std::int32_t width,
                                                      std::int32_t height);

  // Settings, read at every save.
  std::array<std::uint8_t, 256> EncodeTable;         // byte written for each stored colour sample
  std::uint8_t RowFilters = kFilterSub;              // allowed filter types (kFilter* bits)
  std::uint8_t DeflateLevel = kDefaultDeflateLevel;  // zlib level of the image data
  std::uint8_t InterlaceKind = 0;                    // 0 none, 1 Adam7; only 0 is encoded
  std::int32_t IdatChunkLimit() const { return idatChunkLimit_; }
  // Largest data length of one IDAT chunk; a value below 65535 stores 65535.
  void SetIdatChunkLimit(std::int32_t limit);

  // True only while CreateEmptyImage builds the chunk list.
  bool CreatingImage() const { return creatingImage_; }

  TPNGList& Chunks() { return chunks_; }
  const TPNGList& Chunks() const { return chunks_; }

  // The header's size when the first chunk is the header chunk; 0 otherwise.
  std::int32_t Width() const override;
  std::int32_t Height() const override;

  // The first chunk when it is the header chunk; throws EPNGHeaderNotPresent otherwise.
  TChunkIHDR& HeaderChunk() const;

  // The RowStride stored bytes of image row y (0 = top), `y` within 0 to Height() - 1.
  std::span<std::uint8_t> PixelRow(std::int32_t y) const;
  // The Width() alpha bytes of image row y for colour types 4 and 6; empty for the others.
  std::span<std::uint8_t> AlphaRow(std::int32_t y) const;

  // Writes the PNG signature and then every chunk in list order.
  void WriteToStream(platform::OutputStream& stream) override;

 private:
  TChunkIHDR* FindHeader() const;

  std::int32_t idatChunkLimit_ = kMinIdatChunkLimit;
  TPNGList chunks_;
  bool creatingImage_ = false;
};

}  // namespace kelvane::png
