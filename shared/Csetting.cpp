/*
 * Holds a scene's background and music settings, each kept as a shared work-folder file, with the
 * background also held as a decoded picture. setBackFile and setBGMFile copy a chosen file into
 * the work folder. setBackSource decodes the background, and releaseBackGraphic with
 * reloadBackGraphic let a player free the picture and restore it from the file. clone shares the
 * file objects for undo.
 */
#include "Csetting.h"

#include "Cworkfolder.h"

#include <QDir>
#include <QFileInfo>

namespace tova {

TSetting::TSetting() : BGMName(QStringLiteral("BGM")) {}
TSetting::~TSetting() = default;

std::unique_ptr<TSetting> TSetting::clone() const
{
    auto copy = std::make_unique<TSetting>();
    copy->BackType = BackType;
    copy->BackColor = BackColor;
    copy->BackFile = BackFile;
    // Only the picture gets a new object, through TPicture's copy constructor; the two file
    // pointers are shared with the original.
    copy->BackGraphic = BackGraphic ? std::make_unique<TPicture>(*BackGraphic) : nullptr;
    copy->UseBGM = UseBGM;
    copy->BGMName = BGMName;
    copy->BGMFile = BGMFile;
    return copy;
}

bool TSetting::sameAs(const TSetting& other) const
{
    // BackGraphic is left out, so a setting whose picture a player released still compares equal.
    return BackType == other.BackType && BackColor == other.BackColor && BackFile == other.BackFile
        && UseBGM == other.UseBGM && BGMName == other.BGMName && BGMFile == other.BGMFile;
}

void TSetting::setBackFile(const QString& path, const QString& shownName)
{
    if (!QFileInfo(path).isFile()) {
        // The name goes with the picture: a name kept alone would show the old file in the
        // background window while the next save drops the background.
        BackGraphic.reset();
        BackFile.reset();
        return;
    }
    setBackSource(TSceneFile::copyOf(path, getWorkPath() + QFileInfo(path).fileName()),
                  shownName.isEmpty() ? QDir::toNativeSeparators(path) : shownName);
}

void TSetting::setBackSource(std::shared_ptr<const TSceneFile> file, const QString& shownName)
{
    // The picture is decoded before either member changes, so if loadPicture throws, the file and
    // the picture keep their old values together.
    std::unique_ptr<TPicture> picture = file ? loadPicture(file, shownName) : nullptr;
    BackFile = std::move(file);
    BackGraphic = std::move(picture);
}

QString TSetting::getBackFile() const
{
    return BackFile ? BackFile->path() : QString();
}

void TSetting::reloadBackGraphic()
{
    // Decodes again only when the picture was released and a file exists; a picture already
    // present is kept.
    if (!BackGraphic && BackFile)
        BackGraphic = loadPicture(BackFile);
}

void TSetting::setBGMFile(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return;
    BGMFile = TSceneFile::copyOf(path, getWorkPath() + QFileInfo(path).fileName());
}

QString TSetting::getBGMFile() const
{
    return BGMFile ? BGMFile->path() : QString();
}

} // namespace tova
