#pragma once
// Shared set-up of the picture fuzz targets: small limits so a crafted header cannot make a
// run allocate gigabytes, and one call that turns any accepted picture into the drawable form.
#include "Cerrors.h"
#include "Cpicture.h"
#include "Cpicturereaders.h"

#include <QImageReader>

namespace tova::fuzz {

constexpr qint64 MaxPixels = 1 << 20;

inline void limitMemory()
{
    TPicture::setMaxPixels(MaxPixels);
    QImageReader::setAllocationLimit(64); // megabytes, for the PNG entries of icons
}

inline void use(TPictureKind kind, const QImage& image)
{
    if (qint64(image.width()) * image.height() > MaxPixels)
        __builtin_trap(); // the limit was not applied
    const TPicture picture(kind, image);
    (void)picture.bitmap().constBits();
}

} // namespace tova::fuzz
