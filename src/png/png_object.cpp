/*
 * Builds an image as an ordered chunk list and saves it by writing the signature and then letting
 * the chunks write themselves in turn. CreateEmptyImage checks the type and size, adds the chunks
 * and has the header chunk allocate the pixel storage that PixelRow and AlphaRow expose. The
 * header chunk also keeps a copy of the record its storage was made for, and the image data chunk
 * refuses to encode once the editable header differs from it in size or type. TPNGList decides
 * where a chunk goes, so the order of adding need not be the file order.
 */
#include "png/png_object.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <limits>

#include "png/errors.h"
#include "png/image_data_encoder.h"
#include "png/pixel_layout.h"

namespace kelvane::png {
namespace {

// Throws EPNGInvalidSize unless a width x height image of `layout` can be stored and encoded
// with 32-bit row sizes and addressable storage.
void CheckImageSize(const PixelLayout& layout, std::int64_t width, std::int64_t height) {
  // These narrowed copies serve the error messages; the checks themselves use the 64-bit values.
  const auto w = static_cast<std::int32_t>(width);
  const auto h = static_cast<std::int32_t>(height);
  if (width < 1 || height < 1) throw EPNGInvalidSize(kEmptySizeMessage, w, h);
  // One below the 32-bit maximum, so that a row plus its filter-type byte still has a length that
  // fits in 32 bits.
  constexpr std::int64_t kMaxRow = std::numeric_limits<std::int32_t>::max() - 1;
  // For example, 3 pixels of 8-bit RGB take 9 bytes in a PNG row but 12 in storage, where rows are
  // padded to 4 bytes.
  const std::int64_t stride = RowStrideFor(layout, width);
  const std::int64_t rowLength = RowLengthFor(layout, width);
  constexpr auto kMaxBlock = static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());
  // Both factors are below 2^32 here, so the products cannot wrap in 64 bits.
  if (stride > kMaxRow || rowLength > kMaxRow ||
      static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(height) > kMaxBlock ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxBlock) {
    throw EPNGInvalidSize(kOversizeMessage, w, h);
  }
}

bool IsCritical(ChunkName name) {
  return name == TChunkIHDR::kName || name == TChunkIDAT::kName || name == TChunkPLTE::kName ||
         name == TChunkIEND::kName;
}

}  // namespace

// ---- TChunk ----

void TChunk::SaveChunk(platform::OutputStream& stream) {
  WriteChunkFrame(stream, name_, data_);
}

// ---- TChunkIHDR ----

void TChunkIHDR::PrepareStorage() {
  // Releasing first means that either throw below leaves the chunk without storage, and that old
  // and new blocks are not held together.
  ReleaseStorage();
  const auto layout = FindPixelLayout(HeaderFields.colorType, HeaderFields.bitDepth);
  if (!layout) throw EPNGInvalidSpec();
  CheckImageSize(*layout, HeaderFields.width, HeaderFields.height);
  const auto width = static_cast<std::size_t>(HeaderFields.width);
  const auto height = static_cast<std::size_t>(HeaderFields.height);
  const auto stride = static_cast<std::int32_t>(RowStrideFor(*layout, HeaderFields.width));
  try {
    if (layout->hasAlphaStore) alphaStore_ = platform::ByteBuffer(width * height);
    if (layout->hasLowByteStore) lowByteStore_ = platform::ByteBuffer(stride * height);
    pixelStore_ = platform::ByteBuffer(stride * height);
  } catch (...) {
    // A later allocation can fail after an earlier one succeeded, so the stores already obtained
    // are given back here.
    ReleaseStorage();
    throw;
  }
  // Recorded only once all the stores exist, so the stride and the field copy describe real
  // storage.
  rowStride_ = stride;
  storageFields_ = HeaderFields;
}

void TChunkIHDR::ReleaseStorage() {
  pixelStore_ = platform::ByteBuffer();
  alphaStore_ = platform::ByteBuffer();
  lowByteStore_ = platform::ByteBuffer();
  rowStride_ = 0;
  storageFields_ = HeaderRecord{};
}

bool TChunkIHDR::StorageMatchesHeader() const {
  // Released storage fails the test whatever the fields say. The compression and filter methods
  // are not compared because the storage layout does not depend on them.
  return !pixelStore_.empty() && HeaderFields.width == storageFields_.width &&
         HeaderFields.height == storageFields_.height &&
         HeaderFields.colorType == storageFields_.colorType &&
         HeaderFields.bitDepth == storageFields_.bitDepth;
}

