#pragma once
// The maker's preview: the scene being edited, as it is in memory, playing in a window of the
// maker with its music: one view of the same player as the screen saver's windows.
#include "Cplayer.h"

#include <QDialog>
#include <QImage>

class QAction;

namespace tova {

class TPreviewForm : public QDialog, public TPlayerView {
    Q_OBJECT
public:
    static constexpr int DefaultWidth = 640;
    static constexpr int DefaultHeight = 480;

    // The scene is borrowed and never changed. withMusic is off in window tests. smooth starts
    // it with smooth motion, which the window's context menu switches ("なめらかに動かす").
    explicit TPreviewForm(const TCharactorList& scene, QWidget* parent = nullptr, bool withMusic = true,
                          bool smooth = false);
    ~TPreviewForm() override;

    // Composes and shows the next frame, as the timer does every 100 ms (with smooth motion, at
    // the screen's refresh rate: the frame for this moment).
    void tickOnce();
    // Smooth motion: composes and shows the frame elapsedTicks (ms / 100) after smooth motion
    // began, between two ticks' positions, as the saver does.
    void showAt(double elapsedTicks);
    bool isSmooth() const { return m_player.isSmooth(); }
    void setSmooth(bool on);
    // The frame shown, and the frames made since the preview showed.
    const QImage& frame() const { return m_player.frame(m_view); }
    qint64 frameCount() const { return m_player.frameCount(); }

    void present(const QImage& frame, const std::vector<QRect>& rects) override;

signals:
    void smoothChanged(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QSize viewSize() const;
    TPlayer m_player;
    int m_view = -1;
    QAction* m_smoothAction;
    bool m_withMusic;
};

} // namespace tova
