// JPEG files through libjpeg with our error manager: every failure must come back as an
// exception, never as exit() or a jump into a dead frame.
#include "fuzz_pictures.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tova::fuzz::limitMemory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        tova::fuzz::use(tova::TPictureKind::Jpeg,
                        tova::readJpeg(bytes, QStringLiteral("fuzz.jpg"), tova::fuzz::MaxPixels));
    } catch (const tova::EInvalidGraphic&) {
    }
    return 0;
}
