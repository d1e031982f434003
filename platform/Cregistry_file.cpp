// The registry kept in a typed settings file per application key (its text form is in
// Cregistry_text.cpp). Every change is a read-modify-write under flock on "<file>.lock", written
// to a temporary file and renamed over the old one, so the maker and several runtimes can write
// at once without losing a value.
#include "Cregistry.h"
#include "Ctranslation.h"
#include "Cregistry_file.h"
#include "Cregistry_text.h"

#include "Cerrors.h"
#include "Creplacefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tova {
namespace {

QString sysError() { return QString::fromLocal8Bit(std::strerror(errno)); }

QString fold(const QString& s) { return s.toCaseFolded(); }

// The writer's temporary files: "<file>.tovadra-write-XXXXXX" (mkstemp fills the X). Only names
// of this form are ever swept, so a user's "tovaedit.reg.backup" beside the file stays.
const QString kTempInfix = QStringLiteral(".tovadra-write-");

class FileLock {
public:
    explicit FileLock(const QString& path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            throw ERegistryError(msg::regSetDataFailed(path), sysError());
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const QString err = sysError();
                ::close(m_fd);
                throw ERegistryError(msg::regSetDataFailed(path), err);
            }
        }
    }
    ~FileLock() { ::close(m_fd); } // closing releases the lock
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd = -1;
};

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd = -1;
};

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A key path split into the application and the path below its key.
struct KeyRef {
    QString app;
    QString sub;
};

bool validApp(const QString& app)
{
    return !app.isEmpty() && app != QLatin1String(".") && app != QLatin1String("..")
        && !app.contains(QLatin1Char('/')) && !app.contains(QChar(0));
}

// Only keys below Software\Velmora\<app> are kept; the keys above them are not stored.
bool splitKey(const QString& path, KeyRef& ref)
{
    const QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.size() < 3 || parts[0].compare(QLatin1String("Software"), Qt::CaseInsensitive) != 0
        || parts[1].compare(QLatin1String("Velmora"), Qt::CaseInsensitive) != 0 || !validApp(parts[2]))
        return false;
    ref.app = parts[2];
    ref.sub = parts.mid(3).join(QLatin1Char('\\'));
    return true;
}

} // namespace

QString registryFileFor(const QString& app)
{
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG base directory rules say: it
    // would put the settings wherever the program happens to start.
    QString config = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/Velmora/") + app.toLower() + QStringLiteral(".reg");
}

struct TRegistry::Impl {
    QString openPath; // as given to openKey
    KeyRef open;
    bool isOpen = false;

    // The file last read: its contents and an open descriptor that keeps its inode alive, so a
    // different inode number at the path always means another process replaced the file.
    QString file;
    TRegStore store;
    Fd cachedFd;
    struct stat cachedStat {};

    void selectFile(const QString& app)
    {
        const QString f = registryFileFor(app);
        if (f != file) {
            file = f;
            cachedFd.reset();
            store = TRegStore();
        }
    }

    void loadFrom(int fd)
    {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_size > regtext::kMaxFileSize) {
            store = TRegStore();
            store.damaged = true;
            cachedFd.reset(fd);
            cachedStat = st;
            return;
        }
        QByteArray text(st.st_size, Qt::Uninitialized);
        qsizetype got = 0;
        while (got < text.size()) {
            const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        text.truncate(got);
        store = parseRegistryText(text);
        cachedFd.reset(fd);
        cachedStat = st;
    }

    // Anything but a regular file (or a link to one) at the settings file's place is refused at
    // once: a pipe would block the program, a device feed it endless bytes or take the data.
    [[noreturn]] void refuseNotRegular(const struct stat& st) const
    {
        throw ERegistryError(translate("tova::Errors", "設定ファイル %1 は通常のファイルではないため使えません（%2）。"
                                            "このファイルを削除するか、通常のファイルに置き換えてください")
                                 .arg(file, S_ISDIR(st.st_mode) ? translate("tova::Errors", "フォルダです")
                                                                : translate("tova::Errors", "デバイスやパイプです")),
                             file);
    }

