// The scene reader on whole files: the current layout, and through the version the legacy one.
#include "fuzz_scene_harness.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzscene::loadOne(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
