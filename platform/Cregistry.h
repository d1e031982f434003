#pragma once
// The per-user registry: keys below the root HKEY_CURRENT_USER, each holding typed values
// (DWORD, string, binary). The Windows build puts the real registry behind this interface; the
// Linux build keeps the keys below each application key "Software\Velmora\<app>" in a typed
// settings file of our own (Cregistry_file.cpp). Key paths use backslashes, whatever the system.
#include <QString>
#include <QStringList>
#include <memory>

namespace tova {

enum class TRegDataType { rdUnknown, rdString, rdInteger, rdBinary };

class TRegistry {
public:
    TRegistry(); // root HKEY_CURRENT_USER, no key open
    ~TRegistry(); // closeKey
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // Opens key, a path from the root, closing the key open before; creates it and its missing
    // parents when canCreate is true. False (and no key open) when it does not exist or cannot
    // be created.
    bool openKey(const QString& key, bool canCreate);
    void closeKey();
    // The path of the open key as given to openKey; empty when none is open.
    QString currentPath() const;

    // Value names compare without regard to case, as the registry's do.
    bool valueExists(const QString& name);
    // rdUnknown when the value is missing.
    TRegDataType getDataType(const QString& name);
    // Bytes the value takes in the store (a string: UTF-8 in the file, UTF-16 in the registry);
    // -1 when it is missing.
    int getDataSize(const QString& name);

    // Each read raises ERegistryError when the value is missing or of another type; readFloat and
    // readDateTime also when the binary value is not 8 bytes long.
    qint32 readInteger(const QString& name);
    bool readBool(const QString& name); // any non-zero DWORD is true
    double readFloat(const QString& name); // 8 bytes, IEEE 754 little-endian
    double readDateTime(const QString& name); // as readFloat: days since 30 December 1899
    QString readString(const QString& name);
    // Copies the value into buffer; the number of bytes. Raises when it does not fit.
    int readBinaryData(const QString& name, void* buffer, int bufSize);

    // Each write replaces any value of that name, whatever its type; raises ERegistryError when
    // no key is open or the store cannot be written.
    void writeInteger(const QString& name, qint32 value);
    void writeBool(const QString& name, bool value);
    void writeFloat(const QString& name, double value);
    void writeDateTime(const QString& name, double value);
    void writeString(const QString& name, const QString& value);
    void writeBinaryData(const QString& name, const void* buffer, int size);

    // False when there was nothing to delete.
    bool deleteValue(const QString& name);
    // Deletes key (relative to the open key, or from the root when none is open) with all its
    // subkeys and values.
    bool deleteKey(const QString& key);
    bool keyExists(const QString& key);
    QStringList getValueNames();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

namespace msg {
QString regInvalidType(const QString& name);
QString regGetDataFailed(const QString& name);
QString regSetDataFailed(const QString& name);
} // namespace msg

} // namespace tova