    // Brings the cached contents up to date with the file on disk.
    void refresh(bool force = false)
    {
        const QByteArray path = QFile::encodeName(file);
        struct stat st {};
        if (::stat(path.constData(), &st) != 0) {
            cachedFd.reset();
            store = TRegStore();
            return;
        }
        if (!S_ISREG(st.st_mode))
            refuseNotRegular(st);
        if (!force && cachedFd.get() >= 0 && sameFile(st, cachedStat))
            return;
        // O_NONBLOCK: a pipe put there since the check must not block the open.
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            cachedFd.reset();
            store = TRegStore();
            return;
        }
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            refuseNotRegular(st);
        }
        loadFrom(fd);
    }

    // Read-modify-write of the file under the lock. change returns whether it changed anything.
    template <class F>
    void modify(const QString& valueName, F change)
    {
        const QString dir = QFileInfo(file).absolutePath();
        if (!QDir(dir).exists()) {
            QDir().mkpath(QFileInfo(dir).absolutePath());
            ::mkdir(QFile::encodeName(dir).constData(), 0700);
        }
        FileLock lock(file + QStringLiteral(".lock"));
        refresh(true);
        if (!change(store))
            return;
        // A settings file linked from elsewhere (a dotfiles folder) stays a link: the file it
        // points to is the one replaced (TReplaceFile's rule, as for every file written).
        const QFileInfo info(file);
        const QString target = info.isSymLink() && !info.canonicalFilePath().isEmpty() ? info.canonicalFilePath() : file;
        // Every writer holds the lock while its temporary file exists, so any found now of the
        // older naming were left by a writer that was killed; TReplaceFile's own are swept by theirs.
        const QFileInfo targetInfo(target);
        QDir targetDir = targetInfo.absoluteDir();
        for (const QString& stale : targetDir.entryList({targetInfo.fileName() + kTempInfix + QStringLiteral("??????")},
                                                        QDir::Files | QDir::Hidden | QDir::NoSymLinks))
            targetDir.remove(stale);
        sweepStaleTemporaries(targetInfo.absolutePath());
        const QByteArray path = QFile::encodeName(target);
        if (store.damaged && ::access(path.constData(), F_OK) == 0) {
            // Keep what could not be read rather than dropping it silently.
            const QByteArray bad = path + ".bad";
            ::unlink(bad.constData());
            if (::link(path.constData(), bad.constData()) != 0)
                QFile::copy(target, target + QStringLiteral(".bad"));
        }
        if (store.keys.isEmpty()) { // the application key itself was deleted
            if (::unlink(path.constData()) != 0 && errno != ENOENT)
                throw ERegistryError(msg::regSetDataFailed(valueName), sysError());
            cachedFd.reset();
            store = TRegStore();
            return;
        }
        const QByteArray text = writeRegistryText(store);
        Fd fd;
        try {
            TReplaceFile out(file);
            if (out.file().write(text) != text.size())
                throw ERegistryError(msg::regSetDataFailed(valueName), out.file().errorString());
            fd.reset(::dup(out.file().handle()));
            out.commit();
        } catch (const ERegistryError&) {
            throw;
        } catch (const TError& e) {
            throw ERegistryError(msg::regSetDataFailed(valueName) + QStringLiteral("（%1）").arg(e.message()), e.detail());
        }
        // The descriptor now names the file at path: cache it with the contents just written.
        store.damaged = false;
        struct stat st {};
        ::fstat(fd.get(), &st);
        cachedStat = st;
        cachedFd.reset(fd.release());
    }

    TRegKey* openedKey()
    {
        if (!isOpen)
            return nullptr;
        refresh();
        return store.find(open.sub);
    }

    const TRegValue& readValue(const QString& name)
    {
        TRegKey* key = openedKey();
        TRegValue* v = key ? key->find(name) : nullptr;
        if (!v)
            throw ERegistryError(msg::regGetDataFailed(name));
        return *v;
    }

    void writeValue(const QString& name, TRegDataType type, const QByteArray& data)
    {
        if (!isOpen)
            throw ERegistryError(msg::regSetDataFailed(name), QStringLiteral("no key is open"));
        if (!fitsRegistryLine(TRegValue {name, type, data}))
            throw ERegistryError(msg::regSetDataFailed(name), QStringLiteral("value too long"));
        const QString sub = open.sub;
        modify(name, [&](TRegStore& s) {
            // A key deleted by another process since it was opened comes back with the value.
            s.create(sub);
            TRegKey* key = s.find(sub);
            if (TRegValue* v = key->find(name)) {
                if (v->type == type && v->data == data)
                    return false;
                v->type = type;
                v->data = data;
            } else {
                key->values.append(TRegValue {name, type, data});
            }
            return true;
        });
    }

    // key relative to the open key, or from the root when none is open.
    bool resolve(const QString& key, KeyRef& ref) const
    {
        if (!isOpen)
            return splitKey(key, ref);
        ref = open;
        const QString rel = key.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
        if (!rel.isEmpty())
            ref.sub = ref.sub.isEmpty() ? rel : ref.sub + QLatin1Char('\\') + rel;
        return true;
    }
};

TRegistry::TRegistry() : d(std::make_unique<Impl>()) {}
TRegistry::~TRegistry() { closeKey(); }

bool TRegistry::openKey(const QString& key, bool canCreate)
{
    closeKey();
    KeyRef ref;
    if (!splitKey(key, ref))
        return false;
    d->selectFile(ref.app);
    d->refresh();
    if (!d->store.find(ref.sub)) {
        if (!canCreate)
            return false;
        try {
            d->modify(QString(), [&](TRegStore& s) { return s.create(ref.sub); });
        } catch (const ERegistryError&) {
            return false;
        }
    }
    d->open = ref;
    d->openPath = key;
    d->isOpen = true;
    return true;
}

void TRegistry::closeKey()
{
    d->isOpen = false;
    d->openPath.clear();
    d->open = KeyRef();
}

QString TRegistry::currentPath() const { return d->openPath; }

