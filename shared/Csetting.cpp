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
    copy->BackGraphic = BackGraphic ? std::make_unique<TPicture>(*BackGraphic) : nullptr;
    copy->UseBGM = UseBGM;
    copy->BGMName = BGMName;
    copy->BGMFile = BGMFile;
    return copy;
}

bool TSetting::sameAs(const TSetting& other) const
{
    return BackType == other.BackType && BackColor == other.BackColor && BackFile == other.BackFile
        && UseBGM == other.UseBGM && BGMName == other.BGMName && BGMFile == other.BGMFile;
}

void TSetting::setBackFile(const QString& path, const QString& shownName, const QByteArray* bytes)
{
    if (!QFileInfo(path).isFile()) {
        // The name goes with the picture: a name kept alone would show the old file in the
        // background window while the next save drops the background.
        BackGraphic.reset();
        BackFile.clear();
        return;
    }
    const QString copy = copyFileUnique(path, getWorkPath() + QFileInfo(path).fileName());
    std::unique_ptr<TPicture> picture =
        TPicture::loadFromFile(copy, shownName.isEmpty() ? QDir::toNativeSeparators(path) : shownName, bytes);
    BackFile = copy;
    BackGraphic = std::move(picture);
}

void TSetting::reloadBackGraphic()
{
    if (!BackGraphic && !BackFile.isEmpty())
        BackGraphic = TPicture::loadFromFile(BackFile);
}

void TSetting::setBGMFile(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return;
    BGMFile = copyFileUnique(path, getWorkPath() + QFileInfo(path).fileName());
}

} // namespace tova
