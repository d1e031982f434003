#include "Cpreview.h"

#include <QAction>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

namespace tova {

TPreviewForm::TPreviewForm(const TCharactorList& scene, QWidget* parent, bool withMusic, bool smooth)
    : QDialog(parent), m_player(&scene), m_withMusic(withMusic)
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
    setSmooth(smooth);
    resize(DefaultWidth, DefaultHeight);
    // The transparent kind shows the desktop as it was when the preview opened, stretched to
    // the window.
    m_view = m_player.addView(viewSize(), [] { return grabScreenDesktop(QGuiApplication::primaryScreen()); }, this);
    m_player.setPictureScale(m_view, devicePixelRatioF());
}

QSize TPreviewForm::viewSize() const
{
    // The frame covers the window in the device's own pixels, a picture pixel one desktop pixel.
    return devicePixels(size(), devicePixelRatioF());
}

TPreviewForm::~TPreviewForm()
{
    m_player.clear();
}

void TPreviewForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_withMusic)
        m_player.startMusic(); // as in the screen saver: a file that does not play is silent
    const QScreen* shownOn = screen();
    m_player.start(shownOn ? shownOn->refreshRate() : 0.0);
}

void TPreviewForm::hideEvent(QHideEvent* event)
{
    m_player.stop();
    m_player.stopMusic();
    QDialog::hideEvent(event);
}

void TPreviewForm::tickOnce()
{
    m_player.nextFrame();
}

void TPreviewForm::showAt(double elapsedTicks)
{
    m_player.step(elapsedTicks);
}

void TPreviewForm::present(const QImage&, const std::vector<QRect>& rects)
{
    for (const QRect& r : rects)
        update(logicalCover(r, devicePixelRatioF()));
}

void TPreviewForm::setSmooth(bool on)
{
    m_smoothAction->setChecked(on);
    if (on == m_player.isSmooth())
        return;
    m_player.setSmooth(on);
    emit smoothChanged(on);
}

void TPreviewForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (m_view >= 0) {
        m_player.setPictureScale(m_view, devicePixelRatioF());
        m_player.resizeView(m_view, viewSize());
    }
}

void TPreviewForm::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QImage& shown = m_player.frame(m_view);
    if (shown.isNull())
        return;
    const double ratio = devicePixelRatioF();
    for (const QRect& r : event->region()) {
        const QRect source = deviceCover(r, ratio, shown.size());
        p.drawImage(QRectF(source.x() / ratio, source.y() / ratio, source.width() / ratio, source.height() / ratio), shown, source);
    }
}

} // namespace tova
