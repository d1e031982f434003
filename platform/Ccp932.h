#pragma once
// Code page 932 text: every string the scene file and setup.inf hold is stored in it.
#include <QByteArray>
#include <QString>

namespace tova {

// Encodes text in code page 932. Characters that Unix tables and Windows tables map
// differently (〜 and ～, ‖ and ∥, − and －, ¢ £ ¬, ¥) are mapped to what Windows writes first.
// Raises EEncodingError naming the first character that cannot be represented.
QByteArray toCp932(const QString& text);

// Decodes code page 932 bytes. Bytes that do not decode become U+FFFD; never raises.
QString fromCp932(const QByteArray& bytes);

} // namespace tova
