// Enhanced metafiles through the player. Fonts need the GUI application, which libFuzzer's
// entry does not make: it is created here on the offscreen platform.
#include "Cerrors.h"
#include "Cpicturereaders.h"

#include <QGuiApplication>
#include <cstdlib>

namespace {
// Small pictures keep each run short; the player's own checks do not depend on the size.
constexpr qint64 MaxPixels = 1 << 20;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Never destroyed: libFuzzer leaves through exit(), when Qt's own statics are already gone
    // and the application's destructor would crash.
    static QGuiApplication* app = new QGuiApplication(*argc, *argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const QImage image = tova::renderEmf(bytes, QStringLiteral("fuzz.emf"), MaxPixels);
        if (qint64(image.width()) * image.height() > MaxPixels || image.format() != QImage::Format_ARGB32_Premultiplied)
            __builtin_trap(); // the limit or the promised format was not kept
    } catch (const tova::EInvalidGraphic&) {
    }
    return 0;
}
