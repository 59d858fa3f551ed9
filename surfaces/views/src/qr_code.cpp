/*
 * Encodes text as a QR image with one pixel per module, and serves such images to QML through a
 * provider whose image id is the percent-encoded text.
 */
#include "kova/views/qr_code.h"

#include <qrencode.h>

#include <QQuickImageProvider>
#include <QUrl>
#include <memory>

namespace kova::views {

namespace {

// Light modules on each side, which readers need to tell the symbol from its surroundings.
constexpr int kQuietZone = 4;

class QrProvider final : public QQuickImageProvider {
 public:
  QrProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize&) override {
    // The id is decoded first, so characters that have a meaning in a URL can be part of the code.
    // The requested size is not used; scaling is left to the view.
    QImage image = qr_image(QUrl::fromPercentEncoding(id.toUtf8()));
    if (size != nullptr) *size = image.size();
    return image;
  }
};

}  // namespace

QImage qr_image(const QString& code) {
  const QByteArray bytes = code.toUtf8();
  if (bytes.isEmpty()) return {};
  // Version 0 lets the library choose the smallest symbol that fits. The deleter frees the result
  // on every way out, and a null result, such as for data too long for any symbol, ends in an
  // empty image.
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> encoded(
      QRcode_encodeData(static_cast<int>(bytes.size()),
                        reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M),
      &QRcode_free);
  if (!encoded) return {};
  const int width = encoded->width;
  // A symbol 21 modules wide gives an image of 29 by 29 pixels.
  const int full = width + 2 * kQuietZone;
  QImage modules(full, full, QImage::Format_RGB32);
  modules.fill(Qt::white);
  for (int y = 0; y < width; ++y) {
    for (int x = 0; x < width; ++x) {
      // The low bit of each byte is the module's colour (1 dark).
      if ((encoded->data[y * width + x] & 1U) != 0) {
        modules.setPixel(x + kQuietZone, y + kQuietZone, qRgb(0, 0, 0));
      }
    }
  }
  return modules;
}

// The caller owns the new provider; a QML engine takes it over when it is added there.
QQuickImageProvider* qr_provider() {
  return new QrProvider;
}

}  // namespace kova::views
