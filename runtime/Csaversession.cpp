#include "Csaversession.h"

#include "Cerrors.h"
#include "Cfilemanage.h"
#include "Cregmanage.h"
#include "Cworkfolder.h"
#include "Cmessagehook.h"

namespace tova {

TSaverSession::TSaverSession(QString keyName)
    : m_keyName(std::move(keyName)), m_player(std::make_unique<TPlayer>(nullptr))
{
}

TSaverSession::~TSaverSession()
{
    cleanUp();
}

bool TSaverSession::setup(bool withMusic, const QString& sceneFile)
{
    m_data = std::make_unique<TData>();
    const bool smooth = m_data->RegManage().readInteger(m_keyName, QStringLiteral("smoothMotion"), 0) != 0;
    m_grow = m_data->RegManage().readInteger(m_keyName, QStringLiteral("growWithScreen"), 0) != 0;
    const QString file = sceneFile.isEmpty()
        ? m_data->RegManage().readString(m_keyName, QStringLiteral("dataname"), QString())
        : sceneFile;
    // No scene chosen yet: an idle saver, nothing to report. Any other failure is the reader's
    // error, and the caller decides how to show it.
    if (file.isEmpty())
        return false;
    auto scene = std::make_unique<TCharactorList>();
    loadSceneFile(file, *scene, TSceneUse::Play);
    m_scene = std::move(scene);
    m_sceneFile = file;
    m_player = std::make_unique<TPlayer>(m_scene.get());
    m_player->setSmooth(smooth);
    // Each view composes its background once: the picture is freed after each composition and
    // loaded again only for a size change or a new screen.
    m_player->setBackgroundGuard([this](const std::function<void()>& compose) { withBackGraphic(compose); });
    if (withMusic) {
        QString error;
        if (!m_player->startMusic(&error) && !error.isEmpty())
            printMessage(QStringLiteral("music not played: %1").arg(error));
    }
    return true;
}

void TSaverSession::withBackGraphic(const std::function<void()>& compose)
{
    TSetting& setting = m_scene->getSetting();
    try {
        setting.reloadBackGraphic();
    } catch (const std::exception& e) {
        // The work folder's copy went away: the background is composed without it.
        printMessage(QStringLiteral("background not reloaded: %1").arg(errorText(e)));
    }
    compose();
    setting.releaseBackGraphic();
}

void TSaverSession::fitPictures(int view, QSize device, double ratio)
{
    m_player->setPictureScale(view, pictureScaleFor(device, ratio, m_grow));
}

bool TSaverSession::mouseMoveCloses()
{
    if (!m_data)
        m_data = std::make_unique<TData>();
    bool ignore = false;
    try {
        ignore = m_data->RegManage().readBool(m_keyName, QStringLiteral("ignoreMouseMove"), false);
    } catch (const TError& e) {
        // A value of another type counts as missing, so the saver still ends by its rules.
        if (!m_reportedBadSetting)
            printMessage(e.message());
        m_reportedBadSetting = true;
    }
    if (ignore)
        return false;
    const bool closes = m_moveCount > 1;
    ++m_moveCount;
    return closes;
}

void TSaverSession::cleanUp()
{
    if (m_cleanedUp)
        return;
    m_cleanedUp = true;
    // The views' composers refer to the scene, so they go first; then the scene and the bitmaps.
    m_player->clear();
    m_scene.reset();
    try {
        deleteFolderFiles(getWorkPath());
    } catch (const std::exception& e) {
        printMessage(errorText(e));
    }
    m_data.reset();
}

} // namespace tova
