#include "Clargeimage.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <sys/mman.h>

namespace tova {
namespace {

constexpr size_t HugePage = size_t(2) << 20;
// Pictures from this size up to half a huge page share huge pages: a scene's pictures are
// decoded one after another, and each fresh 4 KB page costs a fault on first touch (a dear one
// under virtualisation), where one fault fills a whole 2 MB page. Smaller buffers come from the
// heap, whose pages are reused.
constexpr qint64 SharedMin = 16 * 1024;
constexpr qint64 SharedMax = qint64(HugePage) / 2;
constexpr size_t SharedAlign = 64;
// Under AddressSanitizer every picture keeps a block of its own, so a write past one picture is
// caught instead of landing in the next.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool ShareHugePages = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool ShareHugePages = false;
#else
constexpr bool ShareHugePages = true;
#endif
#else
constexpr bool ShareHugePages = true;
#endif

void freeBuffer(void* data)
{
    std::free(data);
}

void adviseHuge(void* data, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    // Advice only: without transparent huge pages the buffer is an ordinary one.
    ::madvise(data, bytes, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// One huge page shared by several pictures, freed when the last of them and the allocator
// (while it still fills it) let go. A picture freed early leaves its space unused until then.
struct SharedPage {
    void* data = nullptr;
    int users = 0;
};

std::mutex& sharedMutex()
{
    static std::mutex m;
    return m;
}
// The page new buffers go into, one for pixels and one for encoded bytes: pictures whose pixels are
// dropped early (a scene read only to be saved again) free their pages while the bytes stay.
struct Filling {
    SharedPage* page = nullptr;
    size_t filled = 0;
};
Filling g_pixels;
Filling g_bytes;

void releasePage(SharedPage* page) // under sharedMutex
{
    if (--page->users == 0) {
        std::free(page->data);
        delete page;
    }
}

void freeShared(void* info)
{
    std::lock_guard<std::mutex> guard(sharedMutex());
    releasePage(static_cast<SharedPage*>(info));
}

// A buffer of bytes in the page being filled (a new page when it has no room); null when memory
// runs out.
uchar* allocateShared(size_t bytes, SharedPage*& page, Filling& filling = g_pixels)
{
    const size_t need = (bytes + SharedAlign - 1) / SharedAlign * SharedAlign;
    std::lock_guard<std::mutex> guard(sharedMutex());
    if (!filling.page || filling.filled + need > HugePage) {
        void* data = std::aligned_alloc(HugePage, HugePage);
        if (!data)
            return nullptr;
        adviseHuge(data, HugePage);
        auto* fresh = new (std::nothrow) SharedPage{data, 1}; // the allocator's own hold while it fills it
        if (!fresh) {
            std::free(data);
            return nullptr;
        }
        if (filling.page)
            releasePage(filling.page);
        filling.page = fresh;
        filling.filled = 0;
    }
    page = filling.page;
    ++page->users;
    uchar* at = static_cast<uchar*>(page->data) + filling.filled;
    filling.filled += need;
    return at;
}

} // namespace

std::shared_ptr<char> newLargeBytes(size_t bytes)
{
    if (ShareHugePages && bytes <= size_t(SharedMax)) {
        SharedPage* page = nullptr;
        char* data = reinterpret_cast<char*>(allocateShared(std::max<size_t>(bytes, 1), page, g_bytes));
        if (!data)
            return nullptr;
        return std::shared_ptr<char>(data, [page](char*) { freeShared(page); });
    }
    if (bytes < HugePage) {
        // Unshared (under AddressSanitizer) or past half a huge page: the heap's, not a whole page.
        void* data = std::malloc(std::max<size_t>(bytes, 1));
        return data ? std::shared_ptr<char>(static_cast<char*>(data), [](char* d) { std::free(d); }) : nullptr;
    }
    const size_t rounded = (bytes + HugePage - 1) / HugePage * HugePage;
    void* data = std::aligned_alloc(HugePage, rounded);
    if (!data)
        return nullptr;
    adviseHuge(data, rounded);
    return std::shared_ptr<char>(static_cast<char*>(data), [](char* d) { std::free(d); });
}

QImage newLargeImage(QSize size, QImage::Format format)
{
    if (size.isEmpty())
        return QImage(size, format);
    const QImage probe(1, 1, format);
    const int depth = probe.depth();
    // QImage's own row alignment: 4 bytes.
    const qint64 stride = ((qint64(size.width()) * depth + 31) / 32) * 4;
    const qint64 bytes = stride * size.height();
    if (depth == 0 || bytes < SharedMin || stride > std::numeric_limits<int>::max())
        return QImage(size, format);
    if (ShareHugePages && bytes <= SharedMax) {
        SharedPage* page = nullptr;
        uchar* data = allocateShared(size_t(bytes), page);
        if (!data)
            return {};
        return QImage(data, size.width(), size.height(), qsizetype(stride), format, freeShared, page);
    }
    if (bytes < qint64(HugePage))
        return QImage(size, format);
    const size_t rounded = (size_t(bytes) + HugePage - 1) / HugePage * HugePage;
    void* data = std::aligned_alloc(HugePage, rounded);
    if (!data)
        return {};
    adviseHuge(data, rounded);
    return QImage(static_cast<uchar*>(data), size.width(), size.height(), qsizetype(stride), format, freeBuffer, data);
}

} // namespace tova
