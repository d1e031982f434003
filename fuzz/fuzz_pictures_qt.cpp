// PNG, GIF and WebP through Qt's image readers with our size checks: the first byte picks the
// format, the rest is the file; every failure must come back as an exception.
#include "fuzz_pictures.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tova::fuzz::limitMemory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const QByteArray formats[] = {"png", "gif", "webp"};
    const QByteArray& format = formats[data[0] % 3];
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    try {
        tova::fuzz::use(tova::TPictureKind::Png, tova::readQtImage(bytes, format, QStringLiteral("fuzz"), tova::fuzz::MaxPixels));
        for (const QImage& frame : tova::readQtFrames(bytes, format, QStringLiteral("fuzz"), tova::fuzz::MaxPixels, 10))
            tova::fuzz::use(tova::TPictureKind::Gif, frame);
    } catch (const tova::EInvalidGraphic&) {
    }
    return 0;
}
