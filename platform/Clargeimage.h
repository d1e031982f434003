#pragma once
// Frame-sized pixel buffers. A 1920 x 1080 frame spans two thousand 4 KB pages: every row a
// character touches is another page walk, and every first touch of a fresh page is a fault.
// Where the system allows, such buffers are backed by huge pages instead.
#include <QImage>
#include <memory>

namespace tova {

// A new image of size and format whose pixels are uninitialised; buffers of 2 MB and more are
// aligned to 2 MB and offered to the kernel for huge pages, and pictures from 16 KB to 1 MB share
// such pages. A null image when memory runs out.
QImage newLargeImage(QSize size, QImage::Format format);

// bytes uninitialised bytes held as long as the pointer (a picture's encoded bytes kept for
// saving), packed into huge pages as pictures are; null when memory runs out.
std::shared_ptr<char> newLargeBytes(size_t bytes);

} // namespace tova