void TChunkIHDR::SaveChunk(platform::OutputStream& stream) {
  SetDataSize(13);
  // Take this pointer after SetDataSize, since resizing may move the block.
  std::uint8_t* data = Data().data();
  const auto width = BigEndian(HeaderFields.width);
  const auto height = BigEndian(HeaderFields.height);
  std::copy(width.begin(), width.end(), data);
  std::copy(height.begin(), height.end(), data + 4);
  data[8] = HeaderFields.bitDepth;
  data[9] = HeaderFields.colorType;
  data[10] = HeaderFields.compressionMethod;
  data[11] = HeaderFields.filterMethod;
  data[12] = Owner().InterlaceKind;
  TChunk::SaveChunk(stream);
}

// ---- TChunkIDAT ----

void TChunkIDAT::SaveChunk(platform::OutputStream& stream) {
  TPNGObject& image = Owner();
  TChunkIHDR& header = image.HeaderChunk();
  // When WriteToStream is the caller, the signature and the chunks ahead of this one have already
  // been written, so an error here leaves partial output in the stream.
  if (!header.StorageMatchesHeader()) throw EPngError(std::string(kStorageMismatchMessage));
  if (image.InterlaceKind != 0) throw EPngError(std::string(kInterlaceUnsupportedMessage));
  // The encoder receives the record the storage was made for, together with views of the stores,
  // which must stay allocated until the call returns.
  EncodeImageData(
      {header.StorageFields(), header.RowStride(), header.PixelStore(), header.AlphaStore(),
       image.EncodeTable, image.RowFilters, image.DeflateLevel, image.IdatChunkLimit(), Name()},
      stream);
}

// ---- TChunkPLTE ----

void TChunkPLTE::SetEntryCount(std::uint32_t count) {
  SetDataSize(3 * count);
  auto data = Data();
  for (std::uint32_t i = 0; i < count; ++i) {
    // Integer steps from 0 to 255: 16 entries give 0, 17, 34 up to 255, and 2 entries give 0 and
    // 255. A single entry is black, which also avoids dividing by zero.
    const auto level = static_cast<std::uint8_t>(count > 1 ? i * 255 / (count - 1) : 0);
    data[3 * i] = data[3 * i + 1] = data[3 * i + 2] = level;
  }
  entryCount_ = count;
}

// ---- TPNGList ----

TChunk* TPNGList::Item(std::int32_t index) const {
  // FindHeader relies on the null result to handle an empty list.
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<std::size_t>(index)].get();
}

bool TPNGList::Contains(ChunkName name) const {
  for (const auto& item : items_) {
    if (item->Name() == name) return true;
  }
  return false;
}

void TPNGList::CheckCanAdd(ChunkName name) const {
  // Creation starts from an empty list and adds the critical chunks themselves, so neither rule
  // below can apply yet.
  if (owner_.CreatingImage()) return;
  if (IsCritical(name)) throw EPngError(std::string(kCriticalChunkMessage));
  if (!Contains(TChunkIEND::kName) || !Contains(TChunkIHDR::kName)) {
    throw EPngError(std::string(kInvalidImageMessage));
  }
}

void TPNGList::Insert(std::unique_ptr<TChunk> chunk) {
  const ChunkName name = chunk->Name();
  // Returns the list size when the name is absent, which is also the position for appending.
  const auto find = [this](ChunkName wanted) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i]->Name() == wanted) return i;
    }
    return items_.size();
  };
  std::size_t at;
  if (name == TChunkIHDR::kName) {
    at = 0;
  } else if (name == TChunkPLTE::kName) {
    // Without a leading header the palette goes to the front; a header added later is still
    // inserted before it.
    at = (!items_.empty() && items_.front()->Name() == TChunkIHDR::kName) ? 1 : 0;
  } else if (name == TChunkIEND::kName) {
    at = items_.size();
  } else if (name == TChunkIDAT::kName) {
    at = find(TChunkIEND::kName);
  } else {
    // Ancillary chunks go ahead of the image data, or ahead of the end chunk when there is no
    // image data, or last when there is neither.
    at = find(TChunkIDAT::kName);
    if (at == items_.size()) at = find(TChunkIEND::kName);
  }
  try {
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::move(chunk));
  } catch (const std::bad_alloc&) {
    throw platform::EOutOfMemory();
  }
}

// ---- TPNGObject ----

TPNGObject::TPNGObject() : chunks_(*this) {
  // The identity table makes the encoder write stored samples unchanged until a caller edits it.
  for (std::size_t i = 0; i < EncodeTable.size(); ++i) {
    EncodeTable[i] = static_cast<std::uint8_t>(i);
  }
}

