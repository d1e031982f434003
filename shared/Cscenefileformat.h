#pragma once
// The constants of the scene file (.sdt) that its writer and both of its readers share.
#include <QByteArray>
#include <QtGlobal>

namespace tova::scenefile {

// The first four bytes of every scene file, of either layout.
inline const QByteArray kMagic = QByteArrayLiteral("TVsd");
// The version this program writes; a file of a higher one is refused as newer.
inline constexpr qint32 kVersion = 131;
// Files of this version and lower have the fixed-order layout without items.
inline constexpr qint32 kLastOldVersion = 110;
// From this version on, each character record of the old layout starts with its
// outline-transparency flag.
inline constexpr qint32 kTransVersion = 110;

} // namespace tova::scenefile
