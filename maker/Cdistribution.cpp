#include "Cdistribution.h"
#include "Ctranslation.h"

#include "Ccharactor.h"
#include "Ccharactorlist.h"
#include "Ccp932.h"
#include "Cerrors.h"
#include "Cfilemanage.h"
#include "Cfolderops.h"
#include "Creplacefile.h"
#include "Cregmanage.h"
#include "Ctvfilestream.h"
#include "Cworkfolder.h"
#include "Cdatafiles.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <memory>

namespace tova {
namespace {

constexpr QFileDevice::Permissions kExecutable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                 QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                 QFileDevice::ExeOther;

void writeFileBytes(const QString& path, const QByteArray& text, std::optional<QFileDevice::Permissions> permissions = {})
{
    TReplaceFile out(path);
    if (out.file().write(text) != text.size())
        throw EWriteError(msg::writeError(path, msg::fileReason(path, errno)), out.file().errorString());
    if (permissions)
        out.setPermissions(*permissions);
    out.commit();
}

QString setupInfScript(const QString& n)
{
    const QStringList lines = {
        "[version]",
        "signature=\"$CHICAGO$\"",
        "",
        "[DefaultInstall]",
        "CopyFiles = INF.FILE,PROG.FILES,WIN.FILES",
        "AddReg = UNINST.REG,PROG.REG",
        "UpdateInis = PROG.GRP",
        "Uninstall = FILESREMOVE",
        "",
        "[FILESREMOVE]",
        "DelFiles = INF.FILE,PROG.FILES,WIN.FILES",
        // The copy's whole settings key goes, with what its dialog wrote there.
        "DelReg = UNINST.REG,PROG.REG,PROG.REG.REMOVE",
        "UpdateInis = PROG.GRP.REMOVE",
        "",
        "[UNINST.REG]",
        "HKLM,%UIREG%\\%ApliTitle%,,,",
        "HKLM,%UIREG%\\%ApliTitle%,DisplayName,,\"%RemoveTitle%\"",
        "HKLM,%UIREG%\\%ApliTitle%,UninstallString,,\"RunDll setupx.dll,InstallHinfSection FILESREMOVE 4 %InfName%\"",
        "",
        "[DefaultInstall.ntx86]",
        "CopyFiles = INF.FILE,PROG.FILES,WIN.FILES",
        "AddReg = UNINST.REG.NT,PROG.REG",
        "UpdateInis = PROG.GRP",
        "Uninstall = FILESREMOVENT",
        "",
        // 64-bit Windows takes the section decorated for its architecture, else the plain one
        // (whose uninstall command it cannot run).
        "[DefaultInstall.ntamd64]",
        "CopyFiles = INF.FILE,PROG.FILES,WIN.FILES",
        "AddReg = UNINST.REG.NT,PROG.REG",
        "UpdateInis = PROG.GRP",
        "Uninstall = FILESREMOVENT",
        "",
        "[FILESREMOVENT]",
        "DelFiles = INF.FILE,PROG.FILES,WIN.FILES",
        "DelReg = UNINST.REG.NT,PROG.REG,PROG.REG.REMOVE",
        "UpdateInis = PROG.GRP.REMOVE",
        "",
        "[UNINST.REG.NT]",
        "HKLM,%UIREG%\\%ApliTitle%,,,",
        "HKLM,%UIREG%\\%ApliTitle%,DisplayName,,\"%RemoveTitle%\"",
        // setupapi's InstallHinfSection is on every NT-based Windows (syssetup.dll's entry is
        // not); the INF installer removes no folders, so the product folder and its parent go
        // after it when they are empty.
        "HKLM,%UIREG%\\%ApliTitle%,UninstallString,,\"%11%\\cmd.exe /c \"\"%11%\\rundll32.exe setupapi.dll,InstallHinfSection "
        "FILESREMOVENT 132 %17%\\%InfName% & rd \"\"%16422%\\%ProgDir%\"\" & rd \"\"%16422%\\tovas\"\"\"\"\"",
        "",
        "",
        "[SourceDisksNames]",
        "55=\"%ApliTitle%\",\"\",1",
        "",
        "[DestinationDirs]",
        // Program Files by its directory id: a literal short name is not that folder everywhere.
        "PROG.FILES=16422,%ProgDir%",
        "WIN.FILES=10",
        "INF.FILE=17",
        "",
        "[SourceDisksFiles]",
        "SETUP.INF=55",
        n + ".sdt=55",
        n + ".scr=55",
        "",
        // Installed under a name of this scene's own, so scenes never replace each other's.
        "[INF.FILE]",
        "%InfName%,SETUP.INF",
        "",
        "[PROG.FILES]",
        n + ".sdt",
        "",
        "[WIN.FILES]",
        n + ".scr",
        "",
        "[PROG.REG]",
        "HKCU,\"Software\\Velmora\\tovaedit\\" + n + "\",\"dataname\",,\"%16422%\\%ProgDir%\\" + n + ".sdt\"",
        "",
        "[PROG.REG.REMOVE]",
        "HKCU,\"Software\\Velmora\\tovaedit\\" + n + "\"",
        "",
        "[Strings]",
        "UIREG=\"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\"",
        "ApliTitle = \"" + n + "\"",
        "ProgDir = \"tovas\\" + n + "\"",
        "InfName = \"TOVA-" + n + ".INF\"",
        "GrpName = \"\"",
        " = \"\"",
        "RemoveTitle = \"" + n + QStringLiteral("(アンインストール)\""),
    };
    // Every line ends with a line feed but the last.
    return lines.join(u'\n');
}

} // namespace

QString installedSaversFolder()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/tovadra");
}

