#include "Cpreview.h"

#include "Cmidiplayer.h"

#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

namespace tova {

TPreviewForm::TPreviewForm(const TCharactorList& scene, QWidget* parent, bool withMusic, bool smooth)
    : QDialog(parent), m_scene(scene), m_playback(scene), m_withMusic(withMusic)
{
    setWindowTitle(tr("プレビュー"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The window is all picture: its one option lives in its context menu.
    m_smoothAction = new QAction(tr("なめらかに動かす"), this);
    m_smoothAction->setObjectName(QStringLiteral("mSmoothMotion"));
    m_smoothAction->setCheckable(true);
    connect(m_smoothAction, &QAction::toggled, this, &TPreviewForm::setSmooth);
    addAction(m_smoothAction);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(&m_timer, &QTimer::timeout, this, &TPreviewForm::tickOnce);
    m_timer.setInterval(TPlayback::TimerInterval);
    setSmooth(smooth);
    resize(DefaultWidth, DefaultHeight);
    // The transparent kind shows the desktop as it was when playback started.
    if (scene.getSetting().getBackType() == TSetting::BackDesktop) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            m_desktop = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    }
    m_playback.setup(size(), desktopFor(size()));
}

TPreviewForm::~TPreviewForm() = default;

const QImage* TPreviewForm::desktopFor(QSize size)
{
    if (m_desktop.isNull())
        return nullptr;
    // Positions scale with the window, so the desktop does too.
    m_desktopScaled = m_desktop.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return &m_desktopScaled;
}

void TPreviewForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_timer.start();
    const TSetting& s = m_scene.getSetting();
    if (m_withMusic && s.getUseBGM() && QFileInfo(s.getBGMFile()).isFile()) {
        try {
            m_music = std::make_unique<TMidiPlayer>();
            m_music->play(s.getBGMFile(), true);
        } catch (const std::exception&) {
            // As in the screen saver: a file that does not play leaves the preview silent.
            m_music.reset();
        }
    }
    tickOnce();
}

void TPreviewForm::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    m_music.reset();
    QDialog::hideEvent(event);
}

void TPreviewForm::tickOnce()
{
    if (m_smooth) {
        showAt(double(m_clock.nsecsElapsed()) / 1e8);
        return;
    }
    m_playback.tick();
    update(m_playback.dirtyRegion());
}

void TPreviewForm::showAt(double elapsedTicks)
{
    const double f = m_smoothClock.advanceTo(m_playback, elapsedTicks);
    m_playback.composeBetween(m_playback.currentTick(), f, m_playback.pictureStep());
    for (const QRect& r : m_playback.dirtyRects())
        update(r);
}

void TPreviewForm::setSmooth(bool on)
{
    m_smoothAction->setChecked(on);
    if (on == m_smooth)
        return;
    m_smooth = on;
    // Smooth motion: a frame for every refresh of the screen, its clock from now on, the
    // positions going on from the tick shown.
    const QScreen* screen = this->screen();
    m_timer.setInterval(on ? TSmoothClock::interval(screen ? screen->refreshRate() : 0.0) : TPlayback::TimerInterval);
    m_timer.setTimerType(on ? Qt::PreciseTimer : Qt::CoarseTimer);
    m_smoothClock = TSmoothClock();
    m_clock.start();
    emit smoothChanged(on);
}

void TPreviewForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    m_playback.resize(size(), desktopFor(size()));
}

void TPreviewForm::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    for (const QRect& r : event->region())
        p.drawImage(r.topLeft(), m_playback.frame(), r);
}

} // namespace tova
