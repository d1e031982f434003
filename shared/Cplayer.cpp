#include "Cplayer.h"
#include "Ctranslation.h"

#include "Cerrors.h"
#include "Cmessagehook.h"
#include "Cmidiplayer.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cmath>

namespace tova {

TPlayer::TPlayer(const TCharactorList* scene) : m_scene(scene)
{
    if (m_scene)
        m_clock.loop = TPlayback::loopTicks(m_scene->getLoopTime());
    m_timer.setInterval(TPlayback::TimerInterval);
    // No exception crosses Qt's event loop: a frame that fails stops the player, said once.
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        try {
            nextFrame();
        } catch (const std::exception& e) {
            m_running = false;
            m_timer.stop();
            printMessage(errorText(e));
        }
    });
}

TPlayer::~TPlayer()
{
    clear();
}

void TPlayer::setBackgroundGuard(std::function<void(const std::function<void()>&)> withBackground)
{
    m_withBackground = std::move(withBackground);
}

TPlayer::View* TPlayer::find(int view)
{
    const auto it = m_views.find(view);
    return it == m_views.end() ? nullptr : &it->second;
}

const TPlayer::View* TPlayer::find(int view) const
{
    const auto it = m_views.find(view);
    return it == m_views.end() ? nullptr : &it->second;
}

const QImage* TPlayer::desktopFor(View& view, QSize size)
{
    if (view.desktop.isNull())
        return nullptr;
    if (view.desktop.size() == size)
        return &view.desktop;
    // Positions scale with the view, so the desktop does too.
    view.desktopSized = view.desktop.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return &view.desktopSized;
}

void TPlayer::setUp(View& view, QSize size, QImage target)
{
    if (!view.playback) {
        if (view.idleFrame.size() != size) {
            view.idleFrame = QImage(size, QImage::Format_RGB32);
            view.idleFrame.fill(Qt::black);
        }
        // Idle views are black and never change: each frame is put whole.
        view.idleDirty.assign(1, view.idleFrame.rect());
        return;
    }
    auto compose = [&] { view.playback->setup(size, desktopFor(view, size), std::move(target)); };
    if (m_withBackground)
        m_withBackground(compose);
    else
        compose();
}

int TPlayer::addView(QSize size, const std::function<QImage()>& desktop, TPlayerView* presenter)
{
    View view;
    view.presenter = presenter;
    if (m_scene) {
        if (m_scene->getSetting().getBackType() == TSetting::BackDesktop && desktop)
            view.desktop = desktop();
        view.playback = std::make_unique<TPlayback>(*m_scene);
    }
    // The first frame is composed where the view shows it, not copied there.
    setUp(view, size, view.playback && presenter ? presenter->frameMemory(size) : QImage());
    // A view added while playing shows the current tick at once, not black until the next.
    if (view.playback && m_composedOnce)
        view.playback->composeAt(m_clock.tick, m_clock.pictureStep);
    const int number = m_nextView++;
    m_views.emplace(number, std::move(view));
    updateTimer();
    return number;
}

void TPlayer::removeView(int view)
{
    m_views.erase(view);
    updateTimer();
}

void TPlayer::resizeView(int number, QSize size)
{
    View* view = find(number);
    if (!view || size == frame(number).size())
        return;
    setUp(*view, size);
    if (view->playback && m_composedOnce)
        view->playback->composeAt(m_clock.tick, m_clock.pictureStep);
}

void TPlayer::setPictureScale(int number, double scale)
{
    View* view = find(number);
    if (!view || !view->playback || view->playback->pictureScale() == scale)
        return;
    view->playback->setPictureScale(scale);
    if (m_composedOnce)
        view->playback->composeAt(m_clock.tick, m_clock.pictureStep);
}

QSize devicePixels(QSize logical, double ratio)
{
    if (!(ratio > 0) || ratio == 1.0)
        return logical;
    // Qt rounds a native size to the nearest logical one: the native one is within half a
    // logical pixel above, so one device pixel more is clipped rather than one less left bare.
    return QSize(int(std::ceil(logical.width() * ratio - 1e-6)), int(std::ceil(logical.height() * ratio - 1e-6)));
}

QRect logicalCover(const QRect& device, double ratio)
{
    if (!(ratio > 0) || ratio == 1.0 || device.isEmpty())
        return device;
    const int x0 = int(std::floor(device.left() / ratio));
    const int y0 = int(std::floor(device.top() / ratio));
    const int x1 = int(std::ceil((device.right() + 1) / ratio));
    const int y1 = int(std::ceil((device.bottom() + 1) / ratio));
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
}

QRect deviceCover(const QRect& logical, double ratio, QSize device)
{
    if (!(ratio > 0) || ratio == 1.0 || logical.isEmpty())
        return logical & QRect(QPoint(0, 0), device);
    const int x0 = int(std::floor(logical.left() * ratio));
    const int y0 = int(std::floor(logical.top() * ratio));
    const int x1 = int(std::ceil((logical.right() + 1) * ratio));
    const int y1 = int(std::ceil((logical.bottom() + 1) * ratio));
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1)) & QRect(QPoint(0, 0), device);
}

double pictureScaleFor(QSize device, double ratio, bool grow)
{
    if (!(ratio > 0))
        ratio = 1.0;
    if (!grow || device.isEmpty())
        return ratio;
    return std::min(double(device.width()) / GrowReference.width(), double(device.height()) / GrowReference.height());
}

double desktopScale()
{
    const QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    return screen ? screen->devicePixelRatio() : 1.0;
}

const QImage& TPlayer::frame(int number) const
{
    static const QImage none;
    const View* view = find(number);
    if (!view)
        return none;
    return view->playback ? view->playback->frame() : view->idleFrame;
}

