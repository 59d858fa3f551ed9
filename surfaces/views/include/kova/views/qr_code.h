// The pairing code as a QR code: error correction level M over the code's
// UTF-8 bytes, dark modules on white with a quiet zone of four modules, one
// pixel a module; the view scales it up without smoothing. The views ask for
// it as "image://qr/<code>" once qr_provider() is added to their engine.
#pragma once

#include <QImage>
#include <QString>

class QQuickImageProvider;

namespace kova::views {

// The code's picture, one pixel a module; a null image when the text cannot
// be encoded (empty or too long).
[[nodiscard]] QImage qr_image(const QString& code);

// A new image provider serving qr_image for "image://qr/<code>"; the engine
// that adds it takes it.
[[nodiscard]] QQuickImageProvider* qr_provider();

}  // namespace kova::views
