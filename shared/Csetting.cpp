#include "Csetting.h"

#include "Cworkfolder.h"

#include <QFileInfo>

namespace tova {

TSetting::TSetting() : BGMName(QStringLiteral("BGM")) {}
TSetting::~TSetting() = default;

void TSetting::setBackFile(const QString& path)
{
    BackGraphic.reset();
    if (!QFileInfo(path).isFile())
        return;
    const QString copy = copyFileUnique(path, getWorkPath() + QFileInfo(path).fileName());
    BackFile = copy;
    BackGraphic = TPicture::loadFromFile(copy);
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
