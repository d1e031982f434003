// The registry itself, for the Windows build (chosen by CMake in place of Cregistry_file.cpp).
#include "Cregistry.h"

#include "Cerrors.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace tova {
namespace {

std::wstring wide(const QString& s) { return s.toStdWString(); }

// Drops empty segments, so leading, trailing and doubled backslashes vanish: "\Software\\App\"
// becomes "Software\App".
QString trimmedPath(const QString& key)
{
    return key.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
}

// Turns a Win32 error code into the system's message text, or into the bare number when the system
// has no message for it.
QString winError(LONG code)
{
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its pointer
    // into text, hence the cast of &text; LocalFree releases it.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const QString s = text ? QString::fromWCharArray(text).trimmed() : QString::number(code);
    LocalFree(text);
    return s;
}

} // namespace

// key is null whenever no key is open, and every value operation checks it first; path keeps the
// caller's text untrimmed, as currentPath returns it.
struct TRegistry::Impl {
    HKEY key = nullptr;
    QString path;

    // The value's type and bytes; false when it is missing.
    bool query(const QString& name, DWORD& type, std::vector<BYTE>& data) const
    {
        if (!key)
            return false;
        const std::wstring n = wide(name);
        DWORD size = 0;
        // The first call passes no buffer and only learns the type and the size in bytes.
        if (RegQueryValueExW(key, n.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return false;
        for (;;) { // the value may grow between the two calls
            data.resize(size);
            DWORD got = size;
            // A zero-size value passes a null buffer, since an empty vector's data() need not be
            // usable.
            const LONG r = RegQueryValueExW(key, n.c_str(), nullptr, &type, data.empty() ? nullptr : data.data(), &got);
            // On ERROR_MORE_DATA, got holds the size now needed, and the loop retries with it.
            if (r == ERROR_MORE_DATA) {
                size = got;
                continue;
            }
            if (r != ERROR_SUCCESS)
                return false;
            // Shrinks to the bytes actually returned, in case the value got smaller since the
            // first call.
            data.resize(got);
            return true;
        }
    }

    // Used by the typed readers: a missing value throws, and the caller checks the type.
    std::vector<BYTE> read(const QString& name, DWORD& type) const
    {
        std::vector<BYTE> data;
        if (!query(name, type, data))
            throw ERegistryError(msg::regGetDataFailed(name));
        return data;
    }

    void write(const QString& name, DWORD type, const void* data, DWORD size)
    {
        if (!key)
            throw ERegistryError(msg::regSetDataFailed(name), QStringLiteral("no key is open"));
        const LONG r = RegSetValueExW(key, wide(name).c_str(), 0, type, static_cast<const BYTE*>(data), size);
        if (r != ERROR_SUCCESS)
            throw ERegistryError(msg::regSetDataFailed(name), winError(r));
    }

    // key relative to the open key, or from the root when none is open.
    HKEY base() const { return key ? key : HKEY_CURRENT_USER; }
};

TRegistry::TRegistry() : d(std::make_unique<Impl>()) {}
TRegistry::~TRegistry() { closeKey(); }

// Closes any open key first, so a failure leaves none open. The path is always taken from
// HKEY_CURRENT_USER, unlike deleteKey and keyExists, which work from the open key.
bool TRegistry::openKey(const QString& key, bool canCreate)
{
    closeKey();
    const std::wstring p = wide(trimmedPath(key));
    HKEY h = nullptr;
    const LONG r = canCreate
        ? RegCreateKeyExW(HKEY_CURRENT_USER, p.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr)
        : RegOpenKeyExW(HKEY_CURRENT_USER, p.c_str(), 0, KEY_ALL_ACCESS, &h);
    if (r != ERROR_SUCCESS)
        return false;
    d->key = h;
    d->path = key;
    return true;
}

void TRegistry::closeKey()
{
    if (d->key)
        RegCloseKey(d->key);
    d->key = nullptr;
    d->path.clear();
}

QString TRegistry::currentPath() const { return d->path; }

bool TRegistry::valueExists(const QString& name)
{
    // Null type, data and size pointers ask only whether the value exists.
    return d->key && RegQueryValueExW(d->key, wide(name).c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

TRegDataType TRegistry::getDataType(const QString& name)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!d->query(name, type, data))
        return TRegDataType::rdUnknown;
    switch (type) {
    case REG_SZ:
    // REG_EXPAND_SZ counts as a string; readString returns it without expanding anything.
    case REG_EXPAND_SZ: return TRegDataType::rdString;
    case REG_DWORD: return TRegDataType::rdInteger;
    case REG_BINARY: return TRegDataType::rdBinary;
    default: return TRegDataType::rdUnknown;
    }
}

int TRegistry::getDataSize(const QString& name)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    // The size in bytes as stored, so a string written by writeString includes its two-byte
    // terminator; -1 when the value is missing.
    return d->query(name, type, data) ? int(data.size()) : -1;
}

qint32 TRegistry::readInteger(const QString& name)
{
    DWORD type = 0;
    const auto data = d->read(name, type);
    if (type != REG_DWORD || data.size() != 4)
        throw ERegistryError(msg::regInvalidType(name));
    qint32 v = 0;
    std::memcpy(&v, data.data(), 4);
    return v;
}

bool TRegistry::readBool(const QString& name) { return readInteger(name) != 0; }

// A double is stored as its 8 raw bytes in a REG_BINARY value, as writeFloat writes it;
// readDateTime shares this form.
double TRegistry::readFloat(const QString& name)
{
    DWORD type = 0;
    const auto data = d->read(name, type);
    if (type != REG_BINARY || data.size() != 8)
        throw ERegistryError(msg::regInvalidType(name));
    double v = 0;
    std::memcpy(&v, data.data(), 8);
    return v;
}

double TRegistry::readDateTime(const QString& name) { return readFloat(name); }

QString TRegistry::readString(const QString& name)
{
    DWORD type = 0;
    const auto data = d->read(name, type);
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw ERegistryError(msg::regInvalidType(name));
    // wchar_t is 16 bits on Windows, so the byte count halves; an odd trailing byte is dropped.
    QString s = QString::fromWCharArray(reinterpret_cast<const wchar_t*>(data.data()), qsizetype(data.size() / 2));
    const qsizetype nul = s.indexOf(QChar(0)); // stored strings may or may not end with their NUL
    // Any text after the first NUL is dropped as well.
    if (nul >= 0)
        s.truncate(nul);
    return s;
}

int TRegistry::readBinaryData(const QString& name, void* buffer, int bufSize)
{
    DWORD type = 0;
    const auto data = d->read(name, type);
    // A value longer than the buffer throws rather than being cut short; a negative bufSize counts
    // as 0. For example, an 8-byte value with bufSize 4 throws.
    if (type != REG_BINARY || data.size() > size_t(std::max(bufSize, 0)))
        throw ERegistryError(msg::regInvalidType(name));
    if (!data.empty())
        std::memcpy(buffer, data.data(), data.size());
    return int(data.size());
}

// The qint32's bytes go in host order, which is little-endian on Windows, as REG_DWORD expects.
void TRegistry::writeInteger(const QString& name, qint32 value) { d->write(name, REG_DWORD, &value, 4); }
void TRegistry::writeBool(const QString& name, bool value) { writeInteger(name, value ? 1 : 0); }
void TRegistry::writeFloat(const QString& name, double value) { d->write(name, REG_BINARY, &value, 8); }
void TRegistry::writeDateTime(const QString& name, double value) { writeFloat(name, value); }

void TRegistry::writeString(const QString& name, const QString& value)
{
    const std::wstring w = wide(value);
    // The size includes the terminating NUL: "ab" is stored as (2+1)*2 = 6 bytes.
    d->write(name, REG_SZ, w.c_str(), DWORD((w.size() + 1) * sizeof(wchar_t)));
}

void TRegistry::writeBinaryData(const QString& name, const void* buffer, int size)
{
    // A null buffer is accepted only with size 0, giving an empty binary value.
    if (size < 0 || (size > 0 && !buffer))
        throw ERegistryError(msg::regSetDataFailed(name), QStringLiteral("bad buffer"));
    d->write(name, REG_BINARY, buffer, DWORD(size));
}

bool TRegistry::deleteValue(const QString& name)
{
    return d->key && RegDeleteValueW(d->key, wide(name).c_str()) == ERROR_SUCCESS;
}

bool TRegistry::deleteKey(const QString& key)
{
    const QString p = trimmedPath(key);
    if (p.isEmpty())
        return false; // the open key itself is not deleted through its own handle
    // RegDeleteTreeW removes the key with all its subkeys and values.
    return RegDeleteTreeW(d->base(), wide(p).c_str()) == ERROR_SUCCESS;
}

bool TRegistry::keyExists(const QString& key)
{
    HKEY h = nullptr;
    // Opens read-only just to test, then closes the handle at once.
    if (RegOpenKeyExW(d->base(), wide(trimmedPath(key)).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

QStringList TRegistry::getValueNames()
{
    QStringList names;
    if (!d->key)
        return names;
    // longest is the longest value name in characters, without its terminator, hence the +1 below.
    DWORD count = 0, longest = 0;
    if (RegQueryInfoKeyW(d->key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longest, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return names;
    std::vector<wchar_t> buf(longest + 1);
    for (DWORD i = 0; i < count; ++i) {
        // Reset each time because RegEnumValueW overwrites len with the returned name's length.
        DWORD len = DWORD(buf.size());
        // An index that fails to enumerate is skipped, so the list can hold fewer than count
        // names.
        if (RegEnumValueW(d->key, i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            names << QString::fromWCharArray(buf.data(), len);
    }
    return names;
}

} // namespace tova