QString sceneOrigin(const QString& sceneFile)
{
    const QByteArray path = QFile::encodeName(QFileInfo(sceneFile).absoluteFilePath());
    return QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(16));
}

QString distributionName(const QString& sceneFile)
{
    // The savers install.sh has put in place, by upper-case name (Windows does not tell case
    // apart), with the scene each came from; a program without its folder came from nobody known.
    std::map<QString, QString> installed;
    const QString folder = installedSaversFolder();
    for (const QString& n : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        QFile f(folder + u'/' + n + QStringLiteral("/origin"));
        installed[n.toUpper()] = f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.read(64).trimmed()) : QString();
    }
    for (const QString& n : QDir(QDir::homePath() + QStringLiteral("/.local/bin")).entryList({QStringLiteral("*.scr")}, QDir::Files | QDir::System)) {
        const QString key = n.chopped(4).toUpper();
        if (!installed.count(key))
            installed[key] = QString();
    }
    const QString origin = sceneOrigin(sceneFile);
    return shortSceneName(sceneFile, [&](const QString& name) {
        const auto it = installed.find(name.toUpper());
        return it != installed.end() && it->second != origin;
    });
}

QString distributionFolder(const QString& sceneFile)
{
    return QFileInfo(sceneFile).absolutePath() + QStringLiteral("/dist/") + distributionName(sceneFile);
}

QString findRuntime(TRegManage* settings)
{
    // A place the user named is the only one looked at: finding another runtime instead would
    // hand out a program the user did not choose.
    auto named = [](const QString& path) {
        if (!QFileInfo(path).isFile())
            throw EFOpenError(translate("tova::Distribution", "スクリーンセーバ本体 %1 が見つからないため、配布ファイルを作成できません。").arg(path));
        return path;
    };
    const QByteArray env = qgetenv("TOVA_RUNTIME");
    if (!env.isEmpty())
        return named(QFile::decodeName(env));
    if (settings) {
        const QString path = settings->readString(QStringLiteral("main"), QStringLiteral("runtime"), {});
        if (!path.isEmpty())
            return named(path);
    }
    return named(QCoreApplication::applicationDirPath() + QStringLiteral("/Tova.scr"));
}