std::unique_ptr<TPNGObject> TPNGObject::CreateEmptyImage(std::uint32_t colorType,
                                                         std::uint32_t bitDepth, std::int32_t width,
                                                         std::int32_t height) {
  auto image = std::make_unique<TPNGObject>();
  const auto layout = FindPixelLayout(colorType, bitDepth);
  if (!layout) throw EPNGInvalidSpec();
  // FindPixelLayout has already treated 2 as 4; the header and the palette size must agree with
  // it, so a 2-bit palette image gets 16 entries.
  if (bitDepth == 2) bitDepth = 4;
  // Must run before the casts to unsigned below: a width of -1 would become 4294967295 there and
  // no longer look negative.
  CheckImageSize(*layout, width, height);

  // Lets the critical chunks through CheckCanAdd. If a step below throws, the image is destroyed
  // with the flag still set, so no reset is needed on that path.
  image->creatingImage_ = true;
  // The list grows as IEND; IHDR, IEND; then, for a palette image, IHDR, PLTE, IEND; and finally
  // IDAT goes in before IEND.
  image->chunks_.AddChunk<TChunkIEND>();
  TChunkIHDR& header = image->chunks_.AddChunk<TChunkIHDR>();
  header.HeaderFields.width = static_cast<std::uint32_t>(width);
  header.HeaderFields.height = static_cast<std::uint32_t>(height);
  header.HeaderFields.bitDepth = static_cast<std::uint8_t>(bitDepth);
  header.HeaderFields.colorType = static_cast<std::uint8_t>(colorType);
  header.PrepareStorage();
  if (colorType == kColorPalette) {
    image->chunks_.AddChunk<TChunkPLTE>().SetEntryCount(1u << bitDepth);
  }
  image->chunks_.AddChunk<TChunkIDAT>();
  image->creatingImage_ = false;
  return image;
}

void TPNGObject::SetIdatChunkLimit(std::int32_t limit) {
  idatChunkLimit_ = limit < kMinIdatChunkLimit ? kMinIdatChunkLimit : limit;
}

TChunkIHDR* TPNGObject::FindHeader() const {
  TChunk* first = chunks_.Item(0);
  // A first chunk of another class also yields null, so a header further down the list does not
  // count.
  return first ? dynamic_cast<TChunkIHDR*>(first) : nullptr;
}

std::int32_t TPNGObject::Width() const {
  const TChunkIHDR* header = FindHeader();
  // Reads the editable header, so after a change to HeaderFields this can differ from the size
  // that PixelRow and AlphaRow use.
  return header ? static_cast<std::int32_t>(header->HeaderFields.width) : 0;
}

std::int32_t TPNGObject::Height() const {
  const TChunkIHDR* header = FindHeader();
  return header ? static_cast<std::int32_t>(header->HeaderFields.height) : 0;
}

TChunkIHDR& TPNGObject::HeaderChunk() const {
  TChunkIHDR* header = FindHeader();
  if (!header) throw EPNGHeaderNotPresent();
  return *header;
}

std::span<std::uint8_t> TPNGObject::PixelRow(std::int32_t y) const {
  TChunkIHDR& header = HeaderChunk();
  const auto rows = static_cast<std::int32_t>(header.StorageFields().height);
  // The check disappears when NDEBUG is defined, so callers must keep y in range themselves.
  assert(y >= 0 && y < rows);
  const auto stride = static_cast<std::size_t>(header.RowStride());
  // Rows are stored bottom-up: with 3 rows of 12 bytes, y = 0 starts at byte 24 and y = 2 at byte
  // 0.
  return header.PixelStore().subspan(static_cast<std::size_t>(rows - 1 - y) * stride, stride);
}

std::span<std::uint8_t> TPNGObject::AlphaRow(std::int32_t y) const {
  TChunkIHDR& header = HeaderChunk();
  if (header.AlphaStore().empty()) return {};
  assert(y >= 0 && y < static_cast<std::int32_t>(header.StorageFields().height));
  const auto width = static_cast<std::size_t>(header.StorageFields().width);
  // Alpha rows run top-down without padding, so row y starts at y x width, unlike the colour rows.
  return header.AlphaStore().subspan(static_cast<std::size_t>(y) * width, width);
}

void TPNGObject::WriteToStream(platform::OutputStream& stream) {
  stream.Write(kPngSignature);
  const std::int32_t count = chunks_.Count();
  for (std::int32_t i = 0; i < count; ++i) chunks_.Item(i)->SaveChunk(stream);
}

}  // namespace kelvane::png
