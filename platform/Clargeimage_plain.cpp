// Frame buffers as ordinary images, for systems without the huge-page path.
#include "Clargeimage.h"

#include <new>

namespace tova {

QImage newLargeImage(QSize size, QImage::Format format)
{
    return QImage(size, format);
}

std::shared_ptr<char> newLargeBytes(size_t bytes)
{
    char* data = new (std::nothrow) char[bytes == 0 ? 1 : bytes];
    return data ? std::shared_ptr<char>(data, std::default_delete<char[]>()) : nullptr;
}

} // namespace tova