QByteArray setupInfText(const QString& name)
{
    // UTF-16 (little-endian, with its byte-order mark): the one encoding every Windows reads an
    // INF in whatever its own code page, so the Japanese display name never turns to mojibake.
    const QString script = setupInfScript(name);
    QByteArray text("\xFF\xFE", 2);
    for (const QChar c : script) {
        const char16_t u = c.unicode();
        text.append(char(u & 0xFF)).append(char(u >> 8));
    }
    return text;
}

namespace {

// The basis of the names install.sh generates on the receiving machine (STEM~1, STEM~2, ...):
// the short name without its own "~N", in upper case, at most six characters.
QString generatedNameStem(const QString& name)
{
    QString stem = name;
    static const QRegularExpression numberedTail(QStringLiteral("~[0-9]+$"));
    stem.remove(numberedTail);
    stem = stem.toUpper().left(6);
    return stem.isEmpty() ? QStringLiteral("SCENE") : stem;
}

// A script template of the maker's data filled in for one distribution.
QByteArray fillScript(const QString& templateName, const QString& name, const QString& origin)
{
    const QString path = makerDataFile(templateName);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(msg::cannotOpen(path), f.errorString());
    QByteArray s = f.readAll();
    // The short name and the origin hold only letters, digits, '_', '-' and '~': safe between
    // the templates' single quotes.
    s.replace("@NAME@", name.toUtf8());
    s.replace("@STEM@", generatedNameStem(name).toUtf8());
    s.replace("@ORIGIN@", origin.toUtf8());
    return s;
}

} // namespace

QByteArray installScriptText(const QString& name, const QString& origin)
{
    return fillScript(QStringLiteral("install.sh.in"), name, origin);
}

QByteArray uninstallScriptText(const QString& name, const QString& origin)
{
    return fillScript(QStringLiteral("uninstall.sh.in"), name, origin);
}

