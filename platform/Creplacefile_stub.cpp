// Replacing a file with Qt's portable calls only, for builds without a POSIX source (the stub build
// and Windows): the same rule for what is at the target; the temporary file is created with
// NewOnly, synced, and moved with std::filesystem::rename (MoveFileEx replacing the target on
// Windows). No sweep and no signal clean-up.
#include "Creplacefile.h"
#include "Ctranslation.h"

#include "Cerrors.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <filesystem>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

namespace tova {

struct TReplaceFile::Impl {
    QString target;
    QString shownTarget;
    QString tempPath;
    QFile file;
    bool committed = false;
};

TReplaceFile::TReplaceFile(const QString& target) : d(std::make_unique<Impl>())
{
    d->shownTarget = target;
    QFileInfo info(QFileInfo(target).absoluteFilePath());
    if (info.isSymLink()) {
        const QString real = info.canonicalFilePath();
        if (real.isEmpty())
            throw EFCreateError(msg::cannotCreate(target, translate("tova::Errors", "リンク先のファイルがありません")), target);
        info = QFileInfo(real);
    }
    if (info.exists() && !info.isFile())
        throw EFCreateError(msg::cannotCreate(target, msg::notRegularFile(info.filePath())), target);
    d->target = info.absoluteFilePath();
    static const char chars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 64; ++attempt) {
        QString name = QStringLiteral(".tova-");
        for (int i = 0; i < 8; ++i)
            name += QLatin1Char(chars[QRandomGenerator::system()->bounded(36)]);
        d->tempPath = info.absolutePath() + u'/' + name + QStringLiteral(".tmp");
        d->file.setFileName(d->tempPath);
        if (d->file.open(QIODevice::ReadWrite | QIODevice::NewOnly)) {
            if (info.exists())
                d->file.setPermissions(info.permissions());
            return;
        }
        if (!QFileInfo::exists(d->tempPath))
            break;
    }
    throw EFCreateError(msg::cannotCreate(target, msg::fileReason(target, 0)), d->file.errorString());
}

TReplaceFile::~TReplaceFile()
{
    if (!d->committed) {
        d->file.close();
        QFile::remove(d->tempPath);
    }
}

QFile& TReplaceFile::file() { return d->file; }
const QString& TReplaceFile::target() const { return d->target; }
const QString& TReplaceFile::temporaryPath() const { return d->tempPath; }
void TReplaceFile::setPermissions(QFileDevice::Permissions p) { d->file.setPermissions(p); }

void TReplaceFile::commit()
{
    if (!d->file.flush() || d->file.error() != QFileDevice::NoError)
        throw EWriteError(msg::writeError(d->shownTarget, msg::fileReason(d->shownTarget, 0)), d->file.errorString());
#ifdef _WIN32
    // The rename must not reach the disk before the data does.
    FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(d->file.handle())));
#endif
    d->file.close();
    std::error_code ec;
    // Wide names on Windows: the ANSI code page cannot spell every name (a Japanese one on an
    // English Windows).
    std::filesystem::rename(std::filesystem::path(d->tempPath.toStdU16String()), std::filesystem::path(d->target.toStdU16String()), ec);
    if (ec)
        throw EFCreateError(msg::cannotCreate(d->shownTarget, msg::fileReason(d->shownTarget, ec.value())),
                            QString::fromStdString(ec.message()));
    d->committed = true;
}

bool TReplaceFile::isTemporaryName(const QString& fileName)
{
    static const QRegularExpression form(QStringLiteral("^\\.tova-[a-z0-9]{8}\\.tmp$"));
    return form.match(fileName).hasMatch();
}

void sweepStaleTemporaries(const QString&) {}

TRemoveTemporariesOnSignals::TRemoveTemporariesOnSignals() = default;
TRemoveTemporariesOnSignals::~TRemoveTemporariesOnSignals() = default;
TRemoveFolderOnSignals::TRemoveFolderOnSignals(const QString&, const QStringList&) {}
TRemoveFolderOnSignals::~TRemoveFolderOnSignals() = default;

} // namespace tova
