#pragma once
// The maker's preview: the scene being edited, as it is in memory, playing in a window of the
// maker with its music, composed by the same frame composer as the screen saver.
#include "Cplayback.h"
#include "Csmoothclock.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <memory>

class QAction;

namespace tova {

class TMidiPlayer;

class TPreviewForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int DefaultWidth = 640;
    static constexpr int DefaultHeight = 480;

    // The scene is borrowed and never changed. withMusic is off in window tests. smooth starts
    // it with smooth motion, which the window's context menu switches ("なめらかに動かす").
    explicit TPreviewForm(const TCharactorList& scene, QWidget* parent = nullptr, bool withMusic = true,
                          bool smooth = false);
    ~TPreviewForm() override;

    // Composes and shows the next tick (the timer calls it every 100 ms); with smooth motion,
    // the frame for this moment (showAt).
    void tickOnce();
    // Smooth motion: composes and shows the frame elapsedTicks (ms / 100) after smooth motion
    // began, between two ticks' positions, as the saver does (the timer calls it at the
    // screen's refresh rate).
    void showAt(double elapsedTicks);
    bool isSmooth() const { return m_smooth; }
    void setSmooth(bool on);
    const TPlayback& playback() const { return m_playback; }

signals:
    void smoothChanged(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    const QImage* desktopFor(QSize size);

    const TCharactorList& m_scene;
    TPlayback m_playback;
    QTimer m_timer;
    QElapsedTimer m_clock;      // smooth motion: time since it began
    TSmoothClock m_smoothClock;
    QAction* m_smoothAction;
    bool m_smooth = false;
    QImage m_desktop;       // the screen when the preview opened, for the transparent kind
    QImage m_desktopScaled; // ... scaled to the window
    std::unique_ptr<TMidiPlayer> m_music;
    bool m_withMusic;
};

} // namespace tova
