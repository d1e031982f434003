// Icon files: every entry, and the entry picked for a character.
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
        // readIcoEntries is given no pixel limit here, but use() still traps any entry above
        // MaxPixels.
        for (const QImage& entry : tova::readIcoEntries(bytes, QStringLiteral("fuzz.ico")))
            tova::fuzz::use(tova::TPictureKind::Icon, entry);
    } catch (const tova::EInvalidGraphic&) {
    }
    // This has its own try so that an input whose entry list throws above still reaches readIco,
    // which takes MaxPixels itself.
    try {
        tova::fuzz::use(tova::TPictureKind::Icon,
                        tova::readIco(bytes, QStringLiteral("fuzz.ico"), tova::fuzz::MaxPixels));
    } catch (const tova::EInvalidGraphic&) {
    }
    return 0;
}
