// Linux has no short names: the name Windows gives a file on a fresh volume, worked out from the
// folder's listing. (On Windows, GetShortPathName answers directly.)
#include "Cshortname.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <set>

namespace tova {
namespace {

bool isNameChar(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'-' || c == u'~';
}

bool allNameChars(const QString& s)
{
    return std::all_of(s.begin(), s.end(), isNameChar);
}

QString keepNameChars(const QString& s)
{
    QString out;
    for (QChar c : s)
        if (isNameChar(c))
            out += c;
    return out;
}

// A name that needs no generated short form: one to eight name characters, and at most one dot
// followed by at most three.
bool isShortName(const QString& fileName)
{
    const int dot = int(fileName.indexOf(u'.'));
    const QString stem = dot < 0 ? fileName : fileName.left(dot);
    const QString ext = dot < 0 ? QString() : fileName.mid(dot + 1);
    if (stem.isEmpty() || stem.size() > 8 || !allNameChars(stem))
        return false;
    if (dot >= 0 && (ext.isEmpty() || ext.size() > 3 || !allNameChars(ext)))
        return false;
    return true;
}

QString stemOf(const QString& fileName)
{
    const int dot = int(fileName.indexOf(u'.'));
    return dot < 0 ? fileName : fileName.left(dot);
}

// The basis of a generated name: the first six name characters of the part before the last dot,
// upper case; with its extension (the first three name characters after the last dot) it decides
// which files compete for the same numbers.
struct Basis {
    QString stem;
    QString ext;
    bool operator==(const Basis&) const = default;
};

Basis basisOf(const QString& fileName)
{
    const int dot = int(fileName.lastIndexOf(u'.'));
    // A leading dot does not start an extension.
    const QString main = dot > 0 ? fileName.left(dot) : fileName;
    const QString ext = dot > 0 ? fileName.mid(dot + 1) : QString();
    QString stem = keepNameChars(main).left(6).toUpper();
    // A name without any usable character still needs a name.
    if (stem.isEmpty())
        stem = QStringLiteral("SCENE");
    return {stem, keepNameChars(ext).left(3).toUpper()};
}

QString numbered(const QString& stem, int n)
{
    const QString tail = u'~' + QString::number(n);
    return stem.left(8 - int(tail.size())) + tail;
}

} // namespace

namespace {

// The names Windows gives the files of sceneFile's folder that compete with it (same basis, or
// a short name of that form), created one by one in name order on a fresh volume: short names
// taken as they are, then the generated ones. Returns sceneFile's own; others collects them all.
QString windowsNames(const QString& sceneFile, std::set<QString>* others)
{
    const QFileInfo info(sceneFile);
    const QString own = info.fileName();
    if (isShortName(own) && !others)
        return stemOf(own);
    const Basis basis = basisOf(own);
    const QDir dir = info.absoluteDir();
    QStringList names = dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    if (!names.contains(own))
        names << own;
    std::sort(names.begin(), names.end());
    std::set<QString> taken;
    for (const QString& other : names)
        if (isShortName(other)) {
            const Basis b{stemOf(other).toUpper(), keepNameChars(other.mid(stemOf(other).size() + 1)).toUpper()};
            if (b.ext == basis.ext)
                taken.insert(b.stem);
        }
    QString mine = isShortName(own) ? stemOf(own) : QString();
    for (const QString& other : names) {
        if (isShortName(other) || !(basisOf(other) == basis))
            continue;
        int n = 1;
        while (taken.count(numbered(basis.stem, n)))
            ++n;
        const QString name = numbered(basis.stem, n);
        if (other == own)
            mine = name;
        taken.insert(name);
    }
    if (others)
        *others = std::move(taken);
    return mine;
}

} // namespace

QString shortSceneName(const QString& sceneFile)
{
    return windowsNames(sceneFile, nullptr);
}

QString shortSceneName(const QString& sceneFile, const std::function<bool(const QString&)>& taken)
{
    std::set<QString> neighbours;
    const QString windows = windowsNames(sceneFile, &neighbours);
    if (!taken(windows))
        return windows;
    // Free means free of installed savers and of the names the folder's other files get, so that
    // two scenes of one folder never share a distribution folder.
    const QString stem = basisOf(QFileInfo(sceneFile).fileName()).stem;
    for (int n = 1;; ++n) {
        const QString name = numbered(stem, n);
        if (name != windows && !neighbours.count(name.toUpper()) && !taken(name))
            return name;
    }
}

} // namespace tova
