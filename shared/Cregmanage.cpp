/*
 * Keeps one settings key open at a time and reads or writes typed values under a base path plus a
 * section. init must set the base path first. Every read and write builds the full key and goes
 * through openReg. openReg reuses the key already open, or otherwise closes it and opens the new
 * one. Reads fall back to the caller's default when the key or value is missing, while writes open
 * with creation allowed. TData owns one store on a fixed application key, and runtimeKeyName
 * derives a per-copy section from the program's path.
 */
#include "Cregmanage.h"

#include "Cprogramname.h"
#include "Cregistry.h"

#include <QCoreApplication>
#include <QtEndian>

#include <algorithm>

namespace tova {

TRegManage::TRegManage() = default;

// Closes any open key and drops the registry object, so no key stays open after the store is gone.
TRegManage::~TRegManage() { freeReg(); }

void TRegManage::init(const QString& app)
{
    // The base path ends in a backslash, so each method only has to append the section to get a
    // full key.
    m_basePath = QStringLiteral("Software\\Velmora\\") + app + QLatin1Char('\\');
}

bool TRegManage::openReg(const QString& key, const QString& name, bool mayCreate)
{
    // The registry object is made on first use, and again after freeReg has reset it.
    if (!m_registry)
        m_registry = std::make_unique<TRegistry>();
    // Repeated access to the same section reuses the open key. Only a change of key closes the old
    // one and opens the new, so keyOpenCount rises only here.
    if (key != m_openKey) {
        if (!m_openKey.isEmpty()) {
            m_registry->closeKey();
            m_openKey.clear();
        }
        // On failure m_openKey stays empty, so the next call tries the open again instead of
        // treating the key as open.
        if (!m_registry->openKey(key, mayCreate))
            return false;
        m_openKey = key;
        ++m_keyOpenCount;
    }
    // An empty name asks only for the key. With mayCreate the value need not exist yet, since it
    // is about to be written. Otherwise a missing value makes the caller use its default.
    return name.isEmpty() || mayCreate || m_registry->valueExists(name);
}

void TRegManage::freeReg()
{
    // m_openKey is cleared too, so the next openReg opens its key afresh on a new registry object.
    if (m_registry)
        m_registry->closeKey();
    m_registry.reset();
    m_openKey.clear();
}

int TRegManage::readInteger(const QString& section, const QString& name, int def)
{
    // The registry's reader is asked only when openReg found both key and value; otherwise def
    // comes back unchanged.
    return openReg(m_basePath + section, name, false) ? m_registry->readInteger(name) : def;
}

void TRegManage::writeInteger(const QString& section, const QString& name, int value)
{
    openReg(m_basePath + section, name, true);
    m_registry->writeInteger(name, value);
}

bool TRegManage::readBool(const QString& section, const QString& name, bool def)
{
    return openReg(m_basePath + section, name, false) ? m_registry->readBool(name) : def;
}

void TRegManage::writeBool(const QString& section, const QString& name, bool value)
{
    openReg(m_basePath + section, name, true);
    m_registry->writeBool(name, value);
}

double TRegManage::readDouble(const QString& section, const QString& name, double def)
{
    return openReg(m_basePath + section, name, false) ? m_registry->readFloat(name) : def;
}

void TRegManage::writeDouble(const QString& section, const QString& name, double value)
{
    openReg(m_basePath + section, name, true);
    m_registry->writeFloat(name, value);
}

double TRegManage::readDateTime(const QString& section, const QString& name, double def)
{
    return openReg(m_basePath + section, name, false) ? m_registry->readDateTime(name) : def;
}

void TRegManage::writeDateTime(const QString& section, const QString& name, double value)
{
    openReg(m_basePath + section, name, true);
    m_registry->writeDateTime(name, value);
}

QString TRegManage::readString(const QString& section, const QString& name, const QString& def)
{
    return openReg(m_basePath + section, name, false) ? m_registry->readString(name) : def;
}

void TRegManage::writeString(const QString& section, const QString& name, const QString& value)
{
    openReg(m_basePath + section, name, true);
    m_registry->writeString(name, value);
}

int TRegManage::readBinaryData(const QString& section, const QString& name, void* buffer, int size)
{
    if (!openReg(m_basePath + section, name, false))
        return -1;
    return m_registry->readBinaryData(name, buffer, size);
}

void TRegManage::writeBinaryData(const QString& section, const QString& name, const void* buffer, int size)
{
    openReg(m_basePath + section, name, true);
    m_registry->writeBinaryData(name, buffer, size);
}

quint32 TRegManage::readColor(const QString& section, const QString& name, quint32 def)
{
    quint32 le = 0;
    // Any count other than exactly four bytes, including -1 for a missing value, returns the
    // default.
    if (readBinaryData(section, name, &le, sizeof le) != int(sizeof le))
        return def;
    // The colour is stored as little-endian bytes, so the same value reads back on any host byte
    // order.
    return qFromLittleEndian(le);
}

void TRegManage::writeColor(const QString& section, const QString& name, quint32 value)
{
    const quint32 le = qToLittleEndian(value);
    writeBinaryData(section, name, &le, sizeof le);
}

void TRegManage::delValue(const QString& section, const QString& name)
{
    if (openReg(m_basePath + section, name, false))
        m_registry->deleteValue(name);
}

void TRegManage::delKey(const QString& section)
{
    // Opens the base key itself with an empty name, because the section to delete is a subkey of
    // it.
    if (openReg(m_basePath, QString(), false))
        m_registry->deleteKey(section);
}

void TRegManage::getValueNames(const QString& section, QStringList& list)
{
    // A missing section leaves list as it was rather than emptying it.
    if (!openReg(m_basePath + section, QString(), false))
        return;
    list = m_registry->getValueNames();
}

TData::TData() : m_regManage(std::make_unique<TRegManage>())
{
    m_regManage->init(QStringLiteral("tovaedit"));
}

TData::~TData() = default;

QString runtimeKeyName(const QString& programPath)
{
    // Either separator counts, so both Windows and Unix paths work. With neither, both give -1 and
    // mid(0) keeps the whole path.
    const qsizetype sep = std::max(programPath.lastIndexOf(QLatin1Char('/')), programPath.lastIndexOf(QLatin1Char('\\')));
    QString name = programPath.mid(sep + 1);
    // Only the last dot is cut: "My.Saver.scr" gives "My.Saver". A name without a dot stays whole.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return name;
}

QString runtimeKeyName()
{
    // The name the program was started under (argv[0]), not the file a symlink points to: a
    // renamed copy or a link is a runtime of its own with its own section.
    if (QCoreApplication::instance()) {
        const QStringList args = QCoreApplication::arguments();
        if (!args.isEmpty())
            return runtimeKeyName(args.first());
    }
    // Without an application object or without arguments, the name comes from startedProgramName()
    // instead.
    return runtimeKeyName(startedProgramName());
}

} // namespace tova
