#pragma once
// The text form of the settings file, as pure functions over bytes: parse and write. The file
// handling (locks, temporary files, rename) is in Cregistry_file.cpp.
//
//   TovadraRegistry 1
//   [""]                                  the application key itself
//   "name" = dword 0x00000002
//   ["main"]                              a subkey; deeper ones as "main\\sub"
//   "makepath" = sz "/home/a/bin/"
//   "colour" = binary ff000000
// Names and texts are quoted with C escapes (\\ \" \n \r \t \xHH).
#include "Cregistry.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace tova {

// Bounds on what a read accepts; anything beyond them is unreadable and kept aside like a line
// that does not parse. The program itself writes a few short keys: these leave room for any
// settings a person keeps, and bound the work a hostile file can cause.
namespace regtext {
inline constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;
inline constexpr qsizetype kMaxLineLength = 64 * 1024;
inline constexpr qsizetype kMaxKeyPathLength = 1024; // bytes of a key's path
inline constexpr int kMaxKeyDepth = 32;
inline constexpr int kMaxKeys = 4096;
inline constexpr int kMaxValuesPerKey = 4096;
} // namespace regtext

struct TRegValue {
    QString name;
    TRegDataType type = TRegDataType::rdUnknown;
    QByteArray data; // DWORD: 4 bytes little-endian; string: UTF-8; binary: as given
};

struct TRegKey {
    QString path; // as first created, relative to the application key
    QList<TRegValue> values;

    // Value names ignore case, as the registry's do.
    TRegValue* find(const QString& name);
};

// The keys of one application key, by case-folded path ("" is the application key).
struct TRegStore {
    QMap<QString, TRegKey> keys;
    bool damaged = false; // parts that could not be read: kept aside before the next write

    TRegKey* find(const QString& path);
    // Creates path and its missing parents; true when anything was added. Throws
    // ERegistryError for a path beyond the bounds a read would accept.
    bool create(const QString& path);
    // Removes path and everything below it; true when it existed.
    bool remove(const QString& path);
};

// True when the value's line stays within kMaxLineLength once written, so it reads back.
bool fitsRegistryLine(const TRegValue& v);

// Reads the text form; what does not parse or lies beyond the bounds is left out and marks the
// store damaged. An empty text is an empty, undamaged store.
TRegStore parseRegistryText(const QByteArray& text);
QByteArray writeRegistryText(const TRegStore& store);

} // namespace tova
