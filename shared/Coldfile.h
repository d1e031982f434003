#pragma once
// The legacy scene layout (version 110 and lower): fixed order, no items, pictures stored as
// bitmaps. Only read, never written; TCharactorList::loadOldFile and TCharactor::readOldData
// are the entries.
#include <QImage>

namespace tova {

class TTVFileStream;

// Reads one bitmap block (a 4-byte length L, then a BMP file) into bitmap when both are given,
// and leaves the stream exactly at the end of the block, however much of it the bitmap used.
// A length that is negative or passes the end of the file raises EReadError; a bitmap that does
// not decode, or is larger than TPicture::maxPixels(), raises EInvalidGraphic.
void readBitmapBlock(QImage* bitmap, TTVFileStream* stream);

} // namespace tova
