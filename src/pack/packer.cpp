#include "pack/packer.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <thread>
#include <utility>

#include "extract/container.h"
#include "extract/messages.h"
#include "extract/picture_name.h"
#include "extract/reports.h"
#include "extract/run.h"
#include "extract/words.h"
#include "output/inflater.h"
#include "output/picture_output.h"
#include "pack/errors.h"
#include "pack/messages.h"
#include "pack/png_decoder.h"
#include "platform/byte_budget.h"
#include "platform/exceptions.h"
#include "platform/pieces.h"
#include "platform/text.h"
#include "platform/zlib_memory.h"
#include "png/bgra_png.h"

namespace kelvane::pack {
namespace {

using platform::FormatText;
using Bytes = std::vector<std::uint8_t>;
namespace layout = extract::layout;

// The most bytes a directory's 24-bit entries can reach from the picture base.
constexpr std::int64_t kMaxArea = 0xFFFFFF;
constexpr std::int64_t kMaxContainer = 0x7FFFFFFF;
// The piece in which a pixel block too large to hold is inflated again and deflated anew: a
// whole number of pixels.
constexpr std::size_t kPiece = std::size_t{1} << 20;
// The level of a new stream of a pixel block: one of the class of levels its old stream's header
// names (its FLEVEL: fastest 1, fast 2 to 5, default 6, maximum 7 to 9), the strongest of the
// fast ones and the fastest of the others, so that an edited picture costs about what its
// container's own compressor chose to pay.
int LevelSuggestedBy(std::span<const std::uint8_t> oldStream) {
  if (oldStream.size() < 2) return Z_DEFAULT_COMPRESSION;
  switch (oldStream[1] >> 6) {
    case 0:
      return 1;
    case 1:
      return 5;
    case 2:
      return 6;
    default:
      return 7;
  }
}

// What examining one entry took, charged to the pack's budgets in directory order once every
// entry is examined: the bytes its pictures inflated or decoded to, and the bytes of its file as
// an extraction would write it.
struct Costs {
  std::uint64_t inflated = 0;
  std::uint64_t output = 0;
};

// One directory entry of the original as the new container takes it: its record, and what its
// file (if any) makes of it.
struct PackedEntry {
  std::int64_t index = 0;
  extract::PictureRecord record;
  std::int64_t begin = 0;   // the record's first byte in the source
  std::int64_t end = 0;     // after its last
  std::int64_t dataAt = 0;  // the first byte of its picture's data in the source
  const FolderFile* file = nullptr;
  bool changed = false;
  // A new pixel block whose costs.output is the bound of its file's size, not the size itself.
  bool outputIsBound = false;
  platform::ByteBuffer data;  // the new data bytes, when changed
  Costs costs;
};

// What examining one entry may take: each alone is held to the whole of each budget, so that
// one that passes a budget here passes it in directory order too.
struct ExamineLimits {
  std::uint64_t inflated = 0;  // 0: no limit
  std::uint64_t output = 0;
  std::stop_token stop;
  int level = 0;  // of new streams; 0: as each old stream's header suggests
};

[[noreturn]] void Refuse(const std::string& why) {
  throw EPackError(why);
}

// A buffer of `size` bytes that starts with `bytes`, copied in pieces on up to `threads` threads,
// the rest zeros.
platform::ByteBuffer CopyOfLarge(std::span<const std::uint8_t> bytes, std::size_t size,
                                 unsigned threads) {
  platform::ByteBuffer copy = platform::ByteBuffer::ForBulkOverwrite(size);
  platform::InPieces(bytes.size(), threads, [&](std::size_t at, std::size_t piece) {
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), piece, copy.data() + at);
  });
  std::fill(copy.data() + bytes.size(), copy.data() + size, std::uint8_t{0});
  return copy;
}

platform::ByteBuffer CopyOf(std::span<const std::uint8_t> bytes) {
  platform::ByteBuffer copy = platform::ByteBuffer::ForOverwrite(bytes.size());
  std::copy(bytes.begin(), bytes.end(), copy.data());
  return copy;
}

// Inflates the old stream of `picture` once, holding it only when it is small (kWholeBlockLimit),
// and charges what it gave to `budget`. Throws EPackError when it does not inflate.
output::HeldInflation InflateOld(const output::Picture& picture, platform::ByteBudget& budget,
                                 const std::stop_token& stop) {
  output::HeldInflation old;
  try {
    old =
        output::InflateHolding(picture.data, output::kWholeBlockLimit,
                               {.limit = output::kMaxBlockLength, .stop = stop, .budget = &budget});
  } catch (const output::EDecompressionError& e) {
    Refuse(FormatText(kOriginalDamaged, {e.Reason().empty() ? e.Message() : e.Reason()}));
  }
  budget.Charge(static_cast<std::uint64_t>(old.produced));
  return old;
}

// Whether the BGRA bytes `bgra`, which lie at `from` in a block, are the pixels of the RGBA
// `rgba` there, blue and red in each other's places.
bool SamePixelBytes(std::span<const std::uint8_t> bgra, std::size_t from,
                    std::span<const std::uint8_t> rgba) {
  if (from % 4 == 0 && bgra.size() % 4 == 0) {
    // Whole pixels: compared without a branch a byte, which the compiler makes vector code.
    const std::uint8_t* b = bgra.data();
    const std::uint8_t* r = rgba.data() + from;
    unsigned differ = 0;
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
      differ |= static_cast<unsigned>((b[i] ^ r[i + 2]) | (b[i + 1] ^ r[i + 1]) |
                                      (b[i + 2] ^ r[i]) | (b[i + 3] ^ r[i + 3]));
    }
    return differ == 0;
  }
  for (std::size_t i = 0; i < bgra.size(); ++i) {
    const std::size_t at = from + i;
    if (bgra[i] != rgba[(at & 1) != 0 ? at : at ^ 2]) return false;
  }
  return true;
}

// Whether the old block's rows are the pixels of `image`; `tail` receives its bytes past its
// last whole row. The block is the one held, or the old stream inflated again a piece at a time.
bool SameRows(const output::Picture& picture, const output::HeldInflation& old,
              const RgbaImage& image, Bytes& tail, const std::stop_token& stop) {
  const std::span<const std::uint8_t> rgba = image.pixels;
  if (old.block) {
    const std::span<const std::uint8_t> block = *old.block;
    tail.assign(block.begin() + static_cast<std::ptrdiff_t>(rgba.size()), block.end());
    return SamePixelBytes(block.first(rgba.size()), 0, rgba);
  }
  output::Inflater inflater(picture.data, {.limit = old.produced, .stop = stop});
  platform::ByteBuffer piece = platform::ByteBuffer::ForOverwrite(kPiece);
  bool same = true;
  std::size_t at = 0;
  while (!inflater.Ended()) {
    const std::size_t got = inflater.Fill({piece.data(), piece.size()});
    const std::span<const std::uint8_t> bytes(piece.data(), got);
    const std::size_t pixels = at < rgba.size() ? std::min(got, rgba.size() - at) : 0;
    same = same && SamePixelBytes(bytes.first(pixels), at, rgba);
    tail.insert(tail.end(), bytes.begin() + static_cast<std::ptrdiff_t>(pixels), bytes.end());
    at += got;
  }
  return same;
}

