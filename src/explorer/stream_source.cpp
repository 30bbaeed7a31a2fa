/*
 * Adapts a COM stream to the library's positioned reads: the size is asked once, at construction,
 * and a read seeks first, so nothing depends on where the stream was left.
 */
#include "explorer/stream_source.h"

#include <algorithm>
#include <cstdio>

#include "kelvane/words.h"

namespace kelvane::explorer {
namespace {

// The most asked of a stream at once.
constexpr std::size_t kMostAtOnce = std::size_t{1} << 24;

std::string Failed(const char* what, HRESULT result) {
  char text[64];
  std::snprintf(text, sizeof text, "%s failed (0x%08lX)", what, static_cast<unsigned long>(result));
  return text;
}

}  // namespace

StreamSource::StreamSource(IStream* stream) : stream_(stream) {
  stream_->AddRef();
  STATSTG stat{};
  const HRESULT result = stream_->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(result)) {
    // The destructor does not run when the constructor throws, so the reference taken above is
    // given back here.
    stream_->Release();
    throw Error(Error::Code::NotFound, std::string(kFileNotFound), Failed("Stat", result));
  }
  size_ = stat.cbSize.QuadPart;
}

StreamSource::~StreamSource() {
  stream_->Release();
}

std::optional<std::size_t> StreamSource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes,
                                                std::string& reason) {
  // At or past the end, 0 bytes is a result and not a failure; nullopt is kept for calls that
  // fail.
  if (offset >= size_ || bytes.empty()) return 0;
  LARGE_INTEGER place{};
  place.QuadPart = static_cast<LONGLONG>(offset);
  HRESULT result = stream_->Seek(place, STREAM_SEEK_SET, nullptr);
  if (FAILED(result)) {
    reason = Failed("Seek", result);
    return std::nullopt;
  }
  ULONG got = 0;
  // A request over 16 MiB is cut to that, so the count returned can be less than asked before the
  // end.
  result =
      stream_->Read(bytes.data(), static_cast<ULONG>(std::min(bytes.size(), kMostAtOnce)), &got);
  if (FAILED(result)) {
    reason = Failed("Read", result);
    return std::nullopt;
  }
  return std::min<std::size_t>(got, bytes.size());
}

}  // namespace kelvane::explorer
