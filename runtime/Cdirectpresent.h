#pragma once
// Frames of a full-screen window put straight into its native window, past Qt's repaint and
// backing-store path, which costs several times the composition itself. One file per system
// implements it (X11: Cdirectpresent_x11.cpp over Cx11frameputter; elsewhere none, and the
// window paints through Qt).
#include <QImage>
#include <QRect>
#include <memory>
#include <vector>

class QWidget;

namespace tova {

class TPlayer;

class TDirectPresenter {
public:
    // For the shown top-level window: none where the platform is not X11, where the window's
    // pixels are not 32-bit RGB words, or when TOVA_QT_PAINT is set (Qt's own path is taken).
    static std::unique_ptr<TDirectPresenter> forWindow(QWidget& window);
    virtual ~TDirectPresenter() = default;

    // Presents the player's frame of view (TX11FramePutter::present): composed in memory the
    // server reads, then its rectangles rects put; whole after invalidate().
    virtual void present(TPlayer& player, int view, const std::vector<QRect>& rects) = 0;
    // The frame leaves the presenter's memory (before the presenter or the view goes).
    virtual void release(TPlayer& player, int view) = 0;
    // Puts the rectangles rects of frame into the window; the whole frame when rects is null or
    // after invalidate().
    virtual void put(const QImage& frame, const std::vector<QRect>* rects) = 0;
    // Qt drew into the window, or it lost its content (a paint through Qt, an expose): the next
    // put comes after what Qt sent, and is whole.
    virtual void invalidate() = 0;
    // An image over the memory the server reads the frames put from (null where there is
    // none): a frame composed there is put without a copy. Valid until a put of another size
    // or the presenter's end; waitUntilRead() before writing it.
    virtual QImage sharedFrame(QSize size) = 0;
    // The same for a view's first frame to be composed in (TPlayerView::frameMemory).
    virtual QImage frameMemory(QSize size) = 0;
    // Whether forWindow can give a presenter here (the platform, TOVA_QT_PAINT), before any
    // window is made.
    static bool possible();
    // Returns once the server has read the last frame put (bounded).
    virtual void waitUntilRead() = 0;

protected:
    TDirectPresenter() = default;
};

} // namespace tova
