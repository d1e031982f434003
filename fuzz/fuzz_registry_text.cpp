// The settings file's text form: any bytes parse within the bounds, and what the writer makes of
// the result reads back to the same bytes.
#include "Cregistry_text.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const tova::TRegStore store = tova::parseRegistryText(text);
    if (store.keys.size() > tova::regtext::kMaxKeys)
        std::abort();
    // A store without keys is never written: the settings file is removed instead.
    if (store.keys.isEmpty())
        return 0;
    const QByteArray written = tova::writeRegistryText(store);
    const tova::TRegStore back = tova::parseRegistryText(written);
    if (back.damaged || tova::writeRegistryText(back) != written)
        std::abort();
    return 0;
}
