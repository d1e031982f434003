// Songs through the check at load and, when it lets them through, a short looped rendering: the
// check must never read outside the bytes, and what it accepts must render in bounded time
// (libFuzzer's -timeout catches a song that keeps the synthesizer busy).
#include "Cerrors.h"
#include "Cmidiplayer.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!tova::isPlayableMidi(bytes))
        return 0;
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("song.mid"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
    f.close();
    // A quarter of a second at a low rate, looped: a song shorter than that starts again in it.
    constexpr int Rate = 8000;
    std::vector<qint16> block(2 * Rate / 4);
    try {
        tova::TMidiRenderer renderer(path, Rate, true);
        renderer.render(block.data(), Rate / 4);
    } catch (const tova::TError&) {
        std::abort(); // what the check accepts, the renderer plays
    }
    return 0;
}
