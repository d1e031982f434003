// Bitmap files through the container's reader.
#include "fuzz_pictures.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Sets the pixel cap and Qt's 64 MB allocation limit once, before any input, so that no
    // crafted header can make a run allocate gigabytes.
    tova::fuzz::limitMemory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        // Only EInvalidGraphic counts as a rejection; any other exception, or a picture over
        // MaxPixels trapped in use(), ends the run.
        tova::fuzz::use(tova::TPictureKind::Bitmap, tova::readBmp(bytes, QStringLiteral("fuzz.bmp")));
    } catch (const tova::EInvalidGraphic&) {
    }
    return 0;
}
