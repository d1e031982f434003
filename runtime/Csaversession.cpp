#include "Csaversession.h"

#include "Cerrors.h"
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
    // No scene chosen yet: an idle saver, nothing to report. Any other failure is the reader's
    // error, and the caller decides how to show it. The black idle frame exists only when
    // nothing plays.
    if (file.isEmpty()) {
        makeIdleFrame(size);
        return false;
    }
    try {
        loadSceneFile(file, *m_scene);
        if (m_scene->getSetting().getBackType() == TSetting::BackDesktop && captureDesktop)
            m_desktop = captureDesktop();
        auto playback = std::make_unique<TPlayback>(*m_scene);
        playback->setup(size, m_desktop.isNull() ? nullptr : &m_desktop);
        m_playback = std::move(playback);
    } catch (...) {
        makeIdleFrame(size);
        throw;
    }
    // The background is composed: its picture is not needed until a size change or a new screen.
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
    // The other screens show the tick the first area is about to compose, so all agree.
    for (auto& [number, view] : m_views)
        view.playback->composeAt(m_playback->currentTick(), m_playback->pictureStep());
    return m_playback->tick();
}

namespace {

QImage blackImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

} // namespace

int TSaverSession::addView(QSize size, const std::function<QImage()>& captureDesktop)
{
    View view;
    view.idleFrame = blackImage(size);
    if (m_playback) {
        if (m_scene->getSetting().getBackType() == TSetting::BackDesktop && captureDesktop)
            view.desktop = captureDesktop();
        view.playback = std::make_unique<TPlayback>(*m_scene);
        withBackGraphic([&] { view.playback->setup(size, view.desktop.isNull() ? nullptr : &view.desktop); });
        // A screen added while playing shows a frame at once, not black until the next tick.
        view.playback->composeAt(m_playback->currentTick(), m_playback->pictureStep());
    }
    const int number = m_nextView++;
    m_views.emplace(number, std::move(view));
    return number;
}

void TSaverSession::resizeView(int number, QSize size)
{
    const auto it = m_views.find(number);
    if (it == m_views.end())
        return;
    View& view = it->second;
    if (view.playback)
        withBackGraphic([&] { view.playback->resize(size, view.desktop.isNull() ? nullptr : &view.desktop); });
    else if (size != view.idleFrame.size())
        view.idleFrame = blackImage(size);
}

void TSaverSession::removeView(int number)
{
    m_views.erase(number);
}

const QImage& TSaverSession::viewFrame(int number) const
{
    static const QImage none;
    const auto it = m_views.find(number);
    if (it == m_views.end())
        return none;
    return it->second.playback ? it->second.playback->frame() : it->second.idleFrame;
}

const QImage& TSaverSession::smoothFrame(double elapsedTicks)
{
    if (!m_playback)
        return m_idleFrame;
    const double f = m_smoothClock.advanceTo(*m_playback, elapsedTicks);
    for (auto& [number, view] : m_views)
        view.playback->composeBetween(m_playback->currentTick(), f, m_playback->pictureStep());
    return m_playback->composeBetween(m_playback->currentTick(), f, m_playback->pictureStep());
}

const QImage& TSaverSession::frame() const
{
    return m_playback ? m_playback->frame() : m_idleFrame;
}

const std::vector<QRect>& TSaverSession::dirtyRects() const
{
    return m_playback ? m_playback->dirtyRects() : m_idleDirty;
}

const std::vector<QRect>& TSaverSession::viewDirtyRects(int number) const
{
    const auto it = m_views.find(number);
    if (it == m_views.end() || !it->second.playback)
        return m_idleDirty;
    return it->second.playback->dirtyRects();
}

bool TSaverSession::composeInto(QImage target)
{
    return m_playback && m_playback->composeInto(std::move(target));
}

bool TSaverSession::composeViewInto(int number, QImage target)
{
    const auto it = m_views.find(number);
    return it != m_views.end() && it->second.playback && it->second.playback->composeInto(std::move(target));
}

void TSaverSession::resize(QSize size)
{
    if (m_playback) {
        if (size == m_playback->frame().size())
            return;
        withBackGraphic([&] { m_playback->resize(size, m_desktop.isNull() ? nullptr : &m_desktop); });
    } else if (size != m_idleFrame.size()) {
        makeIdleFrame(size);
    }
}

void TSaverSession::withBackGraphic(const std::function<void()>& compose)
{
    TSetting& setting = m_scene->getSetting();
    try {
        setting.reloadBackGraphic();
    } catch (const std::exception& e) {
        // The work folder's copy went away: the background is composed without it.
        std::fprintf(stderr, "Tovadra: background not reloaded: %s\n", e.what());
    }
    compose();
    setting.releaseBackGraphic();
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
            std::fprintf(stderr, "Tovadra: %s\n", e.message().toLocal8Bit().constData());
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
    m_music.reset();
    // The composers refer to the scene, so they go first; then the scene and the bitmaps.
    m_views.clear();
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