bool TRegistry::valueExists(const QString& name)
{
    TRegKey* key = d->openedKey();
    return key && key->find(name);
}

TRegDataType TRegistry::getDataType(const QString& name)
{
    TRegKey* key = d->openedKey();
    const TRegValue* v = key ? key->find(name) : nullptr;
    return v ? v->type : TRegDataType::rdUnknown;
}

int TRegistry::getDataSize(const QString& name)
{
    TRegKey* key = d->openedKey();
    const TRegValue* v = key ? key->find(name) : nullptr;
    return v ? int(v->data.size()) : -1;
}

qint32 TRegistry::readInteger(const QString& name)
{
    const TRegValue& v = d->readValue(name);
    if (v.type != TRegDataType::rdInteger)
        throw ERegistryError(msg::regInvalidType(name));
    qint32 x = 0;
    std::memcpy(&x, v.data.constData(), 4);
    return qFromLittleEndian(x);
}

bool TRegistry::readBool(const QString& name) { return readInteger(name) != 0; }

double TRegistry::readFloat(const QString& name)
{
    const TRegValue& v = d->readValue(name);
    if (v.type != TRegDataType::rdBinary || v.data.size() != 8)
        throw ERegistryError(msg::regInvalidType(name));
    quint64 bits = 0;
    std::memcpy(&bits, v.data.constData(), 8);
    bits = qFromLittleEndian(bits);
    double x = 0;
    std::memcpy(&x, &bits, 8);
    return x;
}

double TRegistry::readDateTime(const QString& name) { return readFloat(name); }

QString TRegistry::readString(const QString& name)
{
    const TRegValue& v = d->readValue(name);
    if (v.type != TRegDataType::rdString)
        throw ERegistryError(msg::regInvalidType(name));
    return QString::fromUtf8(v.data);
}

int TRegistry::readBinaryData(const QString& name, void* buffer, int bufSize)
{
    const TRegValue& v = d->readValue(name);
    if (v.type != TRegDataType::rdBinary || v.data.size() > bufSize)
        throw ERegistryError(msg::regInvalidType(name));
    if (!v.data.isEmpty())
        std::memcpy(buffer, v.data.constData(), v.data.size());
    return int(v.data.size());
}

void TRegistry::writeInteger(const QString& name, qint32 value)
{
    const qint32 le = qToLittleEndian(value);
    d->writeValue(name, TRegDataType::rdInteger, QByteArray(reinterpret_cast<const char*>(&le), 4));
}

void TRegistry::writeBool(const QString& name, bool value) { writeInteger(name, value ? 1 : 0); }

void TRegistry::writeFloat(const QString& name, double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, 8);
    bits = qToLittleEndian(bits);
    d->writeValue(name, TRegDataType::rdBinary, QByteArray(reinterpret_cast<const char*>(&bits), 8));
}

void TRegistry::writeDateTime(const QString& name, double value) { writeFloat(name, value); }

void TRegistry::writeString(const QString& name, const QString& value)
{
    d->writeValue(name, TRegDataType::rdString, value.toUtf8());
}

void TRegistry::writeBinaryData(const QString& name, const void* buffer, int size)
{
    if (size < 0 || (size > 0 && !buffer))
        throw ERegistryError(msg::regSetDataFailed(name), QStringLiteral("bad buffer"));
    d->writeValue(name, TRegDataType::rdBinary,
                  size ? QByteArray(static_cast<const char*>(buffer), size) : QByteArray());
}

bool TRegistry::deleteValue(const QString& name)
{
    if (!d->isOpen || !valueExists(name))
        return false;
    bool removed = false;
    const QString sub = d->open.sub;
    d->modify(name, [&](TRegStore& s) {
        TRegKey* key = s.find(sub);
        if (!key)
            return false;
        for (qsizetype i = 0; i < key->values.size(); ++i) {
            if (key->values[i].name.compare(name, Qt::CaseInsensitive) == 0) {
                key->values.removeAt(i);
                removed = true;
                return true;
            }
        }
        return false;
    });
    return removed;
}

bool TRegistry::deleteKey(const QString& key)
{
    KeyRef ref;
    if (!d->resolve(key, ref))
        return false;
    // The open key itself is not deleted through its own handle.
    if (d->isOpen && fold(ref.sub) == fold(d->open.sub))
        return false;
    d->selectFile(ref.app);
    d->refresh();
    if (!d->store.find(ref.sub))
        return false;
    bool removed = false;
    d->modify(QString(), [&](TRegStore& s) { return removed = s.remove(ref.sub); });
    return removed;
}

bool TRegistry::keyExists(const QString& key)
{
    KeyRef ref;
    if (!d->resolve(key, ref))
        return false;
    d->selectFile(ref.app);
    d->refresh();
    return d->store.find(ref.sub) != nullptr;
}

QStringList TRegistry::getValueNames()
{
    QStringList names;
    if (TRegKey* key = d->openedKey())
        for (const TRegValue& v : key->values)
            names << v.name;
    return names;
}

} // namespace tova