// A zlib stream in the making, ended on every path.
class Deflater {
 public:
  explicit Deflater(int level) {
    platform::UseZlibMemoryCache(z_);
    if (deflateInit(&z_, level) != Z_OK) throw platform::EOutOfMemory();
  }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  std::uint64_t Bound(std::uint64_t bytes) { return deflateBound(&z_, static_cast<uLong>(bytes)); }
  // Deflates `bytes` into `out` from `at` on, finishing the stream when `last`: where the
  // stream's bytes now end. `out` grows when the stream passes it (never, when it was made of
  // Bound's size).
  std::size_t Put(std::span<const std::uint8_t> bytes, platform::ByteBuffer& out, std::size_t at,
                  bool last) {
    z_.next_in = const_cast<Bytef*>(bytes.data());
    z_.avail_in = static_cast<uInt>(bytes.size());
    for (;;) {
      if (at == out.size()) out.ResizeForOverwrite(out.size() + out.size() / 2 + 64);
      const std::size_t room = std::min<std::size_t>(out.size() - at, UINT_MAX);
      z_.next_out = out.data() + at;
      z_.avail_out = static_cast<uInt>(room);
      const int result = deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
      at += room - z_.avail_out;
      if (result == Z_STREAM_END) return at;
      if (result != Z_OK && result != Z_BUF_ERROR) {
        throw platform::ECompressionError(zError(result));
      }
      if (!last && z_.avail_in == 0) return at;
    }
  }

 private:
  z_stream z_{};
};

// The new data of a pixel block: the zlib stream, at `level`, of the image's rows as blue,
// green, red, alpha, then `tail`, made a piece at a time (the same bytes as one call that takes
// them whole), then `after`, the record's bytes that followed the old stream.
platform::ByteBuffer NewStream(const RgbaImage& image, std::span<const std::uint8_t> tail,
                               std::span<const std::uint8_t> after, int level,
                               const std::stop_token& stop) {
  Deflater deflater(level);
  const std::uint64_t inflated = image.pixels.size() + tail.size();
  platform::ByteBuffer out =
      platform::ByteBuffer::ForOverwrite(static_cast<std::size_t>(deflater.Bound(inflated)));
  platform::ByteBuffer bgra = platform::ByteBuffer::ForOverwrite(kPiece);
  std::size_t at = 0;
  for (std::size_t from = 0; from < image.pixels.size(); from += kPiece) {
    if (stop.stop_requested()) throw platform::ECancelled();
    const std::size_t n = std::min(kPiece, image.pixels.size() - from);
    std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(from), n, bgra.data());
    output::SwapBlueAndRed({bgra.data(), n});
    at = deflater.Put({bgra.data(), n}, out, at, false);
  }
  at = deflater.Put(tail, out, at, true);
  out.ResizeForOverwrite(at + after.size());
  std::copy(after.begin(), after.end(), out.data() + at);
  out.ShrinkToFit();
  return out;
}

// Counts what is written into it.
class CountingStream final : public platform::OutputStream {
 public:
  void Write(std::span<const std::uint8_t> bytes) override { size += bytes.size(); }
  std::uint64_t size = 0;
};

// The size of the file an extraction makes of the pixel block `data` of `width`.
std::uint64_t ExactFileSize(std::span<const std::uint8_t> data, std::uint8_t width,
                            const std::stop_token& stop) {
  CountingStream counted;
  output::WritePictureFile({Kind::PixelBlock, data, width}, counted, stop);
  return counted.size;
}

// Checks the new data of a pixel block as an extraction of the new container reads it: its
// stream inflated by the extraction's inflater, a piece at a time, to as many bytes as the old
// block, the image's rows then `tail`, ending where the new stream ends. An extraction makes its
// PNG file of exactly those rows; that file's size is charged to `output`, or while it fits
// there, its bound (entry.outputIsBound).
void CheckNewBlock(PackedEntry& entry, std::span<const std::uint8_t> data, std::size_t stream,
                   const output::HeldInflation& old, const RgbaImage& image,
                   std::span<const std::uint8_t> tail, platform::ByteBudget& output,
                   const std::stop_token& stop) {
  const std::span<const std::uint8_t> rgba = image.pixels;
  bool same = true;
  try {
    output::Inflater inflater(data, {.limit = output::kMaxBlockLength, .stop = stop});
    platform::ByteBuffer piece = platform::ByteBuffer::ForOverwrite(kPiece);
    std::size_t at = 0;
    while (same && !inflater.Ended()) {
      const std::size_t got = inflater.Fill({piece.data(), piece.size()});
      const std::span<const std::uint8_t> bytes(piece.data(), got);
      const std::size_t pixels = at < rgba.size() ? std::min(got, rgba.size() - at) : 0;
      same = SamePixelBytes(bytes.first(pixels), at, rgba);
      if (same && got > pixels) {
        // The bytes past the rows, from `from` in the tail on.
        const std::size_t from = at + pixels - rgba.size();
        same = from + (got - pixels) <= tail.size() &&
               std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(pixels), bytes.end(),
                          tail.begin() + static_cast<std::ptrdiff_t>(from));
      }
      at += got;
    }
    same = same && inflater.Produced() == old.produced &&
           inflater.Consumed() == static_cast<std::int64_t>(stream);
  } catch (const output::EDecompressionError&) {
    same = false;
  }
  if (!same) {
    throw EPackError(
        FormatText(kVerifyFailed, {FormatText(kDiffersEntry, {std::to_string(entry.index)})}));
  }
  // The file's size is known without making it while its bound fits; near the limit, it is made.
  const std::uint64_t bound =
      png::BgraPngSizeBound().Of(static_cast<std::int32_t>(image.width), image.height);
  entry.outputIsBound = output.Fits(bound);
  output.Charge(entry.outputIsBound ? bound
                                    : ExactFileSize(data, entry.record.picture.width, stop));
}

