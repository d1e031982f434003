#pragma once
// The maker's preview: the scene being edited, as it is in memory, playing in a window of the
// maker with its music, composed by the same frame composer as the screen saver.
#include "Cplayback.h"

#include <QBasicTimer>
#include <QDialog>
#include <QImage>
#include <memory>

namespace tova {

class TMidiPlayer;

class TPreviewForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int DefaultWidth = 640;
    static constexpr int DefaultHeight = 480;

    // The scene is borrowed and never changed. withMusic is off in window tests.
    explicit TPreviewForm(const TCharactorList& scene, QWidget* parent = nullptr, bool withMusic = true);
    ~TPreviewForm() override;

    // Composes and shows the next tick (the timer calls it every 100 ms).
    void tickOnce();
    const TPlayback& playback() const { return m_playback; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    const QImage* desktopFor(QSize size);

    const TCharactorList& m_scene;
    TPlayback m_playback;
    QBasicTimer m_timer;
    QImage m_desktop;       // the screen when the preview opened, for the transparent kind
    QImage m_desktopScaled; // ... scaled to the window
    std::unique_ptr<TMidiPlayer> m_music;
    bool m_withMusic;
};

} // namespace tova
