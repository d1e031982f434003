// The legacy layout: the first byte gives the version (0 to 110, so both record forms are
// reached), the rest follows the magic and the version.
#include "fuzz_scene_harness.h"

#include <QtEndian>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    QByteArray file("TVsd");
    char version[4];
    qToBigEndian<qint32>(data[0] % 111, version);
    file.append(version, 4);
    file.append(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    fuzzscene::loadOne(file);
    return 0;
}
