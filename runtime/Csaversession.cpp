#include "Csaversession.h"

#include "Cfilemanage.h"
#include "Cmidiplayer.h"
#include "Cregmanage.h"
#include "Cworkfolder.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tova {

TSaverSession::TSaverSession(QString keyName) : m_keyName(std::move(keyName)) {}

TSaverSession::~TSaverSession()
{
    cleanUp();
}

bool TSaverSession::setup(QSize size, const std::function<QImage()>& captureDesktop, bool withMusic,
                          const QString& sceneFile)
{
    m_data = std::make_unique<TData>();
    m_scene = std::make_unique<TCharactorList>();
    m_smooth = m_data->RegManage().readInteger(m_keyName, QStringLiteral("smoothMotion"), 0) != 0;

    const QString file = sceneFile.isEmpty()
        ? m_data->RegManage().readString(m_keyName, QStringLiteral("dataname"), QString())
        : sceneFile;
    // An empty name or a missing file is the reader's failure too; it reports it as such. The
    // black idle frame exists only when nothing plays.
    try {
        if (!loadSceneFile(file, *m_scene)) {
            makeIdleFrame(size);
            return false;
        }
        if (m_scene->getSetting().getBackType() == TSetting::BackDesktop && captureDesktop)
            m_desktop = captureDesktop();
        auto playback = std::make_unique<TPlayback>(*m_scene);
        playback->setup(size, m_desktop.isNull() ? nullptr : &m_desktop);
        m_playback = std::move(playback);
    } catch (...) {
        makeIdleFrame(size);
        throw;
    }
    // The background is composed: its picture is not needed until a size change.
    m_scene->getSetting().releaseBackGraphic();

    if (withMusic)
        startMusic();
    return true;
}

void TSaverSession::makeIdleFrame(QSize size)
{
    m_idleFrame = QImage(size, QImage::Format_RGB32);
    m_idleFrame.fill(Qt::black);
    m_idleDirty.assign(1, m_idleFrame.rect());
}

void TSaverSession::startMusic()
{
    const TSetting& setting = m_scene->getSetting();
    if (!setting.getUseBGM() || !QFile::exists(setting.getBGMFile()))
        return;
    // A saver must never stop at a box over the screen: without a sound device, or with a
    // file that does not play, it plays on in silence.
    try {
        auto music = std::make_unique<TMidiPlayer>();
        music->play(setting.getBGMFile(), true);
        m_music = std::move(music);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Tovadra: music not played: %s\n", e.what());
    }
}

const QImage& TSaverSession::tick()
{
    if (!m_playback)
        return m_idleFrame;
    return m_playback->tick();
}

const QImage& TSaverSession::smoothFrame(double elapsedTicks)
{
    if (!m_playback)
        return m_idleFrame;
    const double step = std::clamp(elapsedTicks - m_smoothClock, 0.0, 1.0);
    m_smoothClock = std::max(m_smoothClock, elapsedTicks);
    m_smoothPosition += step;
    const auto whole = qint64(std::floor(m_smoothPosition));
    while (m_playback->frameCount() < whole)
        m_playback->advance();
    return m_playback->composeBetween(m_playback->currentTick(), m_smoothPosition - double(whole),
                                      m_playback->pictureStep());
}

const QImage& TSaverSession::frame() const
{
    return m_playback ? m_playback->frame() : m_idleFrame;
}

const std::vector<QRect>& TSaverSession::dirtyRects() const
{
    return m_playback ? m_playback->dirtyRects() : m_idleDirty;
}

QRegion TSaverSession::dirtyRegion() const
{
    return m_playback ? m_playback->dirtyRegion() : QRegion(m_idleFrame.rect());
}

void TSaverSession::resize(QSize size)
{
    if (m_playback) {
        if (size == m_playback->frame().size())
            return;
        TSetting& setting = m_scene->getSetting();
        try {
            setting.reloadBackGraphic();
        } catch (const std::exception& e) {
            // The work folder's copy went away: the background is composed without it.
            std::fprintf(stderr, "Tovadra: background not reloaded: %s\n", e.what());
        }
        m_playback->resize(size, m_desktop.isNull() ? nullptr : &m_desktop);
        setting.releaseBackGraphic();
    } else if (size != m_idleFrame.size()) {
        makeIdleFrame(size);
    }
}

bool TSaverSession::mouseMoveCloses()
{
    if (!m_data)
        m_data = std::make_unique<TData>();
    if (m_data->RegManage().readBool(m_keyName, QStringLiteral("ignoreMouseMove"), false))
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
    m_music.reset();
    // The composer refers to the scene, so it goes first; then the scene and the bitmaps.
    m_playback.reset();
    m_scene.reset();
    m_desktop = QImage();
    m_idleFrame = QImage();
    try {
        deleteFolderFiles(getWorkPath());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Tovadra: %s\n", e.what());
    }
    m_data.reset();
}

} // namespace tova