// What the file of `entry` makes of it: unchanged, or the new data of its kind, what it took
// charged to `inflated` and `output`. Throws EPackError saying why it cannot be (the caller names
// the file), and the errors of the budgets.
void ExamineWith(PackedEntry& entry, platform::ByteBudget& inflated, platform::ByteBudget& output,
                 const std::stop_token& stop, int level) {
  const DecodeLimits decoding{&inflated, stop};
  Bytes bytes = entry.file->read();
  const output::Picture& picture = entry.record.picture;
  const auto same = [&] {
    return bytes.size() == picture.data.size() &&
           std::equal(bytes.begin(), bytes.end(), picture.data.begin());
  };
  switch (picture.kind) {
    case Kind::Unknown:
      if (same()) return;
      if (bytes.size() <= 10) Refuse(FormatText(kTooShortToHold, {std::to_string(bytes.size())}));
      if (extract::KindOf(bytes[0]) != Kind::Unknown) {
        Refuse(std::string(kWouldBecomeKind));
      }
      break;
    case Kind::StoredPng: {
      if (same()) return;
      const std::optional<ImageSize> size = PngSize(picture.data);
      if (!size) Refuse(std::string(kNoOriginalSize));
      CheckPng(bytes, size, decoding);
      break;
    }
    case Kind::PixelBlock: {
      const output::HeldInflation old = InflateOld(picture, inflated, stop);
      const std::uint32_t width = picture.width;
      const std::uint64_t height =
          width == 0 ? 0 : static_cast<std::uint64_t>(old.produced) / 4 / width;
      if (height == 0 || old.produced <= 1) Refuse(std::string(kNoPictureToReplace));
      const RgbaImage image =
          DecodePng(bytes, ImageSize{width, static_cast<std::uint32_t>(height)}, decoding);
      Bytes().swap(bytes);
      Bytes tail;
      if (SameRows(picture, old, image, tail, stop)) return;
      const std::span<const std::uint8_t> after =
          picture.data.subspan(static_cast<std::size_t>(old.consumed));
      platform::ByteBuffer data =
          NewStream(image, tail, after, level != 0 ? level : LevelSuggestedBy(picture.data), stop);
      CheckNewBlock(entry, data, data.size() - after.size(), old, image, tail, output, stop);
      entry.data = std::move(data);
      entry.changed = true;
      return;
    }
  }
  output.Charge(bytes.size());
  entry.data = CopyOf(bytes);
  entry.changed = true;
}

// Examines `entry`, each of its budgets as large as the whole of the pack's, and keeps what it
// took in its costs.
void Examine(PackedEntry& entry, const ExamineLimits& limits) {
  platform::ByteBudget inflated(limits.inflated, platform::ByteBudget::Kind::Inflated);
  platform::ByteBudget output(limits.output, platform::ByteBudget::Kind::Output);
  ExamineWith(entry, inflated, output, limits.stop, limits.level);
  entry.costs = {inflated.Charged(), output.Charged()};
}

// The refusal of `file` that the exception being handled makes, as EPackError (a budget's keeps
// its kind); nothing when that exception says more than that the file cannot be packed.
std::optional<EPackError> RefusalOf(std::string_view file) {
  try {
    throw;
  } catch (const EPackError& e) {
    return EPackError(FormatText(kFileRefused, {file, e.Message()}));
  } catch (const platform::EInflateBudget& e) {
    return EPackError(FormatText(kFileRefused, {file, e.Message()}),
                      platform::ByteBudget::Kind::Inflated);
  } catch (const platform::EOutputBudget& e) {
    return EPackError(FormatText(kFileRefused, {file, e.Message()}),
                      platform::ByteBudget::Kind::Output);
  } catch (...) {
    return std::nullopt;
  }
}

// The size of the file of `entry` in its costs, where the bound of it stood.
void MakeExact(PackedEntry& entry, const std::stop_token& stop) {
  if (!entry.outputIsBound) return;
  entry.costs.output = ExactFileSize(entry.data, entry.record.picture.width, stop);
  entry.outputIsBound = false;
}

