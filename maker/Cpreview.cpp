#include "Cpreview.h"

#include "Cmidiplayer.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

namespace tova {

TPreviewForm::TPreviewForm(const TCharactorList& scene, QWidget* parent, bool withMusic)
    : QDialog(parent), m_scene(scene), m_playback(scene), m_withMusic(withMusic)
{
    setWindowTitle(QStringLiteral("プレビュー"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setAttribute(Qt::WA_OpaquePaintEvent);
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
    m_timer.start(TPlayback::TimerInterval, this);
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
    m_playback.tick();
    update(m_playback.dirtyRegion());
}

void TPreviewForm::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timer.timerId())
        tickOnce();
    else
        QDialog::timerEvent(event);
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
