#pragma once
// Frames put straight into an X window: through shared memory (MIT-SHM) when the server is local
// and offers it, plain requests otherwise. The host window of a screen-saver daemon and the
// saver's own full-screen windows (drawn past Qt's backing store) share it. X11 builds only.
#include <QImage>
#include <QRect>
#include <memory>
#include <vector>

struct _XDisplay;

namespace tova {

class TPlayer;

// X errors arrive asynchronously: the handler installed here only records the last one.
void installX11ErrorHandler();
// The last error recorded (0: none); lastX11Error(true) clears it.
int lastX11Error(bool clear = false);

class TX11FramePutter {
public:
    // display is borrowed and must outlive the putter; window is any drawable of that display.
    TX11FramePutter(_XDisplay* display, unsigned long window);
    ~TX11FramePutter();

    TX11FramePutter(const TX11FramePutter&) = delete;
    TX11FramePutter& operator=(const TX11FramePutter&) = delete;

    // The window's pixels are 32-bit 0xRRGGBB words: our frames go as they are.
    bool directLayout() const { return m_directLayout; }

    // Puts the rectangles rects of frame (Format_RGB32) into the window at the same place; the
    // whole frame when rects is null, after invalidate(), or when the frame's size changed.
    void put(const QImage& frame, const std::vector<QRect>* rects);
    // The window's content is no longer the last frame put (an expose, a resize): the next put
    // is whole.
    void invalidate() { m_fresh = true; }

    // Presents the player's frame of view: composed from now on in the shared memory the server
    // reads (once the server has read the last put from it), then its rectangles rects put.
    // The one sequence of every X window we draw in.
    void present(TPlayer& player, int view, const std::vector<QRect>& rects);
    // Forgets that frames are composed in the shared memory (before it or the view goes).
    void releaseShared(TPlayer& player, int view);
    // The shared memory of size (sharedFrame) for a view's first frame to be composed in
    // (TPlayerView::frameMemory): present() then puts it without a copy.
    QImage frameMemory(QSize size);

    // An image over the shared memory the server reads puts of size from (null without
    // MIT-SHM): a frame composed there is put without a copy. It stays valid until a put or
    // sharedFrame of another size, or the putter's end; call waitUntilRead() before writing it.
    QImage sharedFrame(QSize size);
    // Returns once the server has read the shared memory for the last put (its completion
    // event); at once when nothing is pending. Bounded: a put that failed sends no completion.
    void waitUntilRead();
    // For a caller that reads this display's events itself: an event of type type was taken
    // from the queue (a completion ends the wait).
    void noteEvent(int type);

    // The window's content as it shows now (null when it cannot be read).
    QImage grab(QSize size);

    // A frame's changed rectangles go as at most this many requests, overlaps and neighbours
    // merged where the bounding rectangle adds at most MergeSlack pixels (coalesceRects). The
    // server's cost is mostly the pixels it copies (measured: a cap of 8 and a slack of 64 x 64
    // cost the saver and the server 1.6 to 1.7 times as much as putting each rectangle), so
    // merging stays tight.
    static constexpr int MaxPutsPerFrame = 32;
    static constexpr qint64 MergeSlack = 16 * 16;

private:
    bool ensureSharedImage(QSize size);
    void freeSharedImage();

    _XDisplay* m_display;
    unsigned long m_window;
    void* m_gc = nullptr;
    void* m_visual = nullptr;
    int m_depth = 0;
    bool m_directLayout = false;
    bool m_shmUsable = false;
    void* m_shmImage = nullptr; // XImage
    bool m_fresh = true;        // the window holds nothing of ours yet: put whole
    bool m_awaitingRead = false; // a put from shared memory whose completion has not come
    int m_completionType = -1;
    QSize m_lastSize;
    const uchar* m_sharedBits = nullptr; // the shared image a player's frame is composed in
    std::vector<QRect> m_rects; // this frame's requests
    struct ShmSegment;
    std::unique_ptr<ShmSegment> m_shm;
};

} // namespace tova
