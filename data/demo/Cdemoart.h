#pragma once
// The demo scene's pictures and tune, drawn and written by our own code so that every file of the
// demo is ours: pixel-art bitmaps, a JPEG, icons with transparency, metafiles and a MIDI tune.
#include <QByteArray>
#include <QImage>
#include <QString>

namespace tovademo {

QImage catFrame(int frame);     // 3 frames, white outline colour
QImage starFrame(int frame);    // 2 frames, transparent outside the star
QImage balloonFrame(int frame); // 2 frames, white outline colour
QImage photoFrame(int frame);   // 2 frames, a snapshot drawn opaque
QImage skyPicture();            // the background

// An enhanced metafile of a fish, tail up or down.
QByteArray fishMetafile(int frame);
// A single-entry 32 x 32 icon file (32-bit with alpha and an AND mask).
QByteArray iconFile(const QImage& image);
// A short looping tune as a Standard MIDI File (format 0).
QByteArray tuneMidi();

} // namespace tovademo
