// The icon files kelvane writes as Qt's image reader reads them: a bitmap picture of each size
// with its very pixels (transparent ones too), and a picture of 256 pixels as its PNG file.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <cstdint>
#include <vector>

#include "output/icon_file.h"
#include "support/icon_synth.h"

namespace kelvane::output {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The pixels of `image` as premultiplied RGBA.
Bytes InQtsForm(const QImage& image) {
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  Bytes bytes;
  for (int y = 0; y < rgba.height(); ++y) {
    const auto* row = rgba.constScanLine(y);
    bytes.insert(bytes.end(), row, row + rgba.width() * 4);
  }
  return bytes;
}

TEST(IconInQt, EveryPictureWithItsPixels) {
  const Bytes small = samples::MixedAlphaRgba(16, 16), odd = samples::MixedAlphaRgba(48, 33);
  const Bytes large = samples::MixedAlphaRgba(256, 256);
  const QImage largeImage(large.data(), 256, 256, QImage::Format_RGBA8888);
  QByteArray png;
  QBuffer pngBuffer(&png);
  ASSERT_TRUE(pngBuffer.open(QIODevice::WriteOnly));
  ASSERT_TRUE(largeImage.save(&pngBuffer, "PNG"));
  const Bytes pngBytes(png.begin(), png.end());
  const std::vector<IconPicture> pictures = {
      {16, 16, {}, small}, {256, 256, pngBytes, {}}, {48, 33, {}, odd}};
  const Bytes file = IconFile(pictures);

  QByteArray bytes(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size()));
  QBuffer buffer(&bytes);
  ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
  QImageReader reader(&buffer, "ico");
  ASSERT_EQ(reader.imageCount(), 3) << reader.errorString().toStdString();
  const std::vector<const Bytes*> wanted = {&small, &large, &odd};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(reader.jumpToImage(i));
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.width(), static_cast<int>(pictures[static_cast<std::size_t>(i)].width));
    EXPECT_EQ(image.height(), static_cast<int>(pictures[static_cast<std::size_t>(i)].height));
    // Qt's reader gives a bitmap's pixels premultiplied by their alpha: the pixels meant, made
    // so by Qt, are what it must give.
    const Bytes& meant = *wanted[static_cast<std::size_t>(i)];
    const QImage meantImage(meant.data(), image.width(), image.height(), QImage::Format_RGBA8888);
    EXPECT_TRUE(InQtsForm(image) == InQtsForm(meantImage));
  }
}

}  // namespace
}  // namespace kelvane::output
