// Frame buffers as ordinary images, for systems without the huge-page path.
#include "Clargeimage.h"

namespace tova {

QImage newLargeImage(QSize size, QImage::Format format)
{
    return QImage(size, format);
}

} // namespace tova