// Examines every entry with a file on `jobs` threads: what failed of each, or nothing. Once an
// entry fails for more than its file (memory, say), the ones after it are not examined; a file
// refused lets the others go on, so that every refusal is known.
std::vector<std::exception_ptr> ExamineOnThreads(std::vector<PackedEntry*>& work,
                                                 const PackOptions& options,
                                                 const ExamineLimits& limits) {
  unsigned jobs = options.jobs;
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::exception_ptr> errors(work.size());
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> firstFailed{work.size()};
  const auto run = [&] {
    const platform::ZlibMemoryCache zlibMemory;
    for (std::size_t i; (i = next.fetch_add(1)) < work.size();) {
      if (i > firstFailed.load() || options.stop.stop_requested()) continue;
      try {
        Examine(*work[i], limits);
        continue;
      } catch (const std::bad_alloc&) {
        errors[i] = std::make_exception_ptr(platform::EOutOfMemory());
      } catch (...) {
        if (std::optional<EPackError> refusal = RefusalOf(work[i]->file->name)) {
          errors[i] = std::make_exception_ptr(*std::move(refusal));
          continue;
        }
        errors[i] = std::current_exception();
      }
      std::size_t seen = firstFailed.load();
      while (i < seen && !firstFailed.compare_exchange_weak(seen, i)) {
      }
    }
  };
  std::vector<std::jthread> threads;
  for (unsigned t = 1; t < std::min<std::size_t>(jobs, work.size()); ++t) {
    try {
      threads.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // fewer threads: this one does the rest
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  run();
  threads.clear();  // joins them
  return errors;
}

// Examines every entry with a file, and then charges what each took to the budgets in directory
// order. The error that wins is the first in directory order, whatever the threads did: an entry
// that passes a budget on its own passes it in order too.
void ExamineAll(std::vector<PackedEntry*>& work, const PackOptions& options,
                platform::ByteBudget& inflated, std::uint64_t outputLimit) {
  std::optional<platform::ByteBudget> output(std::in_place, outputLimit,
                                             platform::ByteBudget::Kind::Output);
  const ExamineLimits limits{inflated.Limit(), outputLimit, options.stop, 0};
  const std::vector<std::exception_ptr> errors = ExamineOnThreads(work, options, limits);
  if (options.stop.stop_requested()) throw platform::ECancelled();
  // In directory order: the refusals gathered, what took more than its file thrown at once, and
  // each entry's costs charged until a budget is passed (what follows is not charged, and so
  // not judged).
  std::vector<EPackError> refusals;
  bool charging = true;
  bool exact = false;
  for (std::size_t i = 0; i < work.size(); ++i) {
    if (errors[i]) {
      try {
        std::rethrow_exception(errors[i]);
      } catch (const EPackError& e) {
        refusals.push_back(e);
      }
      continue;
    }
    if (!charging) continue;
    try {
      inflated.Charge(work[i]->costs.inflated);
      if (!exact && !output->Fits(work[i]->costs.output)) {
        // Near the limit the bounds of new blocks' files say more than the files take: the
        // files' own sizes from here on, and of those charged already.
        exact = true;
        output.emplace(outputLimit, platform::ByteBudget::Kind::Output);
        for (std::size_t j = 0; j < i; ++j) {
          if (errors[j]) continue;
          MakeExact(*work[j], options.stop);
          output->Charge(work[j]->costs.output);
        }
      }
      if (exact) MakeExact(*work[i], options.stop);
      output->Charge(work[i]->costs.output);
    } catch (const platform::Exception&) {
      refusals.push_back(*RefusalOf(work[i]->file->name));
      charging = false;
    }
  }
  if (!refusals.empty()) {
    EPackError first = refusals.front();
    first.SetRefusals(std::move(refusals));
    throw first;
  }
}

void PutEntry(platform::ByteBuffer& bytes, std::int64_t at, std::int64_t value) {
  for (int i = 0; i < 3; ++i) {
    bytes[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

void PutInt32(platform::ByteBuffer& bytes, std::int64_t at, std::int64_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[static_cast<std::size_t>(at + i)] =
        static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
  }
}

[[noreturn]] void Differs(const std::string& what) {
  throw EPackError(FormatText(kVerifyFailed, {what}));
}

// Reads `made` back with the extraction's reader: the header as it was (but for the delta of a
// moved area), every entry of the same kind and width with the bytes meant for it, and every
// byte outside the directory and the old picture area (and the delta) as in `original`.
// Where `a` and `b`, of one size, first differ; compared in pieces on up to `threads` threads.
std::optional<std::size_t> FirstDifference(std::span<const std::uint8_t> a,
                                           std::span<const std::uint8_t> b, unsigned threads) {
  std::mutex mutex;
  std::optional<std::size_t> first;
  platform::InPieces(a.size(), threads, [&](std::size_t at, std::size_t size) {
    if (std::memcmp(a.data() + at, b.data() + at, size) == 0) return;
    const auto [was, got] = std::mismatch(a.begin() + static_cast<std::ptrdiff_t>(at),
                                          a.begin() + static_cast<std::ptrdiff_t>(at + size),
                                          b.begin() + static_cast<std::ptrdiff_t>(at));
    const auto offset = static_cast<std::size_t>(was - a.begin());
    const std::lock_guard lock(mutex);
    if (!first || offset < *first) first = offset;
  });
  return first;
}

// The old picture area, where records are read from while the new container is laid out: the
// source's own bytes, a copy of them when the new container is made in the source's buffer, or
// of an original read in part its file, a window at a time, the records asked for in order.
class OldArea {
 public:
  OldArea(std::int64_t begin, std::span<const std::uint8_t> bytes) : begin_(begin), bytes_(bytes) {}
  OldArea(std::int64_t begin, std::int64_t end, const PartRead::Reader& read)
      : begin_(begin), end_(end), read_(&read) {}

  // The bytes at [from, to) of the source, which lie in the area: until the next call.
  std::span<const std::uint8_t> At(std::int64_t from, std::int64_t to) {
    if (read_ != nullptr && (from < windowAt_ || to > windowAt_ + std::ssize(window_))) {
      const std::int64_t size = std::min(std::max(to - from, kWindowBytes), end_ - from);
      window_.resize(static_cast<std::size_t>(size));
      (*read_)(from, window_);
      windowAt_ = from;
    }
    const std::int64_t base = read_ != nullptr ? windowAt_ : begin_;
    const std::span<const std::uint8_t> bytes = read_ != nullptr ? std::span(window_) : bytes_;
    return bytes.subspan(static_cast<std::size_t>(from - base),
                         static_cast<std::size_t>(to - from));
  }
  // Puts the whole area at `out`.
  void CopyTo(std::uint8_t* out) {
    if (read_ == nullptr) {
      std::copy(bytes_.begin(), bytes_.end(), out);
      return;
    }
    for (std::int64_t at = begin_; at < end_; at += kWindowBytes) {
      const std::int64_t to = std::min(at + kWindowBytes, end_);
      (*read_)(at, std::span(out + (at - begin_), static_cast<std::size_t>(to - at)));
    }
  }

 private:
  static constexpr std::int64_t kWindowBytes = std::int64_t{4} << 20;
  std::int64_t begin_;
  std::int64_t end_ = 0;
  std::span<const std::uint8_t> bytes_;
  const PartRead::Reader* read_ = nullptr;
  std::vector<std::uint8_t> window_;
  std::int64_t windowAt_ = 0;
};

// The spans of a container that a pack may change, in order, and an empty one at the end of the
// source: the directory, the picture area and the header's fields from delta on.
std::vector<std::pair<std::int64_t, std::int64_t>> ChangeableSpans(const Header& header,
                                                                   std::size_t entries,
                                                                   std::int64_t areaBegin,
                                                                   std::int64_t areaEnd,
                                                                   std::size_t sourceSize) {
  const std::int64_t directoryEnd =
      header.offset + layout::kEntryBytes * (static_cast<std::int64_t>(entries) + 1);
  std::vector<std::pair<std::int64_t, std::int64_t>> apart{
      {header.offset, directoryEnd},
      {areaBegin, areaEnd},
      {header.marker + layout::kDelta, header.marker + layout::kFieldsEnd}};
  // Within the source: a directory of no entries may be said to lie anywhere (its offset the
  // wrapped sum of the header's fields).
  const auto size = static_cast<std::int64_t>(sourceSize);
  for (auto& [from, to] : apart) {
    from = std::clamp<std::int64_t>(from, 0, size);
    to = std::clamp<std::int64_t>(to, from, size);
  }
  std::sort(apart.begin(), apart.end());
  apart.emplace_back(size, size);
  return apart;
}

// Calls `each(at, length)` for every run of bytes of the source outside `apart`.
template <typename Each>
void ForEachOutside(const std::vector<std::pair<std::int64_t, std::int64_t>>& apart, Each each) {
  std::int64_t from = 0;
  for (const auto& [begin, end] : apart) {
    if (begin > from) each(static_cast<std::size_t>(from), static_cast<std::size_t>(begin - from));
    from = std::max(from, end);
  }
}

// The CRC-32 of each piece of the bytes of `bytes` outside `apart`, in order, the pieces on up to
// `threads` threads: what shows that a container made in the source's own buffer kept every byte
// it may not change.
struct PieceDigest {
  std::size_t at;
  std::size_t size;
  std::uint32_t crc;
  bool operator==(const PieceDigest&) const = default;
};
std::vector<PieceDigest> OutsideDigests(
    std::span<const std::uint8_t> bytes,
    const std::vector<std::pair<std::int64_t, std::int64_t>>& apart, unsigned threads) {
  std::vector<PieceDigest> digests;
  ForEachOutside(apart, [&](std::size_t at, std::size_t length) {
    const std::size_t first = digests.size();
    const std::size_t pieces = (length + platform::kPieceBytes - 1) / platform::kPieceBytes;
    digests.resize(first + pieces);
    platform::InPieces(length, threads, [&](std::size_t piece, std::size_t size) {
      const auto crc = static_cast<std::uint32_t>(
          crc32_z(0, bytes.data() + at + piece, static_cast<z_size_t>(size)));
      digests[first + piece / platform::kPieceBytes] = {at + piece, size, crc};
    });
  });
  return digests;
}

// What Verify compares the bytes outside the directory and the area with: the source itself, or
// the digests of those bytes taken before the new container was made in its buffer.
struct Outside {
  std::span<const std::uint8_t> original;  // empty when made in the source's buffer
  std::vector<PieceDigest> digests;
  unsigned threads = 0;            // that compare and digest
  const PartRead* part = nullptr;  // of an original read in part, what was
};

// The spans `changeable` and, of an original read only in `part`, the spans not read: what the
// digests leave out.
std::vector<std::pair<std::int64_t, std::int64_t>> LeftOut(
    std::vector<std::pair<std::int64_t, std::int64_t>> changeable, const PartRead* part) {
  if (part == nullptr) return changeable;
  std::vector<std::pair<std::int64_t, std::int64_t>> held = part->held;
  held.push_back(changeable.back());  // the empty span at the source's end
  ForEachOutside(held, [&changeable](std::size_t at, std::size_t length) {
    changeable.emplace_back(static_cast<std::int64_t>(at), static_cast<std::int64_t>(at + length));
  });
  std::sort(changeable.begin(), changeable.end());
  return changeable;
}

void Verify(const Outside& outside, OldArea& old, std::size_t sourceSize, const Header& header,
            const std::vector<PackedEntry>& entries, std::span<const std::uint8_t> made,
            std::int64_t delta, std::int64_t areaBegin, std::int64_t areaEnd) {
  const Header read = extract::ReadContainerHeader(made);
  if (read.marker != header.marker || read.base != header.base || read.size != header.size ||
      read.pheader != header.pheader || read.delta != delta || read.offset != header.offset) {
    Differs(std::string(kDiffersHeader));
  }
  extract::CheckDirectory(read, made);
  for (const PackedEntry& entry : entries) {
    const extract::PictureRecord got =
        extract::ReadPictureRecord(read, made, static_cast<std::int32_t>(entry.index));
    const extract::PictureRecord& was = entry.record;
    const std::span<const std::uint8_t> meant =
        entry.changed || !was.holdsPicture
            ? std::span<const std::uint8_t>(entry.data)
            : old.At(entry.dataAt,
                     entry.dataAt + static_cast<std::int64_t>(was.picture.data.size()));
    const bool same =
        got.holdsPicture == was.holdsPicture &&
        (was.holdsPicture
             ? got.picture.kind == was.picture.kind && got.picture.width == was.picture.width &&
                   std::equal(got.picture.data.begin(), got.picture.data.end(), meant.begin(),
                              meant.end())
             : got.dataLength == was.dataLength);
    if (!same) Differs(FormatText(kDiffersEntry, {std::to_string(entry.index)}));
  }
  // Every byte outside the spans that may differ is the source's.
  const auto apart = ChangeableSpans(header, entries.size(), areaBegin, areaEnd, sourceSize);
  if (outside.original.empty()) {
    const auto leftOut = LeftOut(apart, outside.part);
    // Made in the source's buffer: the digests of its pieces say in which piece a byte changed.
    const auto after = OutsideDigests(made, leftOut, outside.threads);
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (i >= outside.digests.size() || after[i] != outside.digests[i]) {
        Differs(FormatText(kDiffersOutsidePiece, {std::to_string(after[i].at),
                                                  std::to_string(after[i].at + after[i].size)}));
      }
    }
    return;
  }
  ForEachOutside(apart, [&](std::size_t at, std::size_t length) {
    if (const std::optional<std::size_t> differs = FirstDifference(
            outside.original.subspan(at, length), made.subspan(at, length), outside.threads)) {
      Differs(FormatText(kDiffersOutside, {std::to_string(at + *differs)}));
    }
  });
}

// The picture area of the original, and the size of the new one.
struct Area {
  std::int64_t begin;
  std::int64_t end;
  std::int64_t first;  // the first directory entry
  std::int64_t newSize;
};

// A new container laid out, not yet read back.
struct Laid {
  platform::ByteBuffer made;
  std::int64_t delta;
  bool inPlace;
};

// Lays the records of `entries` out in directory order: in the old area (`inPlace`, the rest of
// it zeros) or in a new one at the end of the file, the header's delta pointing at it. The
// records are read from `old`; the new container is a copy of `original`, or with `own` (whose
// bytes `original` is) made in that buffer itself, which it then holds.
Laid Lay(std::span<const std::uint8_t> original, const Header& header,
         const std::vector<PackedEntry>& entries, const Area& area, bool inPlace, OldArea& old,
         platform::ByteBuffer* own, unsigned threads) {
  std::int64_t newBase = header.picbase;  // the new picture base
  std::int64_t first = area.first;        // the new first entry
  std::int64_t delta = header.delta;
  const auto sourceSize = static_cast<std::int64_t>(original.size());
  std::int64_t size = sourceSize;
  if (!inPlace) {
    newBase = size;
    first = 0;
    size += area.newSize;
    delta = newBase - (header.marker + layout::kBase);
  }
  platform::ByteBuffer made;
  if (own != nullptr) {
    made = std::move(*own);
    made.ResizeForOverwrite(static_cast<std::size_t>(size));  // `original` is no more from here
    std::fill(made.data() + sourceSize, made.data() + size, std::uint8_t{0});
  } else {
    made = CopyOfLarge(original, static_cast<std::size_t>(size), threads);
  }
  if (inPlace) std::fill(made.data() + area.begin, made.data() + area.end, std::uint8_t{0});
  if (!inPlace) PutInt32(made, header.marker + layout::kDelta, delta);
  std::int64_t at = first;
  for (const PackedEntry& entry : entries) {
    PutEntry(made, header.offset + layout::kEntryBytes * entry.index, at);
    std::uint8_t* out = made.data() + newBase + at;
    if (entry.changed) {
      const std::span<const std::uint8_t> head =
          old.At(entry.begin, entry.begin + layout::kRecordHead);
      std::copy(head.begin(), head.end(), out);
      std::copy(entry.data.data(), entry.data.data() + entry.data.size(),
                out + layout::kRecordHead);
      at += layout::kRecordHead + static_cast<std::int64_t>(entry.data.size());
    } else {
      const std::span<const std::uint8_t> record = old.At(entry.begin, entry.end);
      std::copy(record.begin(), record.end(), out);
      at += entry.end - entry.begin;
    }
  }
  PutEntry(made, header.offset + layout::kEntryBytes * static_cast<std::int64_t>(entries.size()),
           at);
  return {std::move(made), delta, inPlace};
}

// The directory's entries, which must run forwards: pictures + 1 offsets, or none.
std::vector<std::int64_t> DirectoryOffsets(const Header& header,
                                           std::span<const std::uint8_t> original,
                                           std::int64_t pictures) {
  std::vector<std::int64_t> offsets;
  for (std::int64_t k = 0; k <= pictures && pictures > 0; ++k) {
    offsets.push_back(extract::DirectoryEntry(header, original, k));
  }
  for (std::size_t k = 1; k < offsets.size(); ++k) {
    if (offsets[k] < offsets[k - 1]) {
      throw EPackError(FormatText(kEntriesOutOfOrder, {std::to_string(k - 1), std::to_string(k)}));
    }
  }
  return offsets;
}

// The picture area the directory's offsets span, which must lie inside the container and apart
// from its header and the directory itself.
std::pair<std::int64_t, std::int64_t> PictureArea(const Header& header,
                                                  std::span<const std::uint8_t> original,
                                                  const std::vector<std::int64_t>& offsets) {
  if (offsets.empty()) return {0, 0};
  const std::int64_t areaBegin = header.picbase + offsets.front();
  const std::int64_t areaEnd = header.picbase + offsets.back();
  if (areaBegin < 0 || areaEnd > static_cast<std::int64_t>(original.size())) {
    throw EPackError(FormatText(kAreaOutside, {std::to_string(areaBegin), std::to_string(areaEnd),
                                               std::to_string(original.size())}));
  }
  const std::int64_t headerBegin = header.marker + layout::kBase;
  const std::int64_t directoryEnd =
      header.offset + layout::kEntryBytes * static_cast<std::int64_t>(offsets.size());
  const auto overlaps = [&](std::int64_t begin, std::int64_t end) {
    return areaBegin < end && begin < areaEnd;
  };
  if (overlaps(headerBegin, header.marker + layout::kFieldsEnd) ||
      overlaps(header.offset, directoryEnd)) {
    throw EPackError(std::string(kAreaOverlapsHeader));
  }
  return {areaBegin, areaEnd};
}

// The entries of the original, and for each picture (its data start and width) its entry.
struct Directory {
  std::vector<PackedEntry> entries;
  std::map<std::uint64_t, std::size_t> byPlace;
};

std::uint64_t PlaceKey(std::int32_t dataStart, std::uint8_t width) {
  return std::uint64_t{static_cast<std::uint32_t>(dataStart)} << 8 | width;
}

Directory ReadDirectory(const Header& header, std::span<const std::uint8_t> original,
                        const std::vector<std::int64_t>& offsets, PackReport& report) {
  Directory directory;
  directory.entries.resize(offsets.empty() ? 0 : offsets.size() - 1);
  for (std::size_t k = 0; k < directory.entries.size(); ++k) {
    PackedEntry& entry = directory.entries[k];
    entry.index = static_cast<std::int64_t>(k);
    entry.record = extract::ReadPictureRecord(header, original, static_cast<std::int32_t>(k));
    entry.begin = header.picbase + offsets[k];
    entry.end = header.picbase + offsets[k + 1];
    if (!entry.record.holdsPicture) continue;
    entry.dataAt = entry.record.picture.data.data() - original.data();
    ++report.pictures;
    directory.byPlace[PlaceKey(entry.record.dataStart, entry.record.picture.width)] = k;
  }
  return directory;
}

// Gives each entry the folder's file that stands for it: a picture name stands for one entry,
// of its kind of file, and so does a name that `names` maps to one, or a picture name with a
// suffix a tool adds. Other names are ignored. What is refused (a picture name of no entry, two
// files for one entry) is gathered, so that a pack tells every problem at once.
std::vector<EPackError> TakeFiles(std::span<const FolderFile> files, Directory& directory,
                                  const PackOptions& options, PackReport& report) {
  std::vector<EPackError> refusals;
  std::vector<std::string> nameless;
  const auto entryOf = [&](std::string_view name) -> PackedEntry* {
    const std::optional<extract::NamedPicture> named = extract::ReadFileName(name);
    if (!named) return nullptr;
    const auto found = directory.byPlace.find(PlaceKey(named->dataStart, named->width));
    if (found == directory.byPlace.end() ||
        named->png != (directory.entries[found->second].record.picture.kind != Kind::Unknown)) {
      return nullptr;
    }
    return &directory.entries[found->second];
  };
  for (const FolderFile& file : files) {
    PackedEntry* entry = nullptr;
    const auto mapped = std::find_if(options.names.begin(), options.names.end(),
                                     [&](const auto& name) { return name.first == file.name; });
    if (mapped != options.names.end()) {
      entry = entryOf(mapped->second);
      if (entry == nullptr) {
        refusals.emplace_back(FormatText(
            kFileRefused, {file.name, FormatText(kMappedToNoPicture, {mapped->second})}));
        continue;
      }
      report.renamed.emplace_back(file.name, mapped->second);
    } else {
      entry = entryOf(file.name);
      if (entry != nullptr && !extract::ReadFileName(file.name)->exact) {
        // Spelt otherwise ("16-0224.PNG"): told of as a name a tool gave.
        report.renamed.emplace_back(file.name, extract::FileNameOf(entry->record));
      }
      if (entry == nullptr) {
        const std::optional<std::string> saved = extract::NameBeforeToolSuffix(file.name);
        entry = saved ? entryOf(*saved) : nullptr;
        if (entry != nullptr) report.renamed.emplace_back(file.name, *saved);
      }
      if (entry == nullptr) {
        (extract::ReadFileName(file.name) ? nameless : report.ignored).push_back(file.name);
        continue;
      }
    }
    if (entry->file != nullptr) {
      refusals.emplace_back(FormatText(kSameEntryTwice, {entry->file->name, file.name}));
      continue;
    }
    entry->file = &file;
  }
  if (!nameless.empty()) {
    std::string names;
    for (const std::string& name : nameless) names += (names.empty() ? "" : ", ") + name;
    const bool noneOurs =
        std::none_of(directory.entries.begin(), directory.entries.end(),
                     [](const PackedEntry& entry) { return entry.file != nullptr; });
    refusals.emplace_back(
        FormatText(kFileRefused, {names, std::string(kNoEntryOfThatName) +
                                             (noneOurs ? std::string(kAnotherContainer) : "")}));
  }
  return refusals;
}

// Examines every entry with a file within the pack's budgets (an extraction's defaults for a
// container of `containerSize` bytes): which changed, into what.
void ExamineEntries(std::vector<PackedEntry>& entries, const PackOptions& options,
                    std::uint64_t containerSize, PackReport& report) {
  std::vector<PackedEntry*> work;
  for (PackedEntry& entry : entries) {
    if (entry.record.holdsPicture && entry.file == nullptr) ++report.missing;
    if (entry.file != nullptr) work.push_back(&entry);
  }
  extract::RunOptions budgets;
  budgets.maxInflatedBytes = options.budgets.maxInflatedBytes;
  budgets.maxOutputBytes = options.budgets.maxOutputBytes;
  platform::ByteBudget inflated(extract::InflateBudget(budgets, containerSize),
                                platform::ByteBudget::Kind::Inflated);
  ExamineAll(work, options, inflated, extract::OutputBudget(budgets, containerSize));
}

// What the pictures deflated again to fit in the old area may have inflated and decoded to, in
// all (their old blocks and their edited files).
constexpr std::uint64_t kMostInflatedAgain = std::uint64_t{128} << 20;

// The size of the new records.
std::int64_t NewRecordsSize(const std::vector<PackedEntry>& entries) {
  std::int64_t size = 0;
  for (const PackedEntry& entry : entries) {
    size += entry.changed ? layout::kRecordHead + static_cast<std::int64_t>(entry.data.size())
                          : entry.end - entry.begin;
  }
  return size;
}

// When the new records miss the old area by a little, the new pixel blocks whose old streams
// suggested a level below the strongest are deflated again at it: a stream a little longer than
// its old one would otherwise move the whole area to the end of the file. What they cost was
// charged already; the same pixels cost the same.
void DeflateAgainToFit(std::vector<PackedEntry>& entries, const PackOptions& options,
                       std::int64_t areaSize) {
  const std::int64_t over = NewRecordsSize(entries) - areaSize;
  if (over <= 0) return;
  std::vector<PackedEntry*> work;
  std::int64_t streams = 0;
  std::uint64_t inflated = 0;
  for (PackedEntry& entry : entries) {
    const output::Picture& picture = entry.record.picture;
    if (entry.changed && picture.kind == Kind::PixelBlock &&
        LevelSuggestedBy(picture.data) < Z_BEST_COMPRESSION) {
      work.push_back(&entry);
      streams += static_cast<std::int64_t>(entry.data.size());
      inflated += entry.costs.inflated;
    }
  }
  // The strongest level gains a few hundredths on the others: where the pictures miss the area
  // by more than an eighth of those streams, it would not bring them back in. And it is slow:
  // pictures of more than kMostInflatedAgain bytes in all are left as they are.
  if (work.empty() || over > streams / 8 || inflated > kMostInflatedAgain) return;
  for (PackedEntry* entry : work) {
    entry->changed = false;
    entry->data = {};
  }
  const std::vector<std::exception_ptr> errors =
      ExamineOnThreads(work, options, {0, 0, options.stop, Z_BEST_COMPRESSION});
  if (options.stop.stop_requested()) throw platform::ECancelled();
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

// Counts the changed and unchanged pictures, in directory order, and gives the size of the new
// records.
std::int64_t CountNewRecords(const std::vector<PackedEntry>& entries, PackReport& report) {
  for (const PackedEntry& entry : entries) {
    if (entry.changed) {
      report.changed.countWritten(entry.record.picture.kind);
      report.changedPictures.push_back({entry.index, entry.file->name, entry.record.picture.kind});
    } else if (entry.file != nullptr) {
      ++report.unchanged;
    }
  }
  return NewRecordsSize(entries);
}

// The new container laid out: in the old area when the new pictures fit there, else in a new
// one at the end. A marker in the new pictures that an extraction would find before the
// container's own (in an area that lies before the header) moves them to the end too, past it.
Laid LayOut(std::span<const std::uint8_t> original, const Header& header,
            const std::vector<PackedEntry>& entries, const Area& area, OldArea& old,
            platform::ByteBuffer* own, unsigned threads) {
  bool markerBefore = false;
  const std::size_t sourceSize = original.size();
  if (area.newSize <= area.end - area.begin) {
    Laid laid = Lay(original, header, entries, area, true, old, own, threads);
    if (extract::FindMarker(laid.made) == header.marker) return laid;
    markerBefore = true;
    if (own != nullptr) {
      // The source's buffer again as it was: its old area back (the directory is laid anew).
      *own = std::move(laid.made);
      old.CopyTo(own->data() + area.begin);
      original = std::span<const std::uint8_t>(own->data(), sourceSize);
    }
  }
  const std::int64_t size = static_cast<std::int64_t>(sourceSize) + area.newSize;
  std::string tooLarge;
  if (area.newSize > kMaxArea) {
    tooLarge = FormatText(kAreaTooLarge,
                          {platform::GroupedThousands(static_cast<std::uint64_t>(area.newSize))});
  } else if (size > kMaxContainer) {
    tooLarge = FormatText(kContainerTooLarge,
                          {platform::GroupedThousands(static_cast<std::uint64_t>(size))});
  }
  if (!tooLarge.empty()) {
    throw EPackError(markerBefore
                         ? FormatText(kMarkerCannotMove, {std::string(extract::kMarker), tooLarge})
                         : tooLarge);
  }
  return Lay(original, header, entries, area, false, old, own, threads);
}

}  // namespace

namespace {

// Waits for an early writer once before the original's bytes change, and abandons it on every
// other way out, while they are still there.
class Begun {
 public:
  explicit Begun(EarlyWriter* writer) : writer_(writer) {}
  ~Begun() {
    if (writer_ != nullptr) writer_->Abandon();
  }
  Begun(const Begun&) = delete;
  Begun& operator=(const Begun&) = delete;
  void Await() {
    if (writer_ == nullptr) return;
    EarlyWriter* writer = std::exchange(writer_, nullptr);
    writer->Await();
  }

 private:
  EarlyWriter* writer_;
};

// Pack, the new container made in `own` (whose bytes `original` is) when it is given; with
// `examineOnly`, none made: the report of what the files change, once each is checked.
Packed PackInto(std::span<const std::uint8_t> original, std::span<const FolderFile> files,
                const PackOptions& options, platform::ByteBuffer* own, bool examineOnly = false,
                EarlyWriter* early = nullptr) {
  const Header header = extract::ReadContainerHeader(original);
  const std::int64_t pictures = extract::CheckDirectory(header, original);
  Packed packed;
  PackReport& report = packed.report;
  report.entries = pictures;
  report.bytesBefore = report.bytesAfter = original.size();
  const std::vector<std::int64_t> offsets = DirectoryOffsets(header, original, pictures);
  const auto [areaBegin, areaEnd] = PictureArea(header, original, offsets);
  report.areaBefore = report.areaAfter = static_cast<std::uint64_t>(areaEnd - areaBegin);
  Directory directory = ReadDirectory(header, original, offsets, report);
  // What no pack changes goes to the new container's file while the pictures are examined.
  const std::vector<std::pair<std::int64_t, std::int64_t>> changeable =
      ChangeableSpans(header, directory.entries.size(), areaBegin, areaEnd, original.size());
  // Of an original read in part, the bytes not read are neither digested nor checked here.
  const PartRead* part = own != nullptr && early != nullptr ? early->Part() : nullptr;
  const auto leftOut = LeftOut(changeable, part);
  if (early != nullptr) early->Begin(original, changeable);
  Begun begun(early);
  // Made in the source's buffer, the bytes that must stay are known by their digests, taken
  // beside the examination (but for a pack on one thread).
  std::vector<PieceDigest> digests;
  std::optional<platform::BesideThread> digesting;
  if (own != nullptr && !examineOnly && options.jobs != 1) {
    try {
      digesting.emplace([&digests, original, &leftOut, jobs = options.jobs] {
        digests = OutsideDigests(original, leftOut, jobs);
      });
    } catch (const std::system_error&) {
      // No thread to be had: they are taken once the pictures are examined.
    }
  }
  std::vector<EPackError> refusals = TakeFiles(files, directory, options, report);
  try {
    ExamineEntries(directory.entries, options, original.size(), report);
  } catch (const EPackError& e) {
    // The files' own refusals after those of their names.
    for (const EPackError& one : e.Refusals().empty() ? std::vector<EPackError>{e} : e.Refusals()) {
      refusals.push_back(one);
    }
  }
  if (!refusals.empty()) {
    EPackError first = refusals.front();
    first.SetRefusals(std::move(refusals));
    throw first;
  }
  if (examineOnly) {
    CountNewRecords(directory.entries, report);
    return packed;
  }
  begun.Await();
  DeflateAgainToFit(directory.entries, options, areaEnd - areaBegin);
  const std::int64_t newArea = CountNewRecords(directory.entries, report);
  if (report.changedPictures.empty()) {
    packed.container =
        own != nullptr ? std::move(*own) : CopyOfLarge(original, original.size(), options.jobs);
    report.layout = PackLayout::Same;
    return packed;
  }
  const auto areaBytes = original.subspan(static_cast<std::size_t>(areaBegin),
                                          static_cast<std::size_t>(areaEnd - areaBegin));
  // Made in the source's buffer, the records are read from a copy of the old area (the new one
  // may be laid over it), and the bytes that must stay are known by their digests.
  platform::ByteBuffer areaCopy;
  Outside outside{original, {}, options.jobs, part};
  if (own != nullptr) {
    // Of an original read in part, they are read from its file again.
    if (part == nullptr) areaCopy = CopyOf(areaBytes);
    outside.original = {};
    if (digesting) {
      digesting->Join();
      outside.digests = std::move(digests);
    } else {
      outside.digests = OutsideDigests(original, leftOut, options.jobs);
    }
  }
  OldArea old = part != nullptr
                    ? OldArea(areaBegin, areaEnd, part->read)
                    : OldArea(areaBegin,
                              own != nullptr ? std::span<const std::uint8_t>(areaCopy) : areaBytes);
  const std::size_t sourceSize = original.size();
  Laid laid = LayOut(original, header, directory.entries,
                     {areaBegin, areaEnd, offsets.front(), newArea}, old, own, options.jobs);
  report.layout = laid.inPlace ? PackLayout::InPlace : PackLayout::Moved;
  report.areaAfter = static_cast<std::uint64_t>(newArea);
  Verify(outside, old, sourceSize, header, directory.entries, laid.made, laid.delta, areaBegin,
         areaEnd);
  report.bytesAfter = laid.made.size();
  packed.container = std::move(laid.made);
  return packed;
}

}  // namespace

std::optional<PartRead> WhatAPackReads(std::span<const std::uint8_t> original,
                                       std::int32_t marker) {
  try {
    const Header header = extract::ReadContainerHeaderAt(original, marker);
    const std::int64_t pictures = extract::CheckDirectory(header, original);
    const std::vector<std::int64_t> offsets = DirectoryOffsets(header, original, pictures);
    const auto [areaBegin, areaEnd] = PictureArea(header, original, offsets);
    const extract::HeaderFieldsPlace fields = extract::HeaderFieldsOf(marker, original.size());
    // The spans a pack may change, as it takes them (a directory of no pictures still has its
    // one entry, wherever it lies), and the header's fields.
    std::vector<std::pair<std::int64_t, std::int64_t>> spans = ChangeableSpans(
        header, offsets.empty() ? 0 : offsets.size() - 1, areaBegin, areaEnd, original.size());
    spans.emplace_back(fields.from, fields.from + fields.length);
    const auto size = static_cast<std::int64_t>(original.size());
    const auto margin = static_cast<std::int64_t>(extract::kMarker.size());
    PartRead part;
    for (const auto& [from, to] : spans) {
      if (from < to) {
        part.held.emplace_back(std::max<std::int64_t>(from - margin, 0),
                               std::min(to + margin, size));
      }
    }
    std::sort(part.held.begin(), part.held.end());
    return part;
  } catch (const platform::Exception&) {
    return std::nullopt;  // EPackError too
  }
}

std::vector<std::pair<std::size_t, std::size_t>> OutsideRuns(
    const std::vector<std::pair<std::int64_t, std::int64_t>>& changing) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  ForEachOutside(changing,
                 [&runs](std::size_t at, std::size_t length) { runs.emplace_back(at, length); });
  return runs;
}

Packed Pack(std::span<const std::uint8_t> original, std::span<const FolderFile> files,
            const PackOptions& options) {
  return PackInto(original, files, options, nullptr);
}

PackReport Examine(std::span<const std::uint8_t> original, std::span<const FolderFile> files,
                   const PackOptions& options) {
  return PackInto(original, files, options, nullptr, true).report;
}

Packed Pack(platform::ByteBuffer original, std::span<const FolderFile> files,
            const PackOptions& options, EarlyWriter* early) {
  const std::span<const std::uint8_t> bytes(original.data(), original.size());
  return PackInto(bytes, files, options, &original, false, early);
}

}  // namespace kelvane::pack