namespace {

const char* const kProducedSuffixes[] = {".sdt", ".scr"};
const char* const kProducedNames[] = {"setup.inf", "install.sh", "uninstall.sh"};

// What a build puts in a distribution folder, and so all a new build removes from it.
QStringList builtEntries(const QString& name)
{
    QStringList names;
    for (const char* suffix : kProducedSuffixes)
        names << name + QLatin1String(suffix);
    for (const char* n : kProducedNames)
        names << QLatin1String(n);
    return names;
}

// Reads sceneFile with the scene reader, so that only a scene is ever handed out; any copies the
// reader made in the work folder are removed again.
void checkIsScene(const QString& sceneFile)
{
    QStringList made;
    QString reason;
    {
        TCharactorList probe;
        try {
            loadSceneFile(sceneFile, probe, TSceneUse::Play);
        } catch (const TError& e) {
            reason = e.text();
        }
        // Only the legacy reader writes files; nothing here asks for more.
        auto written = [](const std::shared_ptr<const TSceneFile>& f) { return f ? f->writtenPath() : QString(); };
        for (int i = 0; i < probe.getCount(); ++i)
            for (int j = 0; j < TCharactor::SlotCount; ++j)
                made << written(probe.getCharactor(i)->getGraphicSource(j));
        made << written(probe.getSetting().getBackSource()) << written(probe.getSetting().getBGMSource());
    }
    for (const QString& f : made)
        if (!f.isEmpty() && f.startsWith(getWorkPath()))
            QFile::remove(f);
    if (!reason.isEmpty())
        throw EFOpenError(translate("tova::Distribution", "%1 はシーンファイルとして読み込めないため、配布ファイルを作成できません。").arg(sceneFile),
                          reason);
}

// Refused before anything is built or removed: an earlier result that holds a file of the user's
// is left as it is.
void checkReplaceable(const QString& outputFolder, const QStringList& entries)
{
    const QFileInfo info(outputFolder);
    if (info.isSymLink() || !info.isDir())
        return;
    const QStringList there = QDir(outputFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& n : there)
        if (!entries.contains(n))
            throw EFCreateError(msg::cannotCreate(outputFolder), translate("tova::Errors", "配布ファイル以外のファイルがフォルダにあります"));
}

// Folders of builds that were killed (".NAME.XXXXXX" beside the output folder): a folder whose
// temporary files nobody holds any more and that has not changed for a minute is ours to remove.
void sweepStaleBuilds(const QString& parent, const QString& name, const QStringList& entries)
{
    const QRegularExpression form(QStringLiteral("^\\.") + QRegularExpression::escape(name) + QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    const QDir dir(parent);
    for (const QString& n : dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (!form.match(n).hasMatch())
            continue;
        const QString path = dir.filePath(n);
        const QFileInfo info(path);
        if (info.isSymLink() || !info.isDir() || info.lastModified().secsTo(QDateTime::currentDateTime()) < 60)
            continue;
        sweepStaleTemporaries(path);
        removeFolderEntries(path, entries);
    }
}

} // namespace

bool MakeDistributionFile(const QString& sceneFile, const QString& outputFolder, TRegManage* settings)
{
    if (!QFileInfo(sceneFile).isFile())
        return false;
    checkIsScene(sceneFile);
    // Found first, so a missing runtime builds nothing rather than half a distribution.
    std::unique_ptr<TData> own;
    if (!settings) {
        own = std::make_unique<TData>();
        settings = &own->RegManage();
    }
    const QString runtime = findRuntime(settings);
    const QString name = distributionName(sceneFile);
    const QString origin = sceneOrigin(sceneFile);
    // A distribution holds the runtime of the system it was made on: made on Windows, its program
    // is a Windows program, and the Linux installer scripts would only mislead.
#ifdef Q_OS_WIN
    constexpr bool withLinuxScripts = false;
#else
    constexpr bool withLinuxScripts = true;
#endif
    const QByteArray install = withLinuxScripts ? installScriptText(name, origin) : QByteArray();
    const QByteArray uninstall = withLinuxScripts ? uninstallScriptText(name, origin) : QByteArray();

    // The files are made in a fresh folder of our own beside the output folder, which nobody can
    // have prepared with links, and the finished folder replaces the output folder in one rename
    // (an earlier build's folder loses only the files a build makes; a link or a file in its
    // place goes as itself, never what it points to).
    const QStringList entries = builtEntries(name);
    checkReplaceable(outputFolder, entries);
    const QString parent = QFileInfo(outputFolder).absolutePath();
    sweepStaleBuilds(parent, name, entries);
    const QString building = makeFreshFolder(parent, u'.' + name + u'.');
    // A signal (the command line's) takes the half-built folder with it.
    const TRemoveFolderOnSignals onSignals(building, entries);
    struct Discard {
        QString folder;
        QStringList entries;
        bool keep = false;
        ~Discard() { if (!keep) removeFolderEntries(folder, entries); }
    } discard{building, entries};

    const QString out = building + u'/';
    copyFile(sceneFile, out + name + QStringLiteral(".sdt"));
    copyFile(runtime, out + name + QStringLiteral(".scr"));
    QFile::setPermissions(out + name + QStringLiteral(".scr"),
                          QFile::permissions(out + name + QStringLiteral(".scr")) | QFileDevice::ExeOwner |
                              QFileDevice::ExeGroup | QFileDevice::ExeOther);
    writeFileBytes(out + QStringLiteral("setup.inf"), setupInfText(name));
    if (withLinuxScripts) {
        writeFileBytes(out + QStringLiteral("install.sh"), install, kExecutable);
        writeFileBytes(out + QStringLiteral("uninstall.sh"), uninstall, kExecutable);
    }
    replaceWithFolder(building, outputFolder, entries);
    discard.keep = true;
    return true;
}

} // namespace tova
