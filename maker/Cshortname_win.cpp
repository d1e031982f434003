// Windows gives files their short (8.3) names itself: GetShortPathName answers. A volume that keeps
// no short names answers with the long name; a name is then made the way Windows makes them.
#include "Cshortname.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <algorithm>

namespace tova {
namespace {

bool isNameChar(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'-' || c == u'~';
}

QString stemOf(const QString& fileName)
{
    const int dot = int(fileName.lastIndexOf(u'.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

// Only names of these characters go into setup.inf, scripts and settings sections.
bool usable(const QString& stem)
{
    return !stem.isEmpty() && stem.size() <= 8 && std::all_of(stem.begin(), stem.end(), isNameChar);
}

QString systemShortStem(const QString& sceneFile)
{
    const std::wstring path = QDir::toNativeSeparators(QFileInfo(sceneFile).absoluteFilePath()).toStdWString();
    wchar_t buffer[MAX_PATH * 2];
    const DWORD n = GetShortPathNameW(path.c_str(), buffer, DWORD(std::size(buffer)));
    if (n == 0 || n >= std::size(buffer))
        return QString();
    return stemOf(QFileInfo(QString::fromWCharArray(buffer, int(n))).fileName());
}

// The first six name characters in upper case with ~1, ~2, ...: the first that no other file of
// the folder answers to and that taken() leaves free.
QString generated(const QString& sceneFile, const std::function<bool(const QString&)>& taken)
{
    const QFileInfo info(sceneFile);
    QString stem;
    for (QChar c : stemOf(info.fileName()))
        if (isNameChar(c) && stem.size() < 6)
            stem += c.toUpper();
    if (stem.isEmpty())
        stem = QStringLiteral("SCENE");
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    for (int n = 1;; ++n) {
        const QString tail = u'~' + QString::number(n);
        const QString name = stem.left(8 - int(tail.size())) + tail;
        const QFileInfo other(info.absoluteDir().filePath(name + suffix));
        const bool someoneElse = other.exists() && systemShortStem(other.absoluteFilePath()) != systemShortStem(sceneFile);
        if (!someoneElse && !taken(name))
            return name;
    }
}

} // namespace

QString shortSceneName(const QString& sceneFile)
{
    return shortSceneName(sceneFile, [](const QString&) { return false; });
}

QString shortSceneName(const QString& sceneFile, const std::function<bool(const QString&)>& taken)
{
    const QString real = systemShortStem(sceneFile);
    if (usable(real) && !taken(real))
        return real;
    return generated(sceneFile, taken);
}

} // namespace tova