const std::vector<QRect>& TPlayer::dirtyRects(int number) const
{
    static const std::vector<QRect> none;
    const View* view = find(number);
    if (!view)
        return none;
    return view->playback ? view->playback->dirtyRects() : view->idleDirty;
}

bool TPlayer::composeInto(int number, QImage target)
{
    View* view = find(number);
    return view && view->playback && view->playback->composeInto(std::move(target));
}

const TPlayback* TPlayer::playback(int number) const
{
    const View* view = find(number);
    return view ? view->playback.get() : nullptr;
}

void TPlayer::setSmooth(bool on)
{
    if (on == m_smooth)
        return;
    m_smooth = on;
    // The clock of smooth motion starts now, its positions going on from the tick shown.
    m_smoothClock = TSmoothClock();
    m_elapsed.start();
    m_timer.setInterval(interval(m_refreshRate));
    m_timer.setTimerType(on ? Qt::PreciseTimer : Qt::CoarseTimer);
}

int TPlayer::interval(double refreshRate) const
{
    return m_smooth ? TSmoothClock::interval(refreshRate) : TPlayback::TimerInterval;
}

void TPlayer::composeAll(double f)
{
    for (auto& [number, view] : m_views)
        if (view.playback && !view.paused)
            view.playback->composeBetween(m_clock.tick, f, m_clock.pictureStep);
    m_composedOnce = true;
}

void TPlayer::presentAll()
{
    for (auto& [number, view] : m_views)
        if (view.presenter && !view.paused)
            view.presenter->present(frame(number), dirtyRects(number));
}

bool TPlayer::allPaused() const
{
    if (m_views.empty())
        return false;
    for (const auto& [number, view] : m_views)
        if (!view.paused)
            return false;
    return true;
}

void TPlayer::updateTimer()
{
    const bool tick = m_running && !allPaused();
    if (tick == m_timer.isActive())
        return;
    if (tick)
        m_timer.start();
    else
        m_timer.stop();
}

void TPlayer::setViewPaused(int number, bool paused)
{
    View* view = find(number);
    if (!view || view->paused == paused)
        return;
    view->paused = paused;
    if (!paused && view->playback && m_composedOnce) {
        // The frame it shows is of an older tick: the current one, presented whole.
        if (view->presenter)
            view->presenter->prepareFrame();
        view->playback->composeAt(m_clock.tick, m_clock.pictureStep);
        if (view->presenter)
            view->presenter->present(view->playback->frame(), {view->playback->frame().rect()});
    }
    updateTimer();
}


void TPlayer::step(double elapsedTicks)
{
    // The frames may be the very memory a display server reads the last ones from.
    for (auto& [number, view] : m_views)
        if (view.presenter && !view.paused)
            view.presenter->prepareFrame();
    if (!m_scene) {
        presentAll();
        return;
    }
    if (m_smooth) {
        composeAll(m_smoothClock.advanceTo(m_clock, elapsedTicks));
    } else {
        // The frame of the current tick, then on to the next.
        composeAll(0);
        m_clock.advance();
    }
    presentAll();
}

void TPlayer::nextFrame()
{
    step(m_elapsed.isValid() ? double(m_elapsed.nsecsElapsed()) / 1e8 : 0.0);
}

void TPlayer::start(double refreshRate)
{
    m_refreshRate = refreshRate;
    m_timer.setInterval(interval(refreshRate));
    m_timer.setTimerType(m_smooth ? Qt::PreciseTimer : Qt::CoarseTimer);
    m_elapsed.start();
    step(0);
    m_running = m_scene != nullptr;
    updateTimer();
}

void TPlayer::stop()
{
    m_running = false;
    m_timer.stop();
}

const QImage& TPlayer::frameAt(int number, qint64 tick, double f)
{
    View* view = find(number);
    if (!view || !view->playback)
        return frame(number);
    // Going back: the clock counts again from the first tick (the composer draws any tick
    // after any other).
    if (tick < m_clock.frameCount)
        m_clock = TTickClock{0, 0, 0, m_clock.loop};
    while (m_clock.frameCount < tick)
        m_clock.advance();
    view->playback->composeBetween(m_clock.tick, f, m_clock.pictureStep);
    m_composedOnce = true;
    return view->playback->frame();
}

bool TPlayer::startMusic(QString* error)
{
    if (!m_scene)
        return false;
    const TSetting& setting = m_scene->getSetting();
    if (!setting.getUseBGM() || !setting.getBGMSource())
        return false;
    // A player must never stop at a box over the screen: without a sound device, with a file
    // that does not play, or music that cannot be written to the work folder (a full disk), it
    // plays on in silence.
    try {
        if (!QFileInfo(setting.getBGMFile()).isFile())
            return false;
        auto music = std::make_unique<TMidiPlayer>();
        music->play(setting.getBGMFile(), true);
        m_music = std::move(music);
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromLocal8Bit(e.what());
        return false;
    }
}

void TPlayer::stopMusic()
{
    m_music.reset();
}

void TPlayer::clear()
{
    m_running = false;
    m_timer.stop();
    m_music.reset();
    m_views.clear();
    m_scene = nullptr;
}

QImage grabScreenDesktop(QScreen* screen)
{
    QImage desktop;
    // A Wayland compositor shows no client what others draw. Elsewhere grabWindow(0) takes the
    // screen's own area of the desktop; our windows are not shown yet, so it shows what was there.
    if (screen && !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        desktop = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    static bool told = false;
    if (desktop.isNull() && !told) {
        told = true;
        printMessage(translate("tova::Runtime", "この画面ではデスクトップを取り込めないため、背景を黒にします"));
    }
    return desktop;
}

} // namespace tova
