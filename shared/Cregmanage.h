#pragma once
// The settings store: typed values per section under the application key, the registry key
// Software\Velmora\<app>\<section> (a typed settings file of our own on Linux).
#include <QString>
#include <QStringList>
#include <memory>

namespace tova {

class TRegistry;

class TRegManage {
public:
    TRegManage();
    ~TRegManage(); // freeReg
    TRegManage(const TRegManage&) = delete;
    TRegManage& operator=(const TRegManage&) = delete;

    void init(const QString& app);
    // Opens key (a full key path, base path + section) unless it is the key open already;
    // true when the key is open and the value can be used.
    bool openReg(const QString& key, const QString& name, bool mayCreate);
    void freeReg();

    int readInteger(const QString& section, const QString& name, int def);
    void writeInteger(const QString& section, const QString& name, int value);
    bool readBool(const QString& section, const QString& name, bool def);
    void writeBool(const QString& section, const QString& name, bool value);
    double readDouble(const QString& section, const QString& name, double def);
    void writeDouble(const QString& section, const QString& name, double value);
    // Days since 30 December 1899, the fraction being the time of day.
    double readDateTime(const QString& section, const QString& name, double def);
    void writeDateTime(const QString& section, const QString& name, double value);
    QString readString(const QString& section, const QString& name, const QString& def);
    void writeString(const QString& section, const QString& name, const QString& value);
    // Bytes read, or -1 when the key or the value is missing.
    int readBinaryData(const QString& section, const QString& name, void* buffer, int size);
    void writeBinaryData(const QString& section, const QString& name, const void* buffer, int size);
    // 0x00BBGGRR
    quint32 readColor(const QString& section, const QString& name, quint32 def);
    void writeColor(const QString& section, const QString& name, quint32 value);
    void delValue(const QString& section, const QString& name);
    void delKey(const QString& section);
    void getValueNames(const QString& section, QStringList& list);

    const QString& basePath() const { return m_basePath; }
    const QString& openKey() const { return m_openKey; }
    // How many times a key was actually opened (reused keys do not count).
    int keyOpenCount() const { return m_keyOpenCount; }

private:
    std::unique_ptr<TRegistry> m_registry;
    QString m_basePath;
    QString m_openKey;
    int m_keyOpenCount = 0;
};

// The per-process settings module: owns one store opened on the application key "tovaedit".
class TData {
public:
    TData();
    ~TData();
    TRegManage& RegManage() { return *m_regManage; }

private:
    std::unique_ptr<TRegManage> m_regManage;
};

// The running runtime's own file name without folder and extension ("Tova" for Tova.scr,
// "My.Saver" for My.Saver.scr): the section under which that copy keeps its values.
QString runtimeKeyName();
QString runtimeKeyName(const QString& programPath);

} // namespace tova
