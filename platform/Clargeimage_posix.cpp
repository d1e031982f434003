#include "Clargeimage.h"

#include <cstdlib>
#include <limits>
#include <sys/mman.h>

namespace tova {
namespace {

constexpr size_t HugePage = size_t(2) << 20;

void freeBuffer(void* data)
{
    std::free(data);
}

} // namespace

QImage newLargeImage(QSize size, QImage::Format format)
{
    if (size.isEmpty())
        return QImage(size, format);
    const QImage probe(1, 1, format);
    const int depth = probe.depth();
    // QImage's own row alignment: 4 bytes.
    const qint64 stride = ((qint64(size.width()) * depth + 31) / 32) * 4;
    const qint64 bytes = stride * size.height();
    if (depth == 0 || bytes < qint64(HugePage) || stride > std::numeric_limits<int>::max())
        return QImage(size, format);
    const size_t rounded = (size_t(bytes) + HugePage - 1) / HugePage * HugePage;
    void* data = std::aligned_alloc(HugePage, rounded);
    if (!data)
        return {};
#ifdef MADV_HUGEPAGE
    // Advice only: without transparent huge pages the buffer is an ordinary one.
    ::madvise(data, rounded, MADV_HUGEPAGE);
#endif
    return QImage(static_cast<uchar*>(data), size.width(), size.height(), qsizetype(stride), format, freeBuffer, data);
}

} // namespace tova
