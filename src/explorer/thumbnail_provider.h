// Explorer's thumbnail of a container: the library's thumbnail (the picture the Linux
// thumbnailer shows, fitted the same way) as a 32-bit bitmap with its alpha. A file that is not
// a container by its content (a camera raw photo, which shares the extension) goes to the
// handler the extension had before kelvane was installed, which the installer recorded.
#pragma once

#include <propsys.h>
#include <thumbcache.h>

#include "explorer/com_object.h"

namespace kelvane::explorer {

// The largest side a thumbnail is made with, whatever is asked: the Linux thumbnailer's.
inline constexpr UINT kLargestThumbnail = 4096;

class ThumbnailProvider final : public ComObject<IThumbnailProvider, IInitializeWithStream> {
 public:
  ThumbnailProvider() = default;
  ~ThumbnailProvider() override;

  // Takes the stream to read; once.
  STDMETHODIMP Initialize(IStream* stream, DWORD mode) override;
  // The thumbnail within a square of `size` (WTSAT_ARGB), or what the previous handler gives
  // for what is no container; E_FAIL for a container that shows no picture, or for anything
  // else without a previous handler. Never throws, whatever the stream holds.
  STDMETHODIMP GetThumbnail(UINT size, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) override;

 private:
  IStream* stream_ = nullptr;
  DWORD mode_ = 0;
};

}  // namespace kelvane::explorer
