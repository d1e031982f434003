// The composer's incremental frames of a fuzzed scene and run of frames against full ones, and
// the rectangles each frame reports against the pixels it changed (tests/composecheck.h).
#include "composecheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tovatest::ByteSource in(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QString failure = tovatest::checkIncrementalComposition(in, 40);
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "%s\n", failure.toLocal8Bit().constData());
        std::abort();
    }
    return 0;
}
